#pragma once
// The help window (form object Form3): the built-in help text, or the user's own
// "MyHelp.txt" from the data folder; search, home, and a double click on a web
// address opens it in the browser.
#include "common/HideOnClose.h"

#include <QByteArray>
#include <QMainWindow>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class TForm3 : public HideOnClose<QMainWindow> {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;
    QLineEdit *Edit1;
    QLabel *Label1, *Label2;
    QAction *File1, *Close1, *Search1, *SearhAgain1, *Home1;

    // The help text as bytes, every line break as CR LF.
    QByteArray helpText() const;

public slots:
    void FormShow();
    void Search1Click();
    void SearhAgain1Click();
    void Home1Click();
    void Close1Click();

signals:
    void logMessage(const QByteArray &message);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search(bool fromTop);
    void Memo1DblClick(const QPoint &at);
    void setHelpText(const QByteArray &text);
    void putHelpText(const QByteArray &text) const;
    // Laying out the built-in text is a few milliseconds that a start would spend on a
    // window nobody has opened yet: it is put in at the first show, or when a search,
    // Home or a reader of the text needs it, whichever comes first.
    void ensureHelpText() const;
    mutable bool m_textSet = false;
};
