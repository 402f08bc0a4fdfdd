// The INI reader and writer on a file of any bytes. Input: a first line
// "section|key|value", then the file. Every entry the file holds reads the same after a
// write of another one; a written value reads back (blanks around it dropped, cut to
// the read buffer's 2047 bytes).
#include "FuzzCheck.h"
#include "common/Bytes.h"
#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

namespace {
QString g_file;

// Section and key names as written by the program: no line break, no "]" or "=", no
// blanks around them, and a key does not open like a section.
QByteArray asName(QByteArray b)
{
    for (char bad : {'\r', '\n', ']', '=', '['})
        b.replace(bad, "");
    return b.trimmed();
}

QList<QPair<QByteArray, QByteArray>> entries(const QByteArray &file)
{
    QList<QPair<QByteArray, QByteArray>> out;
    QByteArray section;
    bool inSection = false; // entries before the first section belong to none
    for (QByteArray line : file.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        const QByteArray t = line.trimmed();
        if (t.startsWith('[') && t.contains(']')) {
            section = t.mid(1, t.indexOf(']') - 1).trimmed();
            inSection = true;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (inSection && eq > 0 && !line.left(eq).trimmed().isEmpty()) out.append({section, line.left(eq).trimmed()});
    }
    return out;
}

bool sameName(const QByteArray &a, const QByteArray &b) { return asciiLower(a) == asciiLower(b); }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every input writes the file twice: in memory where the system has such a folder.
    const QString shm = QStringLiteral("/dev/shm");
    static QTemporaryDir dir(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/korvex-fuzz-XXXXXX")
                                                         : QDir::tempPath() + QStringLiteral("/korvex-fuzz-XXXXXX"));
    g_file = dir.filePath(QStringLiteral("fuzz.ini"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzBytes(data, size);
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray head = lineEnd < 0 ? input : input.left(lineEnd);
    const QByteArray file = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);
    const QList<QByteArray> fields = head.split('|');
    const QByteArray section = asName(fields.value(0)), key = asName(fields.value(1));
    QByteArray value = fields.value(2);
    value.replace('\r', "").replace('\n', "");

    {
        QFile f(g_file);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
    }
    // What the file holds before the write, and raw names read as they stand.
    const QList<QPair<QByteArray, QByteArray>> before = entries(file);
    QList<QByteArray> values;
    for (const auto &e : before) {
        bool found = false;
        values.append(PrivateProfile::readString(g_file, e.first, e.second, "\x01none", &found));
        FUZZ_CHECK(found && values.last().size() <= 2047);
        FUZZ_CHECK(PrivateProfile::hasKey(g_file, asciiUpper(e.first), asciiLower(e.second)));
    }
    PrivateProfile::readString(g_file, fields.value(0), fields.value(1), QByteArray());
    if (key.isEmpty()) return 0;

    QString error;
    FUZZ_CHECK(PrivateProfile::writeString(g_file, section, key, value, &error));
    bool found = false;
    FUZZ_CHECK(PrivateProfile::readString(g_file, section, key, "\x01none", &found) == value.trimmed().left(2047));
    FUZZ_CHECK(found);
    for (int i = 0; i < before.size(); ++i) {
        if (sameName(before[i].first, section) && sameName(before[i].second, key)) continue;
        FUZZ_CHECK(PrivateProfile::readString(g_file, before[i].first, before[i].second, "\x01none") == values[i]);
    }
    return 0;
}
