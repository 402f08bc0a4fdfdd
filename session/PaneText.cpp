/*
 * Turns received bytes into what the pane shows, and pane or pasted text into lines for the board.
 * The functions keep nothing between calls, so the caller passes in what came before and acts on
 * what is returned. Both drawn and normaliseLineBreaks write a line break as '\n', and pastedLines
 * splits on that.
 */
#include "session/PaneText.h"

namespace PaneText {

QByteArray normaliseLineBreaks(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += '\n';
            if (i + 1 < n && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// The NAK test needs the text as it was received, so it must run before withoutNak has taken the
// bytes out.
bool isCompileComplaint(const QByteArray &lastLine, const QByteArray &appended, bool nakMarksErrors)
{
    return lastLine.contains(" ALREADY DEFINED") || lastLine.contains(" COMPILE ONLY") || lastLine.contains("ERROR: ")
        || appended.contains("ERROR: ") || (nakMarksErrors && appended.contains(kNak));
}

bool endsLineWithComplaint(const QByteArray &before, const QByteArray &text, const QList<QByteArray> &complaintTexts)
{
    if (complaintTexts.isEmpty()) return false;
    const QByteArray all = before + text;
    // Starts at the first new byte, so a line end inside before is not counted again. With before
    // "x not fo" and text "und.\r\n", the CR at index 12 ends a line that matches " not found.".
    for (qsizetype i = before.size(); i < all.size(); ++i) {
        if (all[i] != '\r' && all[i] != '\n') continue;
        // The line up to this line end, without a copy: O(text) for a flood of lines too.
        const QByteArrayView line(all.constData(), i);
        for (const QByteArray &t : complaintTexts)
            if (!t.isEmpty() && line.endsWith(t)) return true;
    }
    return false;
}

QByteArray withoutNak(const QByteArray &text)
{
    if (!text.contains(kNak)) return text;
    QByteArray out = text;
    out.replace(kNak, QByteArray());
    return out;
}

Drawn drawn(const QByteArray &received, Breaks breaks)
{
    Drawn d;
    d.text.reserve(received.size());
    const int n = int(received.size());
    for (int i = 0; i < n; ++i) {
        const char c = received[i];
        switch (c) {
        case '\r':
            d.text += '\n';
            if (breaks == Breaks::Normalised && i + 1 < n && received[i + 1] == '\n') ++i;
            break;
        case '\n': d.text += '\n'; break;
        case '\t': d.text += '\t'; break;
        case '\a': ++d.beeps; break;
        // Once this call's own text is used up, the pane has to give: "a\b\bX" yields takeBack 1
        // and text "X", so the caller takes back first and appends afterwards.
        case '\b':
            // Not across a line break: the cursor stops at the line's start.
            if (d.text.isEmpty()) ++d.takeBack;
            else if (!d.text.endsWith('\n')) d.text.chop(1);
            break;
        default:
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // dropped as control characters.
            if (uchar(c) >= 0x20 && uchar(c) != 0x7F) d.text += c;
        }
    }
    return d;
}

QByteArray withoutTrailingPrompt(const QByteArray &line)
{
    int end = int(line.size());
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    const QByteArray body = line.left(end);
    auto cutAt = [&](int at) {
        while (at > 0 && (line[at - 1] == ' ' || line[at - 1] == '\t')) --at;
        return line.left(at);
    };
    if (body.endsWith('>')) {
        const int open = int(body.lastIndexOf("ok<"));
        // "1 2 ok<#,ram> " becomes "1 2"; an "ok<" inside a word or with another '<' after it is
        // no prompt.
        if (open >= 0 && (open == 0 || body[open - 1] == ' ') && !body.mid(open + 3).contains('<')) return cutAt(open);
    }
    if (body.endsWith("-->")) return cutAt(end - 3);
    if (body.endsWith(" ok.")) return cutAt(end - 3);
    return line;
}

QList<QByteArray> pastedLines(const QByteArray &text)
{
    QList<QByteArray> lines = normaliseLineBreaks(text).split('\n');
    // "a\n" splits into "a" and an empty piece, which goes. Empty input therefore gives no lines,
    // while "\n" still gives one empty line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}
