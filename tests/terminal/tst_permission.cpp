// A port the user may not open: the error names the port and says how to get access.
// Root opens anything, so the check runs as the user nobody (setpriv).
#include "common/Errors.h"
#include "platform/SerialDevices.h"
#include "session/ComPort.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

class TestPermission : public QObject {
    Q_OBJECT
private slots:
    void permissionDeniedSaysHowToGetAccess();
    void shortNamesAreLookedUpUnderDev();
};

void TestPermission::permissionDeniedSaysHowToGetAccess()
{
    const QString child = qEnvironmentVariable("KORVEX_OPEN_AS_CHILD");
    if (!child.isEmpty()) {
        // The unprivileged half: try the port and print what the user would read.
        TComPort port;
        port.setPort(child);
        try {
            port.open();
            QFAIL("opened a port that should be refused");
        } catch (const KorvexError &e) {
            printf("%s\n", e.message().toLocal8Bit().constData());
        }
        return;
    }
    if (geteuid() != 0) QSKIP("needs root to run the check as another user");
    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString device = dir.filePath(QStringLiteral("ttyFAKE0"));
    QVERIFY(::mkfifo(QFile::encodeName(device).constData(), 0600) == 0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVEX_OPEN_AS_CHILD"), device);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                                        QCoreApplication::applicationFilePath(), "-silent"});
    QVERIFY(p.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("Unable to open com port (Error: 13)")), qPrintable(out + p.readAllStandardError()));
    QVERIFY2(out.contains(device), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("usermod -aG root")), qPrintable(out)); // the group that owns this device
}

// Settings name ports as "ttyUSB0"; the group to join is the one owning /dev/ttyUSB0,
// not whatever a file of that name in the working folder belongs to.
void TestPermission::shortNamesAreLookedUpUnderDev()
{
    struct stat st {};
    QVERIFY(::stat("/dev/null", &st) == 0);
    const QString nullGroup = QString::fromLocal8Bit(::getgrgid(st.st_gid)->gr_name);
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QFile decoy(QStringLiteral("null")); // same name, owned by whoever runs the test
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.close();
    QVERIFY(::chown("null", st.st_uid, st.st_gid + 1) == 0 || geteuid() != 0);

    QCOMPARE(SerialDevices::owningGroup(QStringLiteral("null"), QStringLiteral("x")), nullGroup);
    QCOMPARE(SerialDevices::owningGroup(QStringLiteral("/dev/null"), QStringLiteral("x")), nullGroup);
    QCOMPARE(SerialDevices::owningGroup(QStringLiteral("ttyNO-SUCH-PORT"), QStringLiteral("dialout")), QStringLiteral("dialout"));

    TComPort port;
    port.setPort(QStringLiteral("ttyNO-SUCH-PORT"));
    try {
        port.open();
        QFAIL("opened a port that does not exist");
    } catch (const KorvexError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("/dev/ttyNO-SUCH-PORT does not exist")), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestPermission)
#include "tst_permission.moc"
