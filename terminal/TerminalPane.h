#pragma once
// The terminal pane (the text control Memo1 and its search bar): received text appended at
// its end and drawn as a terminal draws it, the scrollback, painting at most once a frame,
// and the search in the scrollback (Ctrl+F). The rules of what received bytes draw are in
// session/PaneText.
//
// A line longer than kMaxBlockChars is kept as several blocks of the text control, each
// after the first marked as continuing its line: an append then lays out one bounded block
// instead of the whole ever-growing line, so a board that prints without line ends costs
// the same per byte as one that prints lines. The blocks show as wrapped lines anyway; the
// pane's text (text(), the search) joins them again.
#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QTextBlock;
class QTimer;
namespace PaneText { struct Drawn; }

class TerminalPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxBlockChars = 1024;
    // The user state of a block that continues the line of the block before it.
    static constexpr int kContinuedLine = 1;
    // The scrollback keeps this many characters per line of its size at most, so that
    // lines without end cannot keep the scrollback's count of blocks and still take memory
    // without bound.
    static constexpr int kCharsPerScrollbackLine = 128;

    explicit TerminalPane(QWidget *parent = nullptr);

    QPlainTextEdit *memo() const { return Memo1; }
    // The search bar: hidden until Ctrl+F.
    QWidget *searchBar() const { return SearchBar; }
    QLineEdit *searchField() const { return SearchEdit; }
    QCheckBox *matchCase() const { return MatchCase; }

    void setScrollbackLines(int lines) { m_scrollbackLines = lines; }

    // Received text at the pane's end: CR, LF and CR LF each one line break.
    void append(const QByteArray &received);
    // The board's key-by-key echo: every CR and every LF a break of its own.
    void appendKeystrokes(const QByteArray &chunk);
    // Lines of the program's own, on lines of their own.
    void appendNotices(const QStringList &lines);
    // Keeps the newest lines of the scrollback only.
    void trimScrollback();
    // Repaints the pane soon, at most once every frameMs.
    void repaintSoon(int frameMs);

    // The pane as the board's text: bytes, line breaks as CR LF.
    QByteArray text() const;
    // The pane's last line as the control counts lines (wrapped pieces count; a final empty line does not).
    QByteArray lastLine() const;
    static bool continuesLine(const QTextBlock &block);

    // Who takes pasted text: true when it did, otherwise the pane inserts it as typed.
    void setPasteHandler(std::function<bool(const QString &text)> handler);

    // The search: opens the bar with the field focused; finds the next match below the
    // caret or the current match (or the previous one above it), wrapping round, selects it
    // and scrolls to it. Not found: the selection stays, and statusMessage says so.
    void openSearch();
    void closeSearch();
    bool findNext(bool backwards = false);

signals:
    void beepRequested();
    // A short note for the status bar ("not found").
    void statusMessage(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<bool(const QString &text)> m_pasteHandler;
    void draw(const PaneText::Drawn &d);
    void insertAtEnd(const QString &text);
    void followEnd();

    QPlainTextEdit *Memo1;
    QWidget *SearchBar;
    QLineEdit *SearchEdit;
    QCheckBox *MatchCase;
    QTimer *m_repaint;
    QElapsedTimer m_lastPaint;
    int m_scrollbackLines = 100000;
};
