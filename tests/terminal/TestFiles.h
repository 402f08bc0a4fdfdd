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
