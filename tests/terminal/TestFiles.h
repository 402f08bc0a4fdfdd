#pragma once
// Files in a test's own home: read whole ("<missing>" when absent), written whole
// (folders made as needed, a failed write fails the test).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A device of the test's own where a file is expected: a character node with the numbers
// of /dev/zero (reads never end), made in the test's folder, so that a program that wrongly
// writes or renames over it damages nothing but the test's node. A link to the system's
// own /dev/zero or /dev/null would let such a fault replace the real device. Making a node
// needs root: false (and nothing made) otherwise.
#include <sys/stat.h>
#include <sys/sysmacros.h>

inline bool makeZeroDevice(const QString &path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
}
