#pragma once
// Bytes from the board and from files are never decoded: widgets show them through
// Latin-1, which maps every byte to one character and back without loss.
#include <QByteArray>
#include <QString>

inline QString bytesToText(const QByteArray &b) { return QString::fromLatin1(b); }
inline QByteArray textToBytes(const QString &s) { return s.toLatin1(); }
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
