#include "common/FindInMemo.h"

#include "common/Bytes.h"
#include "common/TextRules.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace {

bool isBreak(QChar c)
{
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// The control's text with every line break as CR LF, for the search only. The raw text
// keeps no-break spaces (plain text would turn them into blanks), so every byte survives.
QByteArray countedText(const QString &raw)
{
    const QByteArray bytes = textToProbeBytes(raw); // one byte per character: positions stay
    QByteArray out;
    out.reserve(raw.size() + raw.size() / 16);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (isBreak(raw.at(i)))
            out.append("\r\n", 2);
        else
            out.append(bytes.at(i));
    }
    return out;
}

int toCount(const QString &raw, int position)
{
    int count = 0;
    const int end = qMin(position, int(raw.size()));
    for (int i = 0; i < end; ++i)
        count += isBreak(raw.at(i)) ? 2 : 1;
    return count + qMax(0, position - end);
}

int toPosition(const QString &raw, int count)
{
    int seen = 0;
    int i = 0;
    for (; i < raw.size(); ++i) {
        const int width = isBreak(raw.at(i)) ? 2 : 1;
        if (seen + width > count)
            return i; // also a count between CR and LF: the break itself
        seen += width;
    }
    return i;
}

}

int memoPositionToCount(QPlainTextEdit *memo, int position)
{
    return toCount(memo->document()->toRawText(), position);
}

int memoCountToPosition(QPlainTextEdit *memo, int count)
{
    return toPosition(memo->document()->toRawText(), count);
}

bool FindInMemo(QPlainTextEdit *memo, const QByteArray &text, int flags)
{
    const QString raw = memo->document()->toRawText();
    const QTextCursor current = memo->textCursor();
    const int selStart = toCount(raw, current.selectionStart());
    const int selEnd = toCount(raw, current.selectionEnd());
    const FindResult hit = findInText(countedText(raw), text, flags, selStart, selEnd - selStart);
    if (!hit.found)
        return false;
    QTextCursor cursor(memo->document());
    cursor.setPosition(toPosition(raw, hit.selStart));
    cursor.setPosition(toPosition(raw, hit.selStart + int(text.size())), QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    return true;
}
