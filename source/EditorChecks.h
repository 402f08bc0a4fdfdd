#pragma once
// What the source window's editor knows about Forth: the colours, the line numbers,
// "Go to line", and the words the board does not know (their underline, the count in
// the status bar, the check against the board and the question before an upload). One
// object per source window; it adds the "Editor" menu and a status label of its own and
// leaves the window's documented controls as they are.
#include "source/BoardWords.h"
#include "source/ForthHighlighter.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class BoardSession;
class CodeEditor;
class QAction;
class QLabel;
class QMainWindow;
class QPlainTextEdit;

class EditorChecks : public QObject {
    Q_OBJECT
public:
    // How long the board's word list may take to come before the check gives up on it;
    // and the quiet after its last bytes that also ends it.
    static constexpr int kWordsTimeoutMs = 15000;
    static constexpr int kWordsQuietMs = 1500;
    // How many of the words the question before an upload names.
    static constexpr int kNamedInQuestion = 5;

    EditorChecks(QMainWindow *window, CodeEditor *editor, BoardSession *session,
                 std::function<QByteArray()> fileName, std::function<bool()> uploading);

    QAction *GoToLine1, *Colours1, *LineNumbers1, *UnknownWords1, *AskBeforeUpload1, *CheckWords1;
    QLabel *lbUnknownWords;
    ForthHighlighter *highlighter() const { return m_highlighter; }

    // The include views of an upload and the peek view: coloured as the editor, by the
    // include file's rules.
    void attachIncludeView(QPlainTextEdit *view);
    // Before an upload of the editor's lines first to last (counted from 1): true to go
    // on. With "Ask before uploading ..." on and such words in those lines, asks.
    bool confirmUpload(int firstLine, int lastLine);
    // The board's words kept for the current board type are read again when they changed.
    void refreshBoardWords();
    bool readingWords() const { return m_reading; }

    // "Check words against the board".
    void CheckWords1Click();

signals:
    void logMessage(const QByteArray &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setBoardWords(const QList<QByteArray> &words);
    void showCount(int count);
    void wordsReceived(const QByteArray &chunk);
    void finishReading(bool complete);
    void store();

    QMainWindow *m_window;
    CodeEditor *m_editor;
    BoardSession *m_session;
    ForthHighlighter *m_highlighter;
    std::function<QByteArray()> m_fileName;
    std::function<bool()> m_uploading;
    QList<QPointer<ForthHighlighter>> m_viewHighlighters;
    // The words now checked against: of which type, and the file's time when read.
    QByteArray m_wordsType;
    QDateTime m_wordsSavedAt;
    // Reading the board's answer to its word-list command.
    bool m_reading = false;
    QByteArray m_reply;
    QTimer m_quiet;
    QTimer m_timeout;
    QMetaObject::Connection m_receiving;
};
