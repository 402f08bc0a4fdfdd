#pragma once
// The eight function-key macros and their files "F1.txt" to "F8.txt" in the data
// folder. A file holds the macro's bytes and nothing else: no header, no terminator,
// no byte-order mark; an empty macro is a zero-byte file.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace MacroFiles {

constexpr int kSlots = 8;

// "F1.txt" .. "F8.txt" for slot 1 .. 8.
QString fileName(int slot);
// The slot's file in dir (by default the data folder).
QString filePath(const QString &dir, int slot);

// Loads and saves the eight macros of one folder and remembers, between the two, which
// files could not be read, so that closing the window does not replace a file the user
// never saw with an empty one.
class Store {
public:
    explicit Store(QString dir); // the data folder: Store(Paths::dataDir())

    // For each slot whose file exists and reads, texts[slot - 1] becomes the file's
    // content with every lone CR or LF made CR LF (as the macro's edit box holds it);
    // a slot without a file keeps its text. texts must hold kSlots entries. Returns one
    // message per file that exists but could not be read; the other slots still load.
    QStringList load(QList<QByteArray> *texts);

    // Writes each slot's text, byte for byte, as its file's whole content. A slot whose
    // file failed to load and whose text is still what load left it is not written.
    // Returns one message per file that could not be written; the others are written.
    QStringList save(const QList<QByteArray> &texts);

    QString dir() const { return m_dir; }

private:
    QString m_dir;
    bool m_unread[kSlots] = {};
    QByteArray m_textAtLoad[kSlots];
};

}
