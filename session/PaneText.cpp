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

bool isCompileComplaint(const QByteArray &lastLine, const QByteArray &appended, bool nakMarksErrors)
{
    return lastLine.contains(" ALREADY DEFINED") || lastLine.contains(" COMPILE ONLY") || lastLine.contains("ERROR: ")
        || appended.contains("ERROR: ") || (nakMarksErrors && appended.contains(kNak));
}

QByteArray withoutNak(const QByteArray &text)
{
    if (!text.contains(kNak)) return text;
    QByteArray out = text;
    out.replace(kNak, QByteArray());
    return out;
}

}
