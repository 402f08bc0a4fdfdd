#pragma once
// The include frame: an empty container on the source window in which the include
// views of a running upload are shown.
#include <QFrame>

class TIncludeFrame : public QFrame {
public:
    explicit TIncludeFrame(QWidget *parent = nullptr);
};
