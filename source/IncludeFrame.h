#pragma once
// The include frame (form object IncludeFrame1 of the source window): an empty container
// views of a running upload are shown.
#include <QFrame>

class TIncludeFrame : public QFrame {
public:
    explicit TIncludeFrame(QWidget *parent = nullptr);
};
