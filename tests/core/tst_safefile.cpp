// Every file the program writes or reads as a setting, on real files: links another user
// planted in a shared folder are not written through, a save on a full disk leaves the old
// file whole and names the reason, and a FIFO, a device, a folder or an oversize file
// where a setting is read is refused at once, without blocking, and the default used.
#include "common/Errors.h"
#include "platform/WholeFile.h"
#include "platform/PrivateProfile.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "session/SessionLog.h"
#include "tools/ToolFiles.h"

#include "../terminal/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString &path, const QByteArray &data, mode_t mode = 0644)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(f.errorString()));
    QCOMPARE(f.write(data), data.size());
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// The ways the program writes a file; each returns an empty string or the message.
QString writeBy(const QString &writer, const QString &path)
{
    if (writer == QLatin1String("save")) {
        try {
            writeWholeFile(path, "new text\r\n");
        } catch (const KorvexError &e) {
            return e.message();
        }
        return QString();
    }
    if (writer == QLatin1String("tool file")) return ToolFiles::writeWholeFile(path, "new text\r\n");
    if (writer == QLatin1String("settings")) {
        QString error;
        return PrivateProfile::writeString(path, "Custom", "Key", "new", &error) ? QString() : error;
    }
    SessionLog log; // appends
    const QString error = log.start(path, false);
    if (error.isEmpty()) log.record(SessionLog::Direction::Received, "new text\r\n");
    log.stop();
    return error;
}

// Runs writeWholeFile(path) in a child process as the user nobody (root may write
// anything); the child's message, or "saved".
QString saveAsNobody(const QString &path)
{
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFd[0]);
        QByteArray said = "saved";
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0) {
            said = "<cannot become nobody>";
        } else {
            try {
                writeWholeFile(path, "new text\r\n");
            } catch (const KorvexError &e) {
                said = e.message().toUtf8();
            }
        }
        (void)!::write(pipeFd[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    QByteArray said;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0) said.append(buffer, int(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(said);
}

} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
private slots:
    void plantedLink_data();
    void plantedLink();
    void fullDisk_data();
    void fullDisk();
    void saveKeepsModeAndLinks();
    void saveRefusedAsUser_data();
    void saveRefusedAsUser();
    void specialTargetRefused_data();
    void specialTargetRefused();
    void settingsNeverBlock_data();
    void settingsNeverBlock();
};

void TestSafeFile::plantedLink_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("linkOfNobody");
    QTest::addColumn<bool>("dangling");
    QTest::addColumn<bool>("followed");
    for (const char *writer : {"save", "tool file", "settings", "session log"}) {
        const QByteArray w(writer);
        const QString ws = QString::fromLatin1(writer);
        QTest::newRow(w + ": another user's link in a shared folder") << ws << 01777 << true << false << false;
        QTest::newRow(w + ": another user's dangling link in a shared folder") << ws << 01777 << true << true << false;
        QTest::newRow(w + ": our own link in a shared folder") << ws << 01777 << false << false << true;
        QTest::newRow(w + ": another user's link, folder not sticky") << ws << 0777 << true << false << true;
        QTest::newRow(w + ": another user's link, sticky folder only its owner writes") << ws << 01755 << true << false << true;
    }
}

// The link is given to the user nobody with lchown, which needs root.
void TestSafeFile::plantedLink()
{
    QFETCH(QString, writer);
    QFETCH(int, folderMode);
    QFETCH(bool, linkOfNobody);
    QFETCH(bool, dangling);
    QFETCH(bool, followed);
    if (linkOfNobody && ::geteuid() != 0) QSKIP("a link of another user can only be made as root here");
    QTemporaryDir root;
    const QString victim = root.filePath("victim.conf");
    if (!dangling) put(victim, "[Secret]\r\nroot=only\r\n", 0600);
    const QString shared = root.filePath("shared");
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), mode_t(folderMode)), 0);
    const QString link = shared + QStringLiteral("/TELNET.INF");
    QVERIFY(QFile::link(victim, link));
    if (linkOfNobody) QCOMPARE(::lchown(QFile::encodeName(link).constData(), kNobody, kNobody), 0);

    const QString error = writeBy(writer, link);
    if (followed) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(contentOf(victim).contains("new"));
        QVERIFY(S_ISLNK(modeOf(link))); // the link stays a link
        return;
    }
    QVERIFY2(error.contains(QStringLiteral("symbolic link that another user")) && error.contains(shared)
                 && error.contains(QStringLiteral("nobody")) && error.contains(link),
             qPrintable(error));
    if (dangling) {
        QVERIFY(!QFileInfo::exists(victim)); // nothing made where the other user pointed
    } else {
        QCOMPARE(contentOf(victim), QByteArray("[Secret]\r\nroot=only\r\n"));
        QCOMPARE(int(modeOf(victim) & 07777), 0600);
    }
    QVERIFY(S_ISLNK(modeOf(link)));
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"TELNET.INF"}); // no temporary file left behind
}

void TestSafeFile::fullDisk_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("reason");
    for (const char *writer : {"save", "tool file"}) {
        const QByteArray w(writer);
        const QString ws = QString::fromLatin1(writer);
        // The new text does not fit.
        QTest::newRow(w + ": no room for the text") << QStringLiteral("size=64k") << ws << QStringLiteral("could not be written: No space left on device");
        // The disk holds no further file: the save cannot make its temporary file, and it
        // must not write over the old text in place.
        QTest::newRow(w + ": no room for another file") << QStringLiteral("size=64k,nr_inodes=3") << ws
                                                        << QStringLiteral("no temporary file can be made beside it");
    }
}

void TestSafeFile::fullDisk()
{
    QFETCH(QString, options);
    QFETCH(QString, writer);
    QFETCH(QString, reason);
    SmallDisk disk(options);
    if (!disk.mounted) QSKIP(qPrintable(disk.why));
    const QString file = disk.path("main.fs");
    QByteArray old;
    for (int i = 0; i < 200; ++i) old += ": word" + QByteArray::number(i) + " 1 2 + . ;\r\n";
    put(file, old, 0640);
    disk.fill();
    const QByteArray text = old.repeated(4); // several blocks more than the disk has
    QString error;
    if (writer == QLatin1String("save")) {
        try {
            writeWholeFile(file, text);
        } catch (const KorvexError &e) {
            error = e.message();
        }
    } else {
        error = ToolFiles::writeWholeFile(file, text);
    }
    QCOMPARE(contentOf(file), old);
    QCOMPARE(int(modeOf(file) & 07777), 0640);
    QVERIFY2(error.contains(file) && error.contains(reason) && error.contains(QStringLiteral("No space left on device"))
                 && error.contains(QStringLiteral("left as it was")),
             qPrintable(error));
    QCOMPARE(QDir(disk.dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", "main.fs"}));
}

// A save replaces the file whole: the mode it had stays, a new file gets the usual one,
// and a save through our own link writes the file the link points at.
void TestSafeFile::saveKeepsModeAndLinks()
{
    QTemporaryDir dir;
    const QString kept = dir.filePath("kept.fs");
    put(kept, "old\r\n", 0640);
    writeWholeFile(kept, "new\r\n");
    QCOMPARE(contentOf(kept), QByteArray("new\r\n"));
    QCOMPARE(int(modeOf(kept) & 07777), 0640);

    const mode_t mask = ::umask(027);
    const QString fresh = dir.filePath("fresh.fs");
    writeWholeFile(fresh, "x");
    ::umask(mask);
    QCOMPARE(int(modeOf(fresh) & 07777), 0640);

    const QString link = dir.filePath("link.fs");
    QVERIFY(QFile::link(kept, link));
    writeWholeFile(link, "through\r\n");
    QVERIFY(S_ISLNK(modeOf(link)));
    QCOMPARE(contentOf(kept), QByteArray("through\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{"fresh.fs", "kept.fs", "link.fs"}));
}

void TestSafeFile::saveRefusedAsUser_data()
{
    QTest::addColumn<bool>("folderOurs");   // the user may create files in the folder
    QTest::addColumn<int>("fileMode");      // of the file the user owns
    QTest::addColumn<QString>("why");
    // Writing in place is what would damage the file on a full disk: refused instead.
    QTest::newRow("folder we may not create files in") << false << 0644
                                                        << QStringLiteral("no temporary file can be made beside it");
    // A rename would replace it; the read-only mark is kept.
    QTest::newRow("read-only file") << true << 0444 << QStringLiteral("cannot be written: Permission denied");
}

void TestSafeFile::saveRefusedAsUser()
{
    QFETCH(bool, folderOurs);
    QFETCH(int, fileMode);
    QFETCH(QString, why);
    if (::geteuid() != 0) QSKIP("runs the save as the user nobody, which needs root");
    QTemporaryDir root;
    QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString folder = root.filePath("project");
    QVERIFY(QDir().mkdir(folder));
    if (folderOurs) QCOMPARE(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
    const QString file = folder + QStringLiteral("/main.fs");
    put(file, "old text\r\n", mode_t(fileMode));
    QCOMPARE(::chown(QFile::encodeName(file).constData(), kNobody, kNobody), 0);
    const QString said = saveAsNobody(file);
    QVERIFY2(said.contains(file) && said.contains(why) && said.contains(QStringLiteral("left as it was")), qPrintable(said));
    QCOMPARE(contentOf(file), QByteArray("old text\r\n"));
    QCOMPARE(int(modeOf(file) & 07777), fileMode);
}

void TestSafeFile::specialTargetRefused_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    for (const char *writer : {"save", "settings", "session log"}) {
        const QByteArray w(writer);
        const QString ws = QString::fromLatin1(writer);
        QTest::newRow(w + ": FIFO") << ws << QStringLiteral("fifo") << QStringLiteral("is a FIFO (named pipe), not a file");
        QTest::newRow(w + ": folder") << ws << QStringLiteral("folder") << QStringLiteral("is a folder, not a file");
        QTest::newRow(w + ": link to a device") << ws << QStringLiteral("device") << QStringLiteral("is a device, not a file");
    }
}

// Nothing but a regular file is written: a FIFO is neither blocked on nor replaced.
void TestSafeFile::specialTargetRefused()
{
    QFETCH(QString, writer);
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath("target");
    if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    if (kind == QLatin1String("folder")) QVERIFY(QDir().mkdir(path));
    if (kind == QLatin1String("device")) {
        if (!makeZeroDevice(dir.filePath("device"))) QSKIP("a device node can only be made as root here");
        QVERIFY(QFile::link(dir.filePath("device"), path));
    }
    const mode_t before = modeOf(path);
    const QString error = writeBy(writer, path);
    QVERIFY2(error.contains(why) && error.contains(path), qPrintable(error));
    QCOMPARE(modeOf(path), before);
}

void TestSafeFile::settingsNeverBlock_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("is a FIFO (named pipe), not a file");
    QTest::newRow("link to a device") << QStringLiteral("zero") << QStringLiteral("is a device, not a file");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("is a folder, not a file");
    QTest::newRow("oversize file") << QStringLiteral("oversize") << QStringLiteral("is larger than 1 MB");
}

// The readers of settings, of the tool windows' files and of whole files, on a name that
// is not a regular file of a sane size: each refuses at once and says why.
void TestSafeFile::settingsNeverBlock()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath("UserKeys.ini");
    if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    if (kind == QLatin1String("zero")) {
        if (!makeZeroDevice(dir.filePath("zero"))) QSKIP("a device node can only be made as root here");
        QVERIFY(QFile::link(dir.filePath("zero"), path));
    }
    if (kind == QLatin1String("folder")) QVERIFY(QDir().mkdir(path));
    if (kind == QLatin1String("oversize")) put(path, "[Custom]\r\nBaudrate=57600\r\n" + QByteArray(2 * 1024 * 1024, ' '));

    bool found = true;
    QCOMPARE(PrivateProfile::readString(path, "Custom", "Baudrate", "115200", &found), QByteArray("115200"));
    QVERIFY(!found);
    QString error;
    // Nor is a file that could not be read replaced by one holding a single key.
    QVERIFY(!PrivateProfile::writeString(path, "Custom", "Baudrate", "9600", &error));
    QVERIFY2(error.contains(why) && error.contains(path), qPrintable(error));
    QCOMPARE(RegularFile::read(path, RegularFile::kSettingsMaxBytes).why.left(why.size()), why);

    // The tool windows' files and whole-file reads have the larger limit of source files.
    if (kind == QLatin1String("oversize")) return;
    QByteArray data = "kept";
    error.clear();
    QCOMPARE(ToolFiles::readWholeFile(path, &data, &error), ToolFiles::ReadOutcome::Failed);
    QCOMPARE(data, QByteArray("kept"));
    QVERIFY2(error.contains(why) && error.contains(path), qPrintable(error));
    try {
        readWholeFile(path);
        QFAIL("read a file that is not one");
    } catch (const KorvexError &e) {
        QVERIFY2(e.message().contains(why), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
