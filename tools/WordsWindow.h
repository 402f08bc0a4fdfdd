#pragma once
// The words window (form object Words): the board's words, sorted. Its Tag is
// WordsCapture; while it is On and the window shows, the main window's receive path
// copies every chunk into Memo1 through the WordsCapture handle.
#include "common/HideOnClose.h"
#include "terminal/WordsCapture.h"

#include <QWidget>

class QPlainTextEdit;

class TWords : public HideOnClose<QWidget>, public WordsCapture {
    Q_OBJECT
public:
    explicit TWords(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1; // the hidden capture buffer

    // WordsCapture
    bool capturing() const override;
    void captured(const QByteArray &chunk) override;
};
