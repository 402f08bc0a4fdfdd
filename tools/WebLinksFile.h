#pragma once
// The twelve web links and their file "WEBlinks.txt" in the data folder: one line per
// entry, description, the byte 0xBD ("½" in Windows-1252), address; lines joined by
// CR LF with no line break after the twelfth; 8-bit bytes, no byte-order mark.
#include <QByteArray>
#include <QList>
#include <QString>

namespace WebLinksFile {

constexpr int kEntries = 12;
constexpr char kSeparator = '\xBD';

struct Entry {
    QByteArray description;
    QByteArray address;
    bool operator==(const Entry &o) const { return description == o.description && address == o.address; }
};

// "WEBlinks.txt" in dir (by default the data folder).
QString filePath(const QString &dir);

// The entries a file's text gives, always kEntries of them. CR, LF and CR LF each end
// a line; line i fills entry i, cut at its first 0xBD: the part before is the
// description, everything after (further 0xBD bytes too) the address. A line without
// 0xBD is all description. Missing lines give empty entries; lines after the twelfth
// are not read.
QList<Entry> parse(const QByteArray &text);

// The file's text for the entries (the first kEntries; missing ones count as empty).
QByteArray format(const QList<Entry> &entries);

// Why the entries cannot be stored as they are, or an empty string when they can: a
// description holding 0xBD would be cut there at the next reading (its rest and the
// address would become the address), and a line break in a description or address
// would move every later entry down a line.
QString storeProblem(const QList<Entry> &entries);

// The list shown while no file exists: documentation for the boards, their Forth
// systems and their chips.
QList<Entry> builtIn();

// Writes the entries to path unless storeProblem() objects. Returns an empty string on
// success, otherwise what went wrong; the file is then left as it was.
QString save(const QString &path, const QList<Entry> &entries);

}
