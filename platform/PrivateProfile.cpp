#include "platform/PrivateProfile.h"

#include "common/Bytes.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QList>
#include <QSaveFile>

namespace {
constexpr int kReadBuffer = 2048;

QList<QByteArray> readLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    for (QByteArray &l : lines)
        if (l.endsWith('\r')) l.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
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
    for (const QByteArray &line : readLines(file)) {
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
    QList<QByteArray> lines = readLines(file);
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
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error) *error = out.errorString();
        return false;
    }
    QByteArray all;
    for (const QByteArray &l : lines) all += l + "\r\n";
    out.write(all);
    if (!out.commit()) {
        if (error) *error = out.errorString();
        return false;
    }
    return true;
}

}
