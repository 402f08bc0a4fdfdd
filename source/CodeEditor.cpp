/*
 * Draws a strip of line numbers beside a plain text editor and tints single lines without touching
 * the text. Block count changes, resizes and font changes lead to updateMargins(), which keeps the
 * strip and the viewport margin equally wide; scrolling and repaints go through updateGutter().
 * The tints come together in markCurrentLine(), which rebuilds the complete list from the caret,
 * the followed line and the window's own marks, so whatever changes one of these has to call it.
 */
#include "source/CodeEditor.h"

#include <QScrollBar>

#include "common/Asker.h"

#include <QAction>
#include <QPainter>
#include <QTextBlock>

// Holds no state of its own: painting goes back to the editor, because the block geometry it needs
// is protected in QPlainTextEdit.
class CodeEditorGutter : public QWidget {
public:
    explicit CodeEditorGutter(CodeEditor *editor) : QWidget(editor), m_editor(editor)
    {
        setAccessibleName(QStringLiteral("Line numbers"));
    }
    QSize sizeHint() const override { return QSize(m_editor->gutterWidth(), 0); }

protected:
    void paintEvent(QPaintEvent *event) override { m_editor->paintGutter(event); }

private:
    CodeEditor *m_editor;
};

CodeEditor::CodeEditor(QWidget *parent) : QPlainTextEdit(parent), m_gutter(new CodeEditorGutter(this))
{
    m_goToLine = new QAction(QStringLiteral("&Go to line..."), this);
    m_goToLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // The shortcut works only while this editor or a child of it has the focus, so several editors
    // in one window do not compete for Ctrl+L.
    m_goToLine->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_goToLine);
    connect(m_goToLine, &QAction::triggered, this, &CodeEditor::askForLine);

    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEditor::updateMargins);
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::updateGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEditor::markCurrentLine);
    // The signals above report changes only, so the first margin and the first mark are set by
    // hand.
    updateMargins();
    markCurrentLine();
}

int CodeEditor::gutterWidth() const
{
    if (!m_lineNumbers) return 0;
    int digits = 1;
    // One digit more for each division by ten: 1234 blocks go 1234, 123, 12, 1 and give 4 digits.
    for (int n = qMax(1, blockCount()); n >= 10; n /= 10) ++digits;
    digits = qMax(digits, 3); // so that the text does not move at line 10 and 100
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void CodeEditor::setLineNumbersShown(bool on)
{
    m_lineNumbers = on;
    m_gutter->setVisible(on);
    updateMargins();
}

void CodeEditor::updateMargins()
{
    // The margin moves the viewport aside, and the gutter, a child of the editor and not of the
    // viewport, fills the room left free. Both take their width from gutterWidth(); with the
    // numbers hidden it is 0.
    setViewportMargins(gutterWidth(), 0, 0, 0);
    const QRect r = contentsRect();
    m_gutter->setGeometry(QRect(r.left(), r.top(), gutterWidth(), r.height()));
}

void CodeEditor::updateGutter(const QRect &rect, int dy)
{
    // A non-zero dy means the text was scrolled: the painted numbers are moved along and only the
    // uncovered strip is painted anew.
    if (dy)
        m_gutter->scroll(0, dy);
    else
        m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    if (rect.contains(viewport()->rect())) updateMargins();
}

void CodeEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    updateMargins();
}

void CodeEditor::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateMargins();
    if (event->type() == QEvent::PaletteChange) {
        // The marks hold colours worked out from the old palette, so they are built again.
        markCurrentLine();
        emit paletteChanged();
    }
}

void CodeEditor::paintGutter(QPaintEvent *event)
{
    QPainter painter(m_gutter);
    const QPalette pal = palette();
    painter.fillRect(event->rect(), pal.color(QPalette::AlternateBase));
    const int current = textCursor().blockNumber();
    // Starts at the first visible block and adds up heights, so the cost depends on the view and
    // not on the length of the text. The tops are viewport coordinates; they fit the gutter
    // because the top margin is 0.
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    const int width = m_gutter->width() - 4;
    QFont bold = font();
    bold.setBold(true);
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            const bool here = block.blockNumber() == current;
            painter.setFont(here ? bold : font());
            painter.setPen(pal.color(here ? QPalette::Text : QPalette::PlaceholderText));
            painter.drawText(0, top, width, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
    }
}

void CodeEditor::setMarks(const QList<QTextEdit::ExtraSelection> &marks)
{
    m_marks = marks;
    markCurrentLine();
}

void CodeEditor::markCurrentLine()
{
    // setExtraSelections() replaces the whole list, so every mark has to be in it each time.
    QList<QTextEdit::ExtraSelection> all;
    QTextEdit::ExtraSelection line;
    // Between the base and the selection colour: visible, and the selection stays clear.
    QColor colour = palette().color(QPalette::Highlight);
    colour.setAlpha(40);
    line.format.setBackground(colour);
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = textCursor();
    // Works on a copy of the cursor, so the user's selection stays. Without a selection, the
    // full-width property tints the caret's whole line.
    line.cursor.clearSelection();
    all.append(line);
    if (m_followLine > 0) {
        const QTextBlock block = document()->findBlockByNumber(m_followLine - 1);
        if (block.isValid()) {
            QTextEdit::ExtraSelection sent;
            QColor c = palette().color(QPalette::Highlight);
            c.setAlpha(90);
            sent.format.setBackground(c);
            sent.format.setProperty(QTextFormat::FullWidthSelection, true);
            sent.cursor = QTextCursor(block);
            all.append(sent);
        }
    }
    all += m_marks;
    setExtraSelections(all);
    // The bold number follows the caret, and the gutter is a widget of its own that needs its own
    // update.
    m_gutter->update();
}

void CodeEditor::setFollowLine(int line)
{
    if (line == m_followLine) return;
    m_followLine = line;
    markCurrentLine();
    if (line <= 0) return;
    // The vertical scroll bar counts blocks: the line is put in the middle when it is out of view.
    QScrollBar *bar = verticalScrollBar();
    const int rows = qMax(1, viewport()->height() / qMax(1, fontMetrics().height()));
    const int block = line - 1;
    if (block < bar->value() || block >= bar->value() + rows - 1) bar->setValue(qMax(0, block - rows / 2));
}

int CodeEditor::currentLine() const { return textCursor().blockNumber() + 1; }

void CodeEditor::goToLine(int line)
{
    const QTextBlock block = document()->findBlockByNumber(qBound(1, line, blockCount()) - 1);
    QTextCursor c(block);
    setTextCursor(c);
    centerCursor();
}

void CodeEditor::askForLine()
{
    const QString current = QString::number(currentLine());
    const QString answer = Asker::inputBox(QStringLiteral("Go to line"),
                                           QStringLiteral("Line number (1 to %1):").arg(blockCount()), current)
                               .trimmed();
    if (answer == current) return; // cancelled, or already there
    bool ok = false;
    const int line = answer.toInt(&ok);
    // Only text that is no number, or a number below 1, is refused; one past the end is left to
    // goToLine(), which stops at the last line.
    if (!ok || line < 1) {
        Asker::warning(QStringLiteral("\"%1\" is not a line number: type a number from 1 to %2.")
                           .arg(answer)
                           .arg(blockCount()));
        return;
    }
    goToLine(line);
    setFocus();
}
