#include "source/IncludeFrame.h"

TIncludeFrame::TIncludeFrame(QWidget *parent) : QFrame(parent) {}
