#include "platform/PrivateProfile.h"

#include "common/Bytes.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QtDebug>

#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

namespace {
constexpr int kReadBuffer = 2048;

// Said once per file and reason, not at each of the many reads of a start.
void report(const QString &file, const QString &why)
{
    static QMutex lock;
    static QSet<QString> told;
    const QString text = QStringLiteral("Settings file \"%1\" %2: its settings are not used, the defaults are.")
                             .arg(QDir::toNativeSeparators(file), why);
    QMutexLocker locked(&lock);
    if (told.contains(text)) return;
    told.insert(text);
    qWarning().noquote() << text;
}

// The file's lines; false (with *why) when a file of that name is there but is not one we
// read: a FIFO, a device, a folder, an oversize or unreadable file.
bool readLines(const QString &file, QList<QByteArray> *lines, QString *why = nullptr)
{
    lines->clear();
    const RegularFile::Result read = RegularFile::read(file, RegularFile::kSettingsMaxBytes);
    if (read.outcome == RegularFile::Outcome::Missing) return true;
    if (read.outcome != RegularFile::Outcome::Read) {
        report(file, read.why);
        if (why) *why = read.why;
        return false;
    }
    *lines = read.data.split('\n');
    for (QByteArray &l : *lines)
        if (l.endsWith('\r')) l.chop(1);
    if (!lines->isEmpty() && lines->last().isEmpty()) lines->removeLast();
    return true;
}

bool isSection(const QByteArray &line, QByteArray *name)
{
    const QByteArray t = line.trimmed();
    if (t.size() < 2 || t.front() != '[') return false;
    const int close = t.indexOf(']');
    if (close < 0) return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

// Splits "key=value"; the key is trimmed, the value keeps its bytes but loses the
// blanks around it, as the Windows routine does.
bool isEntry(const QByteArray &line, QByteArray *key, QByteArray *value)
{
    const int eq = line.indexOf('=');
    if (eq < 0) return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return !key->isEmpty();
}

bool sameName(const QByteArray &a, const QByteArray &b) { return asciiLower(a) == asciiLower(b); }
}

namespace PrivateProfile {

QByteArray readString(const QString &file, const QByteArray &section, const QByteArray &key,
                      const QByteArray &fallback, bool *found)
{
    if (found) *found = false;
    bool inSection = false;
    QList<QByteArray> lines;
    readLines(file, &lines);
    for (const QByteArray &line : lines) {
        QByteArray name, k, v;
        if (isSection(line, &name)) {
            inSection = sameName(name, section);
            continue;
        }
        if (inSection && isEntry(line, &k, &v) && sameName(k, key)) {
            if (found) *found = true;
            return v.left(kReadBuffer - 1);
        }
    }
    return fallback;
}

bool hasKey(const QString &file, const QByteArray &section, const QByteArray &key)
{
    bool found = false;
    readString(file, section, key, QByteArray(), &found);
    return found;
}

bool writeString(const QString &file, const QByteArray &section, const QByteArray &key,
                 const QByteArray &value, QString *error)
{
    QList<QByteArray> lines;
    QString why;
    // A file that is there but was not read is not replaced by one holding a single key.
    if (!readLines(file, &lines, &why)) {
        if (error) *error = QStringLiteral("\"%1\" %2").arg(QDir::toNativeSeparators(file), why);
        return false;
    }
    int sectionLine = -1, insertAt = -1;
    bool inSection = false, done = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        QByteArray name, k, v;
        if (isSection(lines[i], &name)) {
            if (inSection) break; // end of our section
            inSection = sameName(name, section);
            if (inSection) { sectionLine = i; insertAt = i + 1; }
            continue;
        }
        if (!inSection) continue;
        if (isEntry(lines[i], &k, &v) && sameName(k, key)) {
            lines[i] = k + '=' + value;
            done = true;
        } else if (!lines[i].trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    if (!done) {
        if (sectionLine < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QByteArray());
            lines.append('[' + section + ']');
            lines.append(key + '=' + value);
        } else {
            lines.insert(insertAt, key + '=' + value);
        }
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    QByteArray all;
    for (const QByteArray &l : lines) all += l + "\r\n";
    why = SafeFile::save(file, all);
    if (!why.isEmpty()) {
        if (error) *error = QStringLiteral("\"%1\" %2").arg(QDir::toNativeSeparators(file), why);
        return false;
    }
    return true;
}

}
