/*
 * Constructs a plain QFrame whose parent, when given, deletes it.
 */
#include "source/Unit5.h"

TIncludeFrame::TIncludeFrame(QWidget *parent) : QFrame(parent) {}
