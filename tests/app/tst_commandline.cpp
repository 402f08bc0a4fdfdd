// The terminal's command line: --help, --version, a file to open, and a wrong call.
#include "../terminal/AppFixture.h"

#include "common/Errors.h"
#include "platform/WholeFile.h"
#include "app/CommandLine.h"
#include "platform/SettingsStore.h"
#include "../terminal/BoardSim.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QtTest>

namespace {
QString program() { return qEnvironmentVariable("KORVEX_BIN") + QStringLiteral("/korvexterm"); }

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// noDisplay: as over ssh, with neither a display nor a chosen Qt platform.
Run run(const QStringList &args, bool noDisplay = false)
{
    QProcess p;
    if (noDisplay) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
    }
    p.start(program(), args);
    Run r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
}

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void versionAndHelp_data();
    void versionAndHelp();
    void twoFilesRefused_data();
    void twoFilesRefused();
    void fileOpensInSourceWindow();
    void missingFileLeavesEditorAlone();
    void portAndFile_data();
    void portAndFile();
    void portConnectsAtStart_data();
    void portConnectsAtStart();
};

void TestCommandLine::versionAndHelp_data()
{
    QTest::addColumn<bool>("noDisplay");
    QTest::newRow("on a screen") << false;
    QTest::newRow("no display") << true;
}

void TestCommandLine::versionAndHelp()
{
    QFETCH(bool, noDisplay);
    for (const char *option : {"--version", "-v"}) {
        const Run version = run({QString::fromLatin1(option)}, noDisplay);
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QByteArray("korvexterm " KORVEX_VERSION "\n"));
    }
    // Qt's own options are let through, also in front of --version.
    const Run platform = run({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")}, noDisplay);
    QCOMPARE(platform.exitCode, 0);
    QCOMPARE(platform.out, QByteArray("korvexterm " KORVEX_VERSION "\n"));
    const Run help = run({QStringLiteral("--help")}, noDisplay);
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.startsWith("Usage: korvexterm [options] [FILE|PORT]\n"), help.out.constData());
    for (const char *word : {"--version", "--help", "FILE", "source window"})
        QVERIFY2(help.out.contains(word), word);
    QVERIFY(help.err.isEmpty());
}

void TestCommandLine::twoFilesRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("noDisplay");
    const QStringList two{QStringLiteral("a.fs"), QStringLiteral("b.fs")};
    QTest::newRow("two files") << two << QByteArray("one FILE at most") << false;
    QTest::newRow("two files, no display") << two << QByteArray("one FILE at most") << true;
    QTest::newRow("unknown option, no display") << QStringList{QStringLiteral("--bogus")} << QByteArray("bogus") << true;
}

void TestCommandLine::twoFilesRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    QFETCH(bool, noDisplay);
    const Run r = run(args, noDisplay);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QVERIFY2(r.err.contains("--help"), r.err.constData()); // says where to look
    QVERIFY(r.out.isEmpty());
}

// The named file is opened as the Open dialog opens one: it becomes the recent file,
// and its folder the current one (so its includes are found beside it).
void TestCommandLine::fileOpensInSourceWindow()
{
    QDir().mkpath(QStringLiteral("src"));
    writeWholeFile(QStringLiteral("src/blink.fs"), ": blink ;\r\n");
    const QString absolute = QDir::current().absoluteFilePath(QStringLiteral("src/blink.fs"));
    QProcess p;
    p.start(program(), {QStringLiteral("src/blink.fs")});
    QVERIFY(p.waitForStarted());
    const QString recent = Paths::dataDir() + QStringLiteral("/RESENTfileList.txt");
    const bool opened = QTest::qWaitFor([&] { return QFile::exists(recent) && readWholeFile(recent).startsWith(QFile::encodeName(absolute)); }, 15000);
    p.terminate();
    p.waitForFinished(5000);
    QVERIFY(opened);
    QCOMPARE(readWholeFile(recent), QFile::encodeName(absolute) + "\r\n");
}

void TestCommandLine::missingFileLeavesEditorAlone()
{
    AppFixture app;
    app.start();
    SourceFile->Memo1->setPlainText(QStringLiteral("unsaved work"));
    const QString before = SourceFile->panelText(1);
    bool refused = false;
    try {
        SourceFile->OpenFile(QStringLiteral("/nonexistent/none.fs"));
    } catch (const KorvexError &e) {
        refused = e.message().contains(QStringLiteral("Cannot open file"));
    }
    QVERIFY(refused);
    QCOMPARE(SourceFile->Memo1->toPlainText(), QStringLiteral("unsaved work"));
    QCOMPARE(SourceFile->panelText(1), before);
}

// A device path is a port to connect to, as picocom and tio take one; anything else a file.
void TestCommandLine::portAndFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("exitCode"); // -1: it runs
    QTest::newRow("a device path") << QStringList{"/dev/ttyUSB0"} << "/dev/ttyUSB0" << 0 << "" << -1;
    QTest::newRow("a character device elsewhere") << QStringList{"/proc/self/fd/../../../dev/null"} << "/proc/self/fd/../../../dev/null"
                                                  << 0 << "" << -1;
    QTest::newRow("a file") << QStringList{"main.fs"} << "" << 0 << "main.fs" << -1;
    QTest::newRow("port and file, either order") << QStringList{"main.fs", "/dev/ttyACM0"} << "/dev/ttyACM0" << 0 << "main.fs" << -1;
    QTest::newRow("--port and --baud") << QStringList{"--port", "ttyACM0", "-b", "38400"} << "ttyACM0" << 38400 << "" << -1;
    QTest::newRow("two ports") << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"} << "" << 0 << "" << 2;
    QTest::newRow("--baud without a port") << QStringList{"-b", "9600"} << "" << 0 << "" << 2;
    QTest::newRow("--baud not a number") << QStringList{"-p", "ttyUSB0", "-b", "fast"} << "" << 0 << "" << 2;
}

void TestCommandLine::portAndFile()
{
    QFETCH(QStringList, args);
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    const StartOptions o = parseStartOptions(QStringList{QStringLiteral("korvexterm")} + args);
    if (exitCode >= 0) {
        QCOMPARE(o.action, StartOptions::Action::PrintAndExit);
        QCOMPARE(o.exitCode, exitCode);
        QVERIFY(o.toStderr);
        return;
    }
    QCOMPARE(o.action, StartOptions::Action::Run);
    QCOMPARE(o.port, port);
    QCOMPARE(o.baud, baud);
    QCOMPARE(o.file, file);
}

void TestCommandLine::portConnectsAtStart_data()
{
    QTest::addColumn<bool>("asOption");
    QTest::newRow("korvexterm PORT") << false;
    QTest::newRow("korvexterm --port PORT --baud N") << true;
}

// The program started on a board's port connects at once; the stored settings stay.
void TestCommandLine::portConnectsAtStart()
{
    QFETCH(bool, asOption);
    BoardSim board;
    QProcess p;
    p.start(program(), asOption ? QStringList{"--port", board.path(), "--baud", "38400"} : QStringList{board.path()});
    QVERIFY(p.waitForStarted());
    const bool woke = board.waitReceived("\r\r", 15000);
    p.terminate();
    p.waitForFinished(5000);
    QVERIFY(woke);
    QVERIFY(!QFile::exists(Settings::comPortFileName()) || !readWholeFile(Settings::comPortFileName()).contains(board.path().toLocal8Bit()));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
