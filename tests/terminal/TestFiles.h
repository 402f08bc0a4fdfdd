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

// A small file system of its own (tmpfs, `options` as mount takes them) that can be
// filled; unmounted when the test ends. Needs root: `mounted` says whether it is there,
// `why` why not.
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

struct SmallDisk {
    QTemporaryDir dir;
    bool mounted = false;
    QString why;
    explicit SmallDisk(const QString &options)
    {
        if (::geteuid() != 0) {
            why = QStringLiteral("mounting a small file system needs root");
            return;
        }
        const int rc = QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", options, "tmpfs", dir.path()});
        mounted = rc == 0;
        if (!mounted) why = QStringLiteral("mount -t tmpfs failed here (status %1)").arg(rc);
    }
    ~SmallDisk()
    {
        if (!mounted) return;
        // Opening a file there made it the current folder, which would keep it busy.
        if ((QDir::currentPath() + QLatin1Char('/')).startsWith(dir.path() + QLatin1Char('/'))) QDir::setCurrent(QDir::homePath());
        if (QProcess::execute(QStringLiteral("umount"), {dir.path()}) != 0) QProcess::execute(QStringLiteral("umount"), {"-l", dir.path()});
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Writes a filler file until the disk (or its table of files) is full.
    void fill()
    {
        const int fd = ::open(QFile::encodeName(path("filler")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return; // no file can be made: full already
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {}
        while (::write(fd, block.constData(), 1) > 0) {} // the last few bytes
        ::close(fd);
    }
};

