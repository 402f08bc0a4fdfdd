// WEBlinks.txt on a file of any bytes, and on entries of any bytes. Input: the file's
// text; the same bytes cut at NUL bytes also give entries (description, address, ...).
// A file always reads as twelve entries that store as they are, and what is written
// from them reads back the same (parse, write, parse is stable); entries of any bytes
// read back unchanged exactly when the store check has nothing against them, and a
// refused save leaves the file as it was.
#include "FuzzCheck.h"
#include "tools/ToolFiles.h"
#include "tools/WebLinksFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using WebLinksFile::Entry;

namespace {
QString g_file;

QByteArray fileBytes()
{
    QFile f(g_file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("\x01missing");
}

QList<Entry> padded(QList<Entry> entries)
{
    entries = entries.mid(0, WebLinksFile::kEntries);
    while (entries.size() < WebLinksFile::kEntries) entries.append(Entry());
    return entries;
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every input writes the file: in memory where the system has such a folder.
    const QString shm = QStringLiteral("/dev/shm");
    static QTemporaryDir dir(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/korvex-fuzz-XXXXXX")
                                                         : QDir::tempPath() + QStringLiteral("/korvex-fuzz-XXXXXX"));
    g_file = WebLinksFile::filePath(dir.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzBytes(data, size);

    // A file as it is found.
    const QList<Entry> read = WebLinksFile::parse(text);
    FUZZ_CHECK(read.size() == WebLinksFile::kEntries);
    qsizetype bytes = 0;
    for (const Entry &e : read) bytes += e.description.size() + e.address.size();
    FUZZ_CHECK(bytes <= text.size()); // nothing made up
    FUZZ_CHECK(WebLinksFile::storeProblem(read).isEmpty());
    const QByteArray written = WebLinksFile::format(read);
    FUZZ_CHECK(!written.endsWith('\n') && written.count('\n') == WebLinksFile::kEntries - 1);
    FUZZ_CHECK(WebLinksFile::parse(written) == read);
    FUZZ_CHECK(WebLinksFile::format(WebLinksFile::parse(written)) == written);
    // A file of twelve lines or fewer keeps every byte but its line breaks and each line's
    // first separator.
    qsizetype breaks = 0, firstSeparators = 0;
    bool lineHasSeparator = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            ++breaks;
            lineHasSeparator = false;
        } else if (c == WebLinksFile::kSeparator && !lineHasSeparator) {
            ++firstSeparators;
            lineHasSeparator = true;
        }
    }
    if (breaks < WebLinksFile::kEntries) FUZZ_CHECK(bytes == text.size() - breaks - firstSeparators);

    // Entries as the window may hold them.
    const QList<QByteArray> parts = text.split('\0');
    QList<Entry> entries;
    for (qsizetype i = 0; i < parts.size() && entries.size() < WebLinksFile::kEntries + 1; i += 2)
        entries.append(Entry{parts[i], parts.value(i + 1)});
    const bool storable = WebLinksFile::storeProblem(entries).isEmpty();
    FUZZ_CHECK(storable == (WebLinksFile::parse(WebLinksFile::format(entries)) == padded(entries)));

    // Saved and read again through the file.
    FUZZ_CHECK(ToolFiles::writeWholeFile(g_file, written).isEmpty());
    const QString saved = WebLinksFile::save(g_file, entries);
    FUZZ_CHECK(saved.isEmpty() == storable);
    if (storable) {
        FUZZ_CHECK(WebLinksFile::parse(fileBytes()) == padded(entries));
    } else {
        FUZZ_CHECK(saved.contains(QStringLiteral("WEBlinks.txt")) && fileBytes() == written);
    }
    return 0;
}
