#pragma once
// Bytes from the board and from files are never decoded: widgets show them through
// Windows-1252, the 8-bit character set of the platform the program and its users'
// files come from (€ is 0x80, the curly quotes 0x91 to 0x94). Its five unused bytes
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D stand for the control characters of the same number,
// so every byte maps to one character and back without loss.
//
// The other way a character can have no byte (a CJK character, an emoji, U+0080 ...).
// Such a character is refused, never replaced: textToBytes() throws UnmappableText,
// whose message names the character and its line, before anything is sent or written.
#include "common/Errors.h"

#include <QByteArray>
#include <QString>

QString bytesToText(const QByteArray &bytes);

// The byte that holds the character, or -1 when no single byte does.
int byteOfChar(char32_t c);

// The first character of a text that no byte holds.
struct Unmappable {
    qsizetype index = -1;  // where it starts in the text; -1: every character has its byte
    char32_t character = 0;
    int line = 0;          // its line, counted from the caller's first line; 0 when not counted
    QString lineText;      // that line
    bool found() const { return index >= 0; }
};
// Lines end at LF, CR (a CR LF is one end) and the text controls' own line and paragraph
// separators. firstLine is the number of the text's first line; 0 counts no lines (a
// one-line text such as the command line).
Unmappable findUnmappable(const QString &text, int firstLine = 1);

// What the user is told: the character (and its code), its line when counted, the line
// itself, and `consequence`, which says what did not happen ("Nothing was sent to the board.").
QString unmappableMessage(const Unmappable &where, const QString &consequence);

class UnmappableText : public KorvexError {
public:
    UnmappableText(const Unmappable &where, const QString &consequence)
        : KorvexError(unmappableMessage(where, consequence)), m_where(where) {}
    Unmappable where() const { return m_where; }

private:
    Unmappable m_where;
};

// The text as bytes, one byte per character; throws UnmappableText (and converts
// nothing) when a character has no byte.
QByteArray textToBytes(const QString &text, const QString &consequence, int firstLine = 1);

// The text as bytes for looking at only (comparisons, searches, the complaint test),
// never to be sent or written: a character without a byte becomes SUB (0x1A), the
// control character meant for a character that cannot be shown. One byte per UTF-16
// code unit, so that positions stay the text's positions.
QByteArray textToProbeBytes(const QString &text);

// Lower-casing for comparisons changes only A to Z.
inline QByteArray asciiLower(QByteArray b)
{
    for (char &c : b)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return b;
}
inline QByteArray asciiUpper(QByteArray b)
{
    for (char &c : b)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return b;
}
