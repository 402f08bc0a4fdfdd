// The watch for a device file that comes back: real pseudo-terminals (character devices
// that vanish when their master closes) behind symbolic links in a temporary folder, as a
// USB adapter's /dev/serial/by-id link and the simulated board's --link are.
#include "platform/DeviceWatch.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A pseudo-terminal's master; its slave's device file lives while the master is open.
struct TestPty {
    int master = -1;
    QString path;
    bool open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
            return false;
        path = QString::fromLocal8Bit(name);
        return true;
    }
    void close()
    {
        if (master >= 0) ::close(master);
        master = -1;
    }
    ~TestPty() { close(); }
};

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Made beside it and renamed over it, as udev and the simulated board replace links.
bool linkOver(const QString &target, const QString &path)
{
    const QString temp = path + QStringLiteral(".new");
    QFile::remove(temp);
    return QFile::link(target, temp) && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0;
}

// A second watch that sees the same folder's changes: once it has seen its own device
// come back, the watch under test has been told of everything before, too.
bool settled(const QString &folder)
{
    const QString path = folder + QStringLiteral("/witness");
    QFile::remove(path);
    DeviceWatch witness;
    QSignalSpy back(&witness, &DeviceWatch::deviceBack);
    TestPty pty;
    if (!witness.start(path) || !pty.open() || !QFile::link(pty.path, path)) return false;
    const bool ok = back.wait(5000);
    QTest::qWait(20); // the other notifier of the same turn
    QFile::remove(path);
    return ok;
}

enum class Step {
    Unplug,       // the device file goes, and the link to it
    Dangle,       // the device file goes, the link to it stays (dangling)
    Look,         // the event loop runs: the watch sees what happened so far
    Plug,         // a new device file, the link made to it where it is missing
    PlugByRename, // a new device file and link, each renamed over the old one
    RemoveFolder, // the folder that holds the link goes (the last by-id link is gone)
    MakeFolder,
};
using Steps = QList<Step>;

} // namespace
Q_DECLARE_METATYPE(Steps)

class TestDeviceWatch : public QObject {
    Q_OBJECT
private slots:
    void backAfterGone_data()
    {
        QTest::addColumn<bool>("inFolder"); // the link in a folder of its own (by-id)
        QTest::addColumn<bool>("thereAtStart");
        QTest::addColumn<Steps>("steps");
        using S = Step;
        QTest::newRow("link removed, link made again") << false << true << Steps{S::Unplug, S::Look, S::Plug};
        QTest::newRow("dangling link, device back") << true << true << Steps{S::Dangle, S::Look, S::Plug};
        QTest::newRow("dangling link replaced") << false << true << Steps{S::Dangle, S::Look, S::PlugByRename};
        QTest::newRow("gone and back between two looks") << false << true << Steps{S::Unplug, S::Plug};
        QTest::newRow("dangling and back between two looks") << true << true << Steps{S::Dangle, S::Plug};
        QTest::newRow("replaced between two looks") << false << true << Steps{S::Dangle, S::PlugByRename};
        QTest::newRow("folder gone and made again")
            << true << true << Steps{S::Unplug, S::RemoveFolder, S::Look, S::MakeFolder, S::Look, S::Plug};
        QTest::newRow("folder gone and back between two looks")
            << true << true << Steps{S::Unplug, S::RemoveFolder, S::MakeFolder, S::Plug};
        QTest::newRow("folder made again between two looks, link later")
            << true << true << Steps{S::Unplug, S::Look, S::RemoveFolder, S::MakeFolder, S::Look, S::Plug};
        QTest::newRow("gone before the watch began") << true << false << Steps{S::Look, S::MakeFolder, S::Plug};
    }
    void backAfterGone()
    {
        QFETCH(bool, inFolder);
        QFETCH(bool, thereAtStart);
        QFETCH(Steps, steps);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The device file stands in a folder of the test's own (a pty's number would go to
        // whichever program asks next): dir/ttyUSB0, a link to the pty. The watched path
        // is a link to it by a relative name, as udev makes them.
        const QString node = dir.filePath(QStringLiteral("ttyUSB0"));
        const QString folder = inFolder ? dir.filePath(QStringLiteral("by-id")) : dir.path();
        const QString link = folder + QStringLiteral("/usb-Board_0001-if00");
        const QString relative = inFolder ? QStringLiteral("../ttyUSB0") : QStringLiteral("ttyUSB0");
        auto pty = std::make_unique<TestPty>();
        auto plug = [&](bool byRename) {
            pty = std::make_unique<TestPty>();
            if (!pty->open()) return false;
            if (byRename) return linkOver(pty->path, node) && linkOver(relative, link);
            return QFile::link(pty->path, node) && (exists(link) || QFile::link(relative, link));
        };
        if (thereAtStart) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(plug(false));
        }
        DeviceWatch watch;
        QSignalSpy back(&watch, &DeviceWatch::deviceBack);
        QVERIFY(watch.start(link));
        for (Step s : steps) {
            switch (s) {
            case Step::Unplug:
                pty->close();
                QVERIFY(QFile::remove(node));
                QVERIFY(QFile::remove(link));
                break;
            case Step::Dangle:
                pty->close();
                QVERIFY(QFile::remove(node));
                break;
            case Step::Look:
                QTest::qWait(50);
                QCOMPARE(back.size(), 0);
                // The folder that holds the link, or the nearest one left of its way.
                QCOMPARE(watch.watchedFolders().first(), QDir(folder).exists() ? folder : dir.path());
                break;
            case Step::Plug:
            case Step::PlugByRename: QVERIFY(plug(s == Step::PlugByRename)); break;
            case Step::RemoveFolder: QVERIFY(QDir(folder).removeRecursively()); break;
            case Step::MakeFolder: QVERIFY(QDir().mkpath(folder)); break;
            }
        }
        QVERIFY(back.wait(5000));
        // Back again at the next change while it is there (a device whose permissions
        // come a moment later is tried again), until the watch is stopped.
        const int slave = ::open(QFile::encodeName(pty->path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(slave >= 0);
        QCOMPARE(::fchmod(slave, 0620), 0);
        ::close(slave);
        QVERIFY(back.wait(5000));
        watch.stop();
        const int seen = int(back.size());
        pty->close();
        QFile::remove(node);
        QVERIFY(plug(false));
        QVERIFY(settled(folder));
        QCOMPARE(int(back.size()), seen);
    }

    // A device that reported an error but stayed is not "back", whatever else changes
    // beside it; nor is a file that is no device.
    void notBackWhileNoNewDevice()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("ttyBOARD"));
        TestPty pty;
        QVERIFY(pty.open());
        QVERIFY(QFile::link(pty.path, link));
        DeviceWatch watch;
        QSignalSpy back(&watch, &DeviceWatch::deviceBack);
        QVERIFY(watch.start(link));
        QFile other(dir.filePath(QStringLiteral("other")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(QFile::link(pty.path, dir.filePath(QStringLiteral("ttyOTHER"))));
        QVERIFY(settled(dir.path()));
        QCOMPARE(back.size(), 0);

        QVERIFY(QFile::remove(link));
        QFile plain(link);
        QVERIFY(plain.open(QIODevice::WriteOnly)); // a plain file where the link was
        plain.close();
        QVERIFY(settled(dir.path()));
        QCOMPARE(back.size(), 0);
        QVERIFY(linkOver(pty.path, link));
        QVERIFY(back.wait(5000));
    }
};

QTEST_GUILESS_MAIN(TestDeviceWatch)
#include "tst_devicewatch.moc"
