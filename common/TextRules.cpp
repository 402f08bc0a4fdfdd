#include "common/TextRules.h"

#include "common/Bytes.h"

void SplitAtText(const QByteArray &text, const QByteArray &separator, QByteArray *left, QByteArray *right)
{
    const int at = separator.isEmpty() ? -1 : int(text.indexOf(separator));
    // Computed before assigning: left or right may be text itself.
    QByteArray l = at < 0 ? text : text.left(at);
    QByteArray r = at < 0 ? QByteArray() : text.mid(at + separator.size());
    *left = std::move(l);
    *right = std::move(r);
}

void SplitAtChar(const QByteArray &text, char separator, QByteArray *left, QByteArray *right)
{
    SplitAtText(text, QByteArray(1, separator), left, right);
}

int CountCharInString(char ch, const QByteArray &text)
{
    return int(text.count(ch));
}

QList<QByteArray> splitTextLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    const int n = int(text.size());
    int begin = 0;
    int i = 0;
    while (i < n) {
        const char c = text.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(text.mid(begin, i - begin));
            i += (c == '\r' && i + 1 < n && text.at(i + 1) == '\n') ? 2 : 1;
            begin = i;
        } else {
            ++i;
        }
    }
    if (begin < n)
        lines.append(text.mid(begin));
    return lines;
}

LineEnd lineEndOf(const QByteArray &file)
{
    bool crlf = false, lf = false, cr = false;
    const qsizetype n = file.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = file.at(i);
        if (c == '\r') {
            if (i + 1 < n && file.at(i + 1) == '\n') {
                crlf = true;
                ++i;
            } else {
                cr = true;
            }
        } else if (c == '\n') {
            lf = true;
        }
    }
    if (lf && !crlf && !cr) return LineEnd::Lf;
    if (cr && !crlf && !lf) return LineEnd::Cr;
    return LineEnd::CrLf;
}

QByteArray joinFileLines(const QList<QByteArray> &lines, LineEnd end)
{
    const QByteArray eol = end == LineEnd::Lf ? QByteArray("\n") : end == LineEnd::Cr ? QByteArray("\r") : QByteArray("\r\n");
    qsizetype size = 0;
    for (const QByteArray &l : lines) size += l.size() + eol.size();
    QByteArray out;
    out.reserve(size);
    for (const QByteArray &l : lines) {
        out += l;
        out += eol;
    }
    return out;
}

FindResult findInText(const QByteArray &text, const QByteArray &search, int flags, int selStart, int selLength)
{
    FindResult result;
    if (search.isEmpty())
        return result;
    const bool ignoreCase = flags & FindIgnoreCase;
    const QByteArray hay = ignoreCase ? asciiUpper(text) : text;
    const QByteArray needle = ignoreCase ? asciiUpper(search) : search;
    const bool fromStart = flags & FindFromStart;
    const int start = fromStart ? 0 : selStart + selLength;
    qsizetype at = (start >= 0 && start <= hay.size()) ? hay.indexOf(needle, start) : -1;
    if (at < 0 && (fromStart || (flags & FindWrap)))
        at = hay.indexOf(needle, 0);
    if (at < 0)
        return result;
    result.found = true;
    result.selStart = int(at);
    return result;
}
