#pragma once
// The words window (form object Words): the board's words, sorted without regard to
// case in the user's locale. Its Tag is WordsCapture; while it is On and the window
// shows, the main window's receive path hands every chunk to the capture buffer
// Memo1 through the WordsCapture handle. One second after the window shows, the
// buffer is split into words and listed.
#include "common/HideOnClose.h"
#include "session/WordsCapture.h"
#include "tools/WordsList.h"

#include <QList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
class BoardSession;

class TWords : public HideOnClose<QWidget>, public WordsCapture {
    Q_OBJECT
public:
    static constexpr int kListingDelayMs = 1000;

    explicit TWords(BoardSession *session, QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3;
    QListWidget *ListBox1;
    QPushButton *Button1; // "List and Sort WORDS"
    QTimer *Timer1;       // the listing, once per showing
    WordsList::Capture Memo1; // the capture buffer: the bytes as received

    // The listed words, as the list shows them.
    QList<QByteArray> words() const { return m_words; }

    // WordsCapture
    bool capturing() const override;
    void captured(const QByteArray &chunk) override;

public slots:
    // "Words" in the main window with the port open: capture the board's reply to
    // `words` and show this window.
    void startCapture();
    void Button1Click();
    void Timer1Timer();
    // Enter or a double click: the selected word into the command line or the pane.
    void pickSelected();

signals:
    // A word was picked (its bytes as the board sent them): the main window adds it to its
    // command line or pane.
    void wordPicked(const QByteArray &word);
    // A listing was shown: the board's reply to its word-list command, as it came.
    void listingShown(const QByteArray &reply);

protected:
    void showEvent(QShowEvent *event) override;
    void closed() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BoardSession *m_session;
    WordsList::Order m_order;
    QList<QByteArray> m_words;
};
