#include "terminal/TerminalPane.h"

#include "common/Bytes.h"
#include "session/PaneText.h"
#include "terminal/FontStore.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The pane's text as the search sees it: continued blocks joined to their line, one '\n'
// per line break, and where each continued block starts (in the flat text and in the
// document) to map positions both ways.
struct FlatText {
    QString text;
    QList<int> flatStarts, docStarts;

    int toDocument(int flat) const
    {
        return flat + int(std::upper_bound(flatStarts.begin(), flatStarts.end(), flat) - flatStarts.begin());
    }
    int toFlat(int doc) const
    {
        return doc - int(std::upper_bound(docStarts.begin(), docStarts.end(), doc) - docStarts.begin());
    }
};

// The text control of the pane: what it copies joins the pieces of a long line again.
class PaneEdit : public QPlainTextEdit {
public:
    // Text pasted (Ctrl+V, the middle button, the context menu): true when the handler
    // took it; otherwise it is inserted as typed text is.
    std::function<bool(const QString &text)> pasted;

protected:
    void insertFromMimeData(const QMimeData *source) override
    {
        if (pasted && source->hasText() && pasted(source->text())) return;
        QPlainTextEdit::insertFromMimeData(source);
    }
    QMimeData *createMimeDataFromSelection() const override
    {
        const QTextCursor c = textCursor();
        const QTextDocument *doc = document();
        const int start = c.selectionStart(), end = c.selectionEnd();
        QString text;
        for (QTextBlock b = doc->findBlock(start); b.isValid() && b.position() <= end; b = b.next()) {
            if (b.position() > start && !TerminalPane::continuesLine(b)) text += QLatin1Char('\n');
            const int from = qMax(start - b.position(), 0);
            text += b.text().mid(from, end - b.position() - from);
        }
        auto *data = new QMimeData;
        data->setText(text);
        return data;
    }
};

FlatText flatten(const QTextDocument *doc)
{
    FlatText f;
    f.text.reserve(doc->characterCount());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin()) {
            if (TerminalPane::continuesLine(b)) {
                f.flatStarts << int(f.text.size());
                f.docStarts << b.position();
            } else {
                f.text += QLatin1Char('\n');
            }
        }
        f.text += b.text();
    }
    return f;
}
}

TerminalPane::TerminalPane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TerminalPane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *edit = new PaneEdit;
    edit->pasted = [this](const QString &text) { return m_pasteHandler && m_pasteHandler(text); };
    Memo1 = edit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleDescription(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Terminal"));
    Memo1->setProperty("CharSet", 0);
    setPaneFontColorValue(Memo1, 65535); // yellow
    setPaneBackgroundValue(Memo1, 0);    // black
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(false);
    Memo1->setUndoRedoEnabled(false); // received text is not an edit to undo, and undo history would grow forever
    Memo1->viewport()->installEventFilter(this); // notes when the pane was last painted
    layout->addWidget(Memo1, 1);

    SearchBar = new QWidget;
    SearchBar->setObjectName(QStringLiteral("PaneSearchBar"));
    auto *bar = new QHBoxLayout(SearchBar);
    bar->setContentsMargins(6, 2, 6, 2);
    auto *label = new QLabel(QStringLiteral("Find in the pane:"));
    SearchEdit = new QLineEdit;
    SearchEdit->setObjectName(QStringLiteral("PaneSearch"));
    SearchEdit->setAccessibleName(QStringLiteral("Find in the pane"));
    SearchEdit->setToolTip(QStringLiteral("Enter or F3: next; Shift+Enter or Shift+F3: previous; Esc: close"));
    SearchEdit->installEventFilter(this);
    label->setBuddy(SearchEdit);
    MatchCase = new QCheckBox(QStringLiteral("Match case"));
    auto *previous = new QToolButton;
    previous->setText(QStringLiteral("Previous"));
    auto *next = new QToolButton;
    next->setText(QStringLiteral("Next"));
    auto *close = new QToolButton;
    close->setText(QStringLiteral("Close"));
    connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(close, &QToolButton::clicked, this, &TerminalPane::closeSearch);
    bar->addWidget(label);
    bar->addWidget(SearchEdit, 1);
    bar->addWidget(MatchCase);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addWidget(close);
    SearchBar->hide();
    layout->addWidget(SearchBar);

    // A shortcut, so the key never reaches the pane's typing path (and the board). It holds
    // only while the pane or its search bar has the keyboard.
    auto *find = new QAction(QStringLiteral("Find in the pane"), this);
    find->setObjectName(QStringLiteral("FindInPane1"));
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, this, &TerminalPane::openSearch);
    addAction(find);

    m_repaint = new QTimer(this);
    m_repaint->setSingleShot(true);
    connect(m_repaint, &QTimer::timeout, this, [this] { Memo1->viewport()->update(); });
}

bool TerminalPane::continuesLine(const QTextBlock &block) { return block.userState() == kContinuedLine; }

// ---- appending ---------------------------------------------------------------------------

void TerminalPane::append(const QByteArray &received)
{
    if (received.isEmpty()) return;
    draw(PaneText::drawn(received));
}

void TerminalPane::appendKeystrokes(const QByteArray &chunk) { draw(PaneText::drawn(chunk, PaneText::Breaks::EachByte)); }

void TerminalPane::draw(const PaneText::Drawn &d)
{
    if (d.takeBack > 0) {
        QTextCursor c(Memo1->document());
        c.movePosition(QTextCursor::End);
        for (int taken = 0; taken < d.takeBack;) {
            if (c.atBlockStart()) {
                if (!continuesLine(c.block())) break; // the line's start
                c.deletePreviousChar();                // joins the piece to its line, and goes on there
                continue;
            }
            c.deletePreviousChar();
            ++taken;
        }
    }
    if (!d.text.isEmpty()) {
        insertAtEnd(bytesToText(d.text));
        trimScrollback();
    }
    // One beep however many BELs a chunk holds: a flood of them is one sound, not a queue.
    if (d.beeps > 0) emit beepRequested();
    followEnd();
}

void TerminalPane::insertAtEnd(const QString &text)
{
    QTextCursor c(Memo1->document());
    c.movePosition(QTextCursor::End);
    int column = c.block().length() - 1;
    const int n = int(text.size());
    // Most text is lines that fit: one insert.
    bool fits = true;
    for (int i = 0, lineStart = 0, room = kMaxBlockChars - column; i <= n && fits; ++i) {
        if (i == n || text.at(i) == QLatin1Char('\n')) {
            fits = i - lineStart <= room;
            lineStart = i + 1;
            room = kMaxBlockChars;
        }
    }
    if (fits) {
        c.insertText(text);
        return;
    }
    c.beginEditBlock();
    for (int i = 0; i < n;) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), i);
        const int lineEnd = nl < 0 ? n : int(nl);
        while (i < lineEnd) {
            if (column >= kMaxBlockChars) {
                c.insertBlock();
                c.block().setUserState(kContinuedLine);
                column = 0;
            }
            const int take = qMin(lineEnd - i, kMaxBlockChars - column);
            c.insertText(text.mid(i, take));
            column += take;
            i += take;
        }
        if (nl >= 0) {
            c.insertBlock();
            c.block().setUserState(-1);
            column = 0;
            i = lineEnd + 1;
        }
    }
    c.endEditBlock();
}

void TerminalPane::appendNotices(const QStringList &lines)
{
    QTextCursor c(Memo1->document());
    c.movePosition(QTextCursor::End);
    // On lines of their own; what the board sends next starts on a fresh line.
    QString text = c.block().text().isEmpty() ? QString() : QStringLiteral("\n");
    text += lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    insertAtEnd(text);
    trimScrollback();
    followEnd();
}

void TerminalPane::followEnd()
{
    // While the search field has the keyboard the match stays selected where it is.
    if (SearchBar->isVisible() && SearchEdit->hasFocus()) return;
    Memo1->moveCursor(QTextCursor::End);
}

void TerminalPane::trimScrollback()
{
    // The oldest lines go in one edit once the pane holds a few thousand more than its
    // scrollback: the control's own block limit removes them one by one with every
    // line added, which made a long flood many times slower.
    QTextDocument *doc = Memo1->document();
    const int limit = m_scrollbackLines;
    int first = 0; // the first block kept
    if (doc->blockCount() > limit + qMin(limit / 10, 2000)) first = doc->blockCount() - limit;
    const qint64 maxChars = qint64(limit) * kCharsPerScrollbackLine;
    if (doc->characterCount() > maxChars + maxChars / 10)
        first = qMax(first, doc->findBlock(int(doc->characterCount() - maxChars)).blockNumber());
    if (first <= 0) return;
    QTextCursor c(doc);
    c.movePosition(QTextCursor::Start);
    c.setPosition(doc->findBlockByNumber(first).position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // The first block kept now starts the pane: a piece of a line is its line now.
    doc->firstBlock().setUserState(-1);
}

void TerminalPane::repaintSoon(int frameMs)
{
    // The pane repaints itself whenever text is appended; an upload that asks for a
    // repaint after every line gets one only when the pane has not been painted for a
    // frame. Painting the pane costs more than a line's round trip to the board.
    if (m_repaint->isActive()) return;
    const qint64 since = m_lastPaint.isValid() ? m_lastPaint.elapsed() : frameMs;
    if (since >= frameMs) Memo1->viewport()->update();
    else m_repaint->start(int(frameMs - since));
}

// ---- reading -----------------------------------------------------------------------------

QByteArray TerminalPane::text() const
{
    QByteArray out;
    const QTextDocument *doc = Memo1->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin() && !continuesLine(b)) out += "\r\n";
        out += textToProbeBytes(b.text());
    }
    return out;
}

QByteArray TerminalPane::lastLine() const
{
    QTextBlock b = Memo1->document()->lastBlock();
    // A final empty line after a line break does not count.
    if (b.length() <= 1 && b.previous().isValid()) b = b.previous();
    if (!b.isValid()) return QByteArray();
    // The visual line (wrapped piece) at the block's end.
    const QTextLayout *layout = b.layout();
    if (layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineForTextPosition(b.length() - 1);
        if (line.isValid()) return textToProbeBytes(b.text().mid(line.textStart(), line.textLength()));
    }
    return textToProbeBytes(b.text());
}

// ---- the search --------------------------------------------------------------------------

void TerminalPane::openSearch()
{
    SearchBar->show();
    SearchEdit->setFocus();
    SearchEdit->selectAll();
}

void TerminalPane::closeSearch()
{
    SearchBar->hide();
    Memo1->setFocus();
    Memo1->moveCursor(QTextCursor::End); // typing goes on at the end
}

bool TerminalPane::findNext(bool backwards)
{
    const QString needle = SearchEdit->text();
    if (needle.isEmpty()) return false;
    const Qt::CaseSensitivity cs = MatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const FlatText f = flatten(Memo1->document());
    const QTextCursor caret = Memo1->textCursor();
    qsizetype at;
    bool wrapped = false;
    if (!backwards) {
        const int from = f.toFlat(caret.hasSelection() ? caret.selectionStart() + 1 : caret.position());
        at = f.text.indexOf(needle, from, cs);
        if (at < 0) {
            at = f.text.indexOf(needle, 0, cs);
            wrapped = true;
        }
    } else {
        const int from = f.toFlat(caret.hasSelection() ? caret.selectionStart() : caret.position()) - 1;
        at = from < 0 ? -1 : f.text.lastIndexOf(needle, from, cs);
        if (at < 0) {
            at = f.text.lastIndexOf(needle, -1, cs);
            wrapped = true;
        }
    }
    if (at < 0) {
        emit statusMessage(QStringLiteral("\"%1\" not found in the pane").arg(needle));
        return false;
    }
    QTextCursor match(Memo1->document());
    match.setPosition(f.toDocument(int(at)));
    match.setPosition(f.toDocument(int(at + needle.size() - 1)) + 1, QTextCursor::KeepAnchor);
    Memo1->setTextCursor(match);
    Memo1->ensureCursorVisible();
    if (wrapped) emit statusMessage(backwards ? QStringLiteral("Search went on from the end of the pane")
                                              : QStringLiteral("Search went on from the top of the pane"));
    return true;
}

bool TerminalPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo1->viewport() && event->type() == QEvent::Paint) {
        m_lastPaint.start();
        return false;
    }
    if (watched == SearchEdit && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        const bool shift = k->modifiers() & Qt::ShiftModifier;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3: findNext(shift); return true;
        case Qt::Key_Escape: closeSearch(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalPane::setPasteHandler(std::function<bool(const QString &text)> handler) { m_pasteHandler = std::move(handler); }
