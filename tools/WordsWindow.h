#pragma once
// The words window: the board's words, sorted. Its Tag is WordsCapture; received
// chunks are copied into Memo1 while it is 1.
#include "common/HideOnClose.h"

#include <QWidget>

class QPlainTextEdit;

class TWords : public HideOnClose<QWidget> {
    Q_OBJECT
public:
    explicit TWords(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1; // the hidden capture buffer
};

extern TWords *Words;
