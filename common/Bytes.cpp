#include "common/Bytes.h"

namespace {

// 0x80 to 0x9F; the rest of the bytes are the characters of the same number.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

bool isLineEnd(char16_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// The character at i (a surrogate pair counts as one) and how many code units it takes.
char32_t charAt(const QString &text, qsizetype i, int *units)
{
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
    }
    *units = 1;
    return c;
}

}

QString bytesToText(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    for (const char b : bytes) {
        const uchar u = uchar(b);
        *d++ = (u >= 0x80 && u < 0xA0) ? kHigh[u - 0x80] : char16_t(u);
    }
    return out;
}

int byteOfChar(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c) return 0x80 + i;
    return -1;
}

Unmappable findUnmappable(const QString &text, int firstLine)
{
    Unmappable u;
    int line = firstLine;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) { // the common case, without a search
            if (isLineEnd(c)) {
                // CR LF ends one line.
                if (!(c == '\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))) {
                    if (firstLine > 0) ++line;
                    lineStart = i + 1;
                }
            }
            ++i;
            continue;
        }
        if (isLineEnd(c)) {
            if (firstLine > 0) ++line;
            lineStart = ++i;
            continue;
        }
        int units = 1;
        const char32_t ch = charAt(text, i, &units);
        if (byteOfChar(ch) < 0) {
            u.index = i;
            u.character = ch;
            u.line = firstLine > 0 ? line : 0;
            qsizetype end = i;
            while (end < text.size() && !isLineEnd(text.at(end).unicode())) ++end;
            u.lineText = text.mid(lineStart, end - lineStart);
            return u;
        }
        i += units;
    }
    return u;
}

QString unmappableMessage(const Unmappable &where, const QString &consequence)
{
    const QString code = QStringLiteral("U+%1").arg(uint(where.character), 4, 16, QLatin1Char('0')).toUpper();
    QString name;
    if (QChar::isPrint(where.character))
        name = QStringLiteral("\u201C") + QString::fromUcs4(&where.character, 1) + QStringLiteral("\u201D (") + code + QLatin1Char(')');
    else
        name = code;
    QString text = QStringLiteral("The character ") + name;
    if (where.line > 0) text += QStringLiteral(" in line %1").arg(where.line);
    text += QStringLiteral(" has no byte in the 8-bit text (Windows-1252) that the board and the files use.");
    if (!consequence.isEmpty()) text += QLatin1Char(' ') + consequence;
    text += QStringLiteral(" Replace it with a character that has one and try again.");
    QString shown = where.lineText;
    if (shown.size() > 80) shown = shown.left(77) + QStringLiteral("...");
    if (!shown.isEmpty())
        text += (where.line > 0 ? QStringLiteral("\n\nLine %1: ").arg(where.line) : QStringLiteral("\n\nText: ")) + shown;
    return text;
}

QByteArray textToBytes(const QString &text, const QString &consequence, int firstLine)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char *d = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const int b = byteOfChar(c); // a surrogate has no byte either
        if (b < 0) throw UnmappableText(findUnmappable(text, firstLine), consequence);
        d[i] = char(b);
    }
    return out;
}

QByteArray textToProbeBytes(const QString &text)
{
    // One byte per code unit, so that positions in the bytes are positions in the text.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *d = out.data();
    for (const QChar c : text) {
        const int b = byteOfChar(c.unicode());
        *d++ = b < 0 ? '\x1a' : char(b);
    }
    return out;
}
