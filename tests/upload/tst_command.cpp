// korvex-upload run as a real process against korvex-boardsim: the bytes the board
// receives, the complaints in the FILE:LINE: form, the exit statuses, and no hang when
// the port, a file or the board is missing.
#include "../source/UploadRig.h"

#include "source/SourceWindow.h"
#include "session/ComPort.h"
#include "platform/SettingsStore.h"
#include "terminal/ComPortSetup.h"
#include "terminal/MainWindow.h"
#include "platform/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace UploadRig;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

struct Run {
    int status = -1;
    QByteArray out, err;
    bool finished = false;
};

QString uploader() { return qEnvironmentVariable("KORVEX_BIN") + QStringLiteral("/korvex-upload"); }

Run runUpload(const QStringList &args, const QString &folder, int ms = 60000)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(uploader(), args);
    Run r;
    if (!p.waitForStarted(5000)) return r;
    r.finished = p.waitForFinished(ms);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A tree: nested includes in both spellings, a file included twice, comment lines with
// and without leading blanks, a log directive, and an eof with lines after it.
void writeTree(const QString &dir)
{
    writeFile(dir + "/main.fs", "\\ main file\r\n: sq dup * ;\r\n   \\ indented comment\r\n\\ include a.fs\r\n"
                                "3 sq drop\r\n\\ log half way\r\n#include <b.fs>\r\n\\ include a.fs\r\n4 sq drop\r\n");
    writeFile(dir + "/a.fs", "\\ file a\n1 2 + drop\n\\ include b.fs\n( a comment ) 5 drop\n\n6 drop\n");
    writeFile(dir + "/b.fs", "7 drop\r\n\\ comment in b\r\n8 drop\r\n\\ eof\r\n9 drop\r\nnot sent\r\n");
}

} // namespace

class TestCommand : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        AppFixture::wipeSettings();
        QDir::setCurrent(QDir::homePath());
    }
    void sameBytesAsTheWindow_data();
    void sameBytesAsTheWindow();
    void complaintInAnIncludeFile_data();
    void complaintInAnIncludeFile();
    void longLineToASlowBoard();
    void defaultsFromTheTerminal_data();
    void defaultsFromTheTerminal();
    void mecrispMisspeltWordInAnInclude_data();
    void mecrispMisspeltWordInAnInclude();
    void cannotStart_data();
    void cannotStart();
    void portTheUserMayNotOpen();
    void boardGoesAway();
    void silentBoard_data();
    void silentBoard();
    void ctrlCStopsAfterTheLineInFlight();
    void progressOnlyOnATerminal();
    void checkWords_data();
    void checkWords();
    void strictSendsNothing_data();
    void strictSendsNothing();
    void takesTheWindowsSettings();
};

void TestCommand::sameBytesAsTheWindow_data()
{
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<int>("window"); // the window's "Skip \ comment lines": -1 as it starts, 0 unticked, 1 ticked
    QTest::addColumn<QStringList>("options"); // the command's comment option
    // Both as they start: the same default.
    QTest::newRow("FlashForth, defaults") << "arduino" << -1 << QStringList();
    QTest::newRow("FlashForth, comments sent") << "arduino" << 0 << QStringList{"--send-comments"};
    QTest::newRow("FlashForth, --skip-comments") << "arduino" << 1 << QStringList{"--skip-comments"};
    QTest::newRow("ESP32Forth, defaults") << "esp32" << -1 << QStringList();
    QTest::newRow("ESP32Forth, comments sent") << "esp32" << 0 << QStringList{"--send-comments"};
}

void TestCommand::sameBytesAsTheWindow()
{
    QFETCH(QString, flavour);
    QFETCH(int, window);
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    writeTree(dir.path());
    const QString type = flavour == QLatin1String("esp32") ? QStringLiteral("esp32") : QStringLiteral("arduino");

    // The window's upload.
    QByteArray byWindow;
    {
        BoardSim board(flavour);
        AppFixture app;
        app.start();
        if (type == QLatin1String("esp32")) Korvex->ESP32->trigger();
        connectTo(board);
        QDir::setCurrent(dir.path());
        openByDialog(app, dir.filePath("main.fs"));
        if (window >= 0) SourceFile->cbSkipComments->setChecked(window == 1);
        SourceFile->Button1->click();
        QVERIFY(waitUploadEnd());
        byWindow = board.received();
        QVERIFY(byWindow.startsWith(kConnect));
        byWindow = byWindow.mid(kConnect.size());
    }
    QVERIFY(byWindow.contains("8 drop"));
    QVERIFY(!byWindow.contains("9 drop"));
    QCOMPARE(byWindow.contains("\\ main file"), window == 0); // the comment rule did its part

    const QStringList args = QStringList{"--type", type} + options;
    // The command's upload.
    BoardSim board(flavour);
    const Run real = runUpload(args + QStringList{"--port", board.path(), "main.fs"}, dir.path());
    QVERIFY(real.finished);
    QCOMPARE(real.status, 0);
    QVERIFY2(real.err.isEmpty() || !real.err.contains("error:"), real.err.constData());
    QCOMPARE(board.received(), byWindow);
    // The board's replies reached standard output unchanged.
    QVERIFY(real.out.contains(type == QLatin1String("esp32") ? "--> " : " ok<#,ram>"));

    // The dry run prints the same bytes, without a port.
    const Run dry = runUpload(args + QStringList{"--dry-run", "--port", "/nonexistent/tty", "main.fs"}, dir.path());
    QCOMPARE(dry.status, 0);
    QCOMPARE(dry.out, byWindow);
}

void TestCommand::complaintInAnIncludeFile_data()
{
    QTest::addColumn<bool>("keepGoing");
    QTest::newRow("stops at the complaint") << false;
    QTest::newRow("--keep-going") << true;
}

void TestCommand::complaintInAnIncludeFile()
{
    QFETCH(bool, keepGoing);
    QTemporaryDir dir;
    writeFile(dir.filePath("main.fs"), "1 drop\r\n\\ include inc.fs\r\n2 drop\r\n");
    writeFile(dir.filePath("inc.fs"), "3 drop\n\\ comment\n3 dorp\n4 drop\n");
    BoardSim board;
    QStringList args{"--port", board.path(), "main.fs"};
    if (keepGoing) args.prepend("-k");
    const Run r = runUpload(args, dir.path());
    QVERIFY(r.finished);
    QCOMPARE(r.status, 1);
    // One complaint, in the form editors jump to, naming the include file and its line.
    QCOMPARE(r.err.count(": error: "), 1);
    QVERIFY2(r.err.startsWith("inc.fs:3: error: 3 dorp dorp ?\n"), r.err.constData());
    // Comment lines, the include directive's among them, are skipped by default.
    const QByteArray upTo = "1 drop\r3 drop\r3 dorp\r";
    QCOMPARE(board.received(), keepGoing ? upTo + "4 drop\r2 drop\r" : upTo);
    QVERIFY(r.out.contains("dorp ?\x15"));
    QVERIFY(!r.err.contains("lines/s")); // no progress where standard error is no terminal
}

void TestCommand::mecrispMisspeltWordInAnInclude_data()
{
    QTest::addColumn<QStringList>("boardOptions");
    QTest::addColumn<bool>("keepGoing");
    QTest::newRow("stops at the complaint") << QStringList() << false;
    QTest::newRow("--keep-going") << QStringList() << true;
    // One byte kept while the board is busy: a line sent before the answer would be lost.
    QTest::newRow("115200 baud, 5 ms a line") << QStringList{"--baud", "115200", "--delay-ms", "5"} << false;
}

// Mecrisp-Stellaris: " ok." answers every line (a redefinition's too), "NAME not found."
// is the complaint, named in the form editors jump to, two includes deep.
void TestCommand::mecrispMisspeltWordInAnInclude()
{
    QFETCH(QStringList, boardOptions);
    QFETCH(bool, keepGoing);
    QTemporaryDir dir;
    writeFile(dir.filePath("main.fs"), ": sq dup * ;\r\n\\ include a.fs\r\n9 sq .\r\n");
    writeFile(dir.filePath("a.fs"), ": sq dup * ;\n: cube\n  dup sq * ;\n#include b.fs\n4 drop\n");
    writeFile(dir.filePath("b.fs"), "3 cube .\n2 dorp\n5 drop\n");
    BoardSim board(QStringLiteral("mecrisp"), boardOptions);
    // The board was on before: its banner is out (5 ms at 115200) when the upload starts; a
    // line sent while it prints would lose all but its first byte, as on the real board.
    QTest::qWait(100);
    QStringList args{"--type", "mecrisp", "--port", board.path(), "main.fs"};
    if (keepGoing) args.prepend("-k");
    const Run r = runUpload(args, dir.path());
    QVERIFY(r.finished);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err.count(": error: "), 1);
    QVERIFY2(r.err.startsWith("b.fs:2: error: 2 dorp dorp not found.\n"), r.err.constData());
    // The include line itself is a comment line to the board: not sent, as from the window.
    const QByteArray upTo = ": sq dup * ;\r: sq dup * ;\r: cube\r  dup sq * ;\r3 cube .\r2 dorp\r";
    QCOMPARE(board.received(), keepGoing ? upTo + "5 drop\r4 drop\r9 sq .\r" : upTo);
    QCOMPARE(board.readByBoard(), board.received()); // each answer waited for: nothing lost
    QVERIFY(r.out.contains("Redefine sq.  ok.\n"));
    QVERIFY(r.out.contains("3 cube . 27  ok.\n"));
    if (keepGoing) QVERIFY(r.out.endsWith("9 sq . 81  ok.\n"));
}

void TestCommand::cannotStart_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("missing port") << QStringList{"-p", "/dev/ttyNO-SUCH-PORT", "main.fs"} << 3
                                  << QByteArray("port /dev/ttyNO-SUCH-PORT does not exist");
    QTest::newRow("short port name") << QStringList{"-p", "ttyNO-SUCH-PORT", "main.fs"} << 3
                                     << QByteArray("port /dev/ttyNO-SUCH-PORT does not exist");
    QTest::newRow("missing file") << QStringList{"-p", "/dev/null", "gone.fs"} << 3 << QByteArray("\"gone.fs\"");
    QTest::newRow("missing file, dry run") << QStringList{"-n", "gone.fs"} << 3 << QByteArray("\"gone.fs\"");
    // Only a regular file is read: a device is not read without end, a FIFO does not
    // block, and each says why.
    QTest::newRow("a device") << QStringList{"-n", "/dev/zero"} << 3 << QByteArray("\"/dev/zero\": it is a device, not a file");
    QTest::newRow("a FIFO") << QStringList{"-n", "pipe.fs"} << 3 << QByteArray("\"pipe.fs\": it is a FIFO (named pipe), not a file");
    QTest::newRow("a folder") << QStringList{"-n", "."} << 3 << QByteArray("\".\": it is a folder, not a file");
    QTest::newRow("a file too large") << QStringList{"-n", "huge.fs"} << 3 << QByteArray("\"huge.fs\": it is larger than 64 MB");
    QTest::newRow("no port at all") << QStringList{"main.fs"} << 2 << QByteArray("--port");
    QTest::newRow("no file") << QStringList{"-p", "/dev/null"} << 2 << QByteArray("no FILE");
    QTest::newRow("two files") << QStringList{"-n", "main.fs", "main.fs"} << 2 << QByteArray("one FILE");
    QTest::newRow("unknown type") << QStringList{"-n", "-t", "pic", "main.fs"} << 2 << QByteArray("arduino, scamp2, scamp2-ansi, esp32");
    QTest::newRow("bad timeout") << QStringList{"-n", "--timeout", "soon", "main.fs"} << 2 << QByteArray("--timeout");
    QTest::newRow("bad baud") << QStringList{"-n", "-b", "0", "main.fs"} << 2 << QByteArray("--baud");
    QTest::newRow("unknown option") << QStringList{"--fast", "main.fs"} << 2 << QByteArray("fast");
    QTest::newRow("both comment options") << QStringList{"-n", "--send-comments", "--skip-comments", "main.fs"} << 2
                                          << QByteArray("contradict");
}

void TestCommand::cannotStart()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    writeFile(dir.filePath("main.fs"), "1 drop\n");
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.fs")).constData(), 0644), 0);
    writeFile(dir.filePath("huge.fs"), "1 drop\n");
    QVERIFY(QFile(dir.filePath("huge.fs")).resize(65 * 1024 * 1024)); // sparse: no room taken
    const Run r = runUpload(args, dir.path(), 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QVERIFY2(!r.err.contains("Unknown error"), r.err.constData());
    QVERIFY(r.out.isEmpty());
}

// Root opens anything: the command runs as the user nobody.
void TestCommand::portTheUserMayNotOpen()
{
    if (geteuid() != 0) QSKIP("needs root to run the command as another user");
    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    writeFile(dir.filePath("main.fs"), "1 drop\n");
    QVERIFY(::chmod(QFile::encodeName(dir.filePath("main.fs")).constData(), 0644) == 0);
    const QString device = dir.filePath(QStringLiteral("ttyFAKE0"));
    QVERIFY(::mkfifo(QFile::encodeName(device).constData(), 0600) == 0);
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", uploader(), "-p", device, "main.fs"});
    QVERIFY(p.waitForFinished(20000));
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitCode(), 3);
    QVERIFY2(err.contains("permission denied for " + QFile::encodeName(device)), err.constData());
    QVERIFY2(err.contains("usermod -aG root"), err.constData()); // the group that owns this device
}

void TestCommand::boardGoesAway()
{
    QTemporaryDir dir;
    QByteArray file;
    for (int i = 0; i < 50; ++i) file += QByteArray::number(i) + " drop\n";
    writeFile(dir.filePath("main.fs"), file);
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--delay-ms"), QStringLiteral("100")});
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(uploader(), {"-p", board.path(), "main.fs"});
    QVERIFY(p.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(board.received().count('\r') >= 3, 10000);
    board.stop();
    // Well before the 5 s reply timeout of the line in flight.
    QVERIFY(p.waitForFinished(4000));
    QCOMPARE(p.exitCode(), 3);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains("the board on " + board.path().toLocal8Bit() + " went away"), err.constData());
    QVERIFY2(!err.contains("warning: no reply"), err.constData());
}

void TestCommand::silentBoard_data()
{
    QTest::addColumn<bool>("keepGoing");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("status");
    QTest::newRow("stops after three silent lines") << false << 3 << 1;
    QTest::newRow("--keep-going: every line") << true << 5 << 0;
}

void TestCommand::silentBoard()
{
    QFETCH(bool, keepGoing);
    QFETCH(int, warnings);
    QFETCH(int, status);
    QTemporaryDir dir;
    writeFile(dir.filePath("main.fs"), "1 drop\n2 drop\n\\ include inc.fs\n4 drop\n");
    writeFile(dir.filePath("inc.fs"), "3 drop\n");
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--silent")});
    // The include directive's line goes to the board too, and gets no answer either.
    QStringList args{"--send-comments", "--timeout", "150", "-p", board.path(), "main.fs"};
    if (keepGoing) args.prepend("--keep-going");
    const Run r = runUpload(args, dir.path(), 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.status, status);
    QCOMPARE(r.err.count("warning: no reply within 150 ms\n"), warnings);
    QVERIFY2(r.err.contains("main.fs:1: warning: no reply within 150 ms\nmain.fs:2: warning"), r.err.constData());
    if (keepGoing) {
        QVERIFY2(r.err.contains("\ninc.fs:1: warning: no reply within 150 ms\nmain.fs:4: warning"), r.err.constData());
        QCOMPARE(board.received(), QByteArray("1 drop\r2 drop\r\\ include inc.fs\r3 drop\r4 drop\r"));
    } else {
        QVERIFY2(r.err.contains("has not answered the last 3 lines"), r.err.constData());
        QCOMPARE(board.received(), QByteArray("1 drop\r2 drop\r\\ include inc.fs\r"));
    }
}

void TestCommand::ctrlCStopsAfterTheLineInFlight()
{
    QTemporaryDir dir;
    QByteArray file;
    for (int i = 0; i < 40; ++i) file += QByteArray::number(i) + " drop\n";
    writeFile(dir.filePath("main.fs"), file);
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--delay-ms"), QStringLiteral("150")});
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(uploader(), {"-p", board.path(), "main.fs"});
    QVERIFY(p.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(board.received().count('\r') >= 3, 10000);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    const QByteArray got = board.received();
    // Whole lines only, and the line in flight got its reply before the end.
    QVERIFY(got.endsWith('\r'));
    QVERIFY(got.count('\r') < 40);
    QVERIFY(file.replace('\n', '\r').startsWith(got));
    const QList<QByteArray> sent = got.split('\r');
    const QByteArray last = sent.at(sent.size() - 2);
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(out.mid(out.lastIndexOf(last)).contains(" ok<#,ram>"), out.constData());
}

// Standard error on a real pseudo-terminal: one progress line updated in place, at most ten
// times a second, cleared before the end.
void TestCommand::progressOnlyOnATerminal()
{
    QTemporaryDir dir;
    QByteArray file;
    for (int i = 0; i < 60; ++i) file += QByteArray::number(i) + " drop\n";
    writeFile(dir.filePath("main.fs"), file);
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--delay-ms"), QStringLiteral("20")});
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setStandardErrorFile(slave);
    QElapsedTimer t;
    t.start();
    p.start(uploader(), {"-q", "-p", board.path(), "main.fs"});
    QVERIFY(p.waitForStarted(5000));
    QByteArray err;
    char buf[4096];
    auto readable = [master](int ms) {
        pollfd pf{master, POLLIN, 0};
        return ::poll(&pf, 1, ms) > 0;
    };
    // Until the command has ended and its last bytes are read.
    while (p.state() != QProcess::NotRunning || readable(0)) {
        if (readable(50)) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) err.append(buf, int(n));
            else if (p.state() == QProcess::NotRunning) break; // the terminal's far end is gone
        }
        p.waitForFinished(0);
        if (t.elapsed() > 30000) break;
    }
    const double seconds = t.elapsed() / 1000.0;
    ::close(master);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(err.contains("/60 lines, level 0 main.fs, "), err.constData());
    QVERIFY2(err.contains(" lines/s, "), err.constData());
    const int updates = int(err.count(" lines/s, "));
    QVERIFY(updates >= 2);
    QVERIFY2(updates <= 10 * seconds + 2, QByteArray::number(updates).constData());
    QVERIFY2(err.endsWith("\r\x1b[K"), err.right(40).constData()); // the line is cleared at the end
}

// A line longer than the tty's buffer to a board that reads slowly: it goes out as the
// device takes it, the reply time runs from the last bytes taken, and all of it arrives.
// Port, speed and processor type as the terminal itself stores them: no option needed.
void TestCommand::defaultsFromTheTerminal_data()
{
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<QByteArray>("key"); // the processor type's key in store 2
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("FlashForth") << "arduino" << QByteArray("Arduino") << QByteArray("1 drop\r2 drop\r");
    QTest::newRow("ESP32Forth") << "esp32" << QByteArray("ESP32forth") << QByteArray("1 drop\n2 drop\n");
}

void TestCommand::defaultsFromTheTerminal()
{
    QFETCH(QString, flavour);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, sent);
    BoardSim board(flavour);
    {
        TComPort port;
        port.setAll(board.path(), QStringLiteral("38400"), QStringLiteral("8"), QStringLiteral("1"),
                    QStringLiteral("None"), QStringLiteral("None"));
        port.storeSettings(QString::fromLatin1(TComPort::kRegistryPath));
        Settings::UserKeys keys;
        for (const char *k : {"Arduino", "Scamp2", "Scamp2andANSIconsole", "ESP32forth"}) keys.writeBool("MCUtype", k, key == k);
    }
    QTemporaryDir dir;
    writeFile(dir.filePath("main.fs"), "1 drop\n2 drop\n");
    const Run r = runUpload({"main.fs"}, dir.path(), 20000);
    QVERIFY(r.finished);
    QVERIFY2(r.status == 0, r.err.constData());
    QCOMPARE(board.received(), sent);
}

void TestCommand::longLineToASlowBoard()
{
    QTemporaryDir dir;
    QByteArray line;
    while (line.size() < 1024 * 1024) line += "1 2 + drop ";
    writeFile(dir.path() + "/long.fs", "1 drop\n" + line + "\n2 drop\n");
    // 1 MB at 100 kB/s takes the board ten seconds to read, twice the reply time.
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--baud"), QStringLiteral("1000000"),
                                               QStringLiteral("--rx-buffer"), QStringLiteral("0")});
    const Run r = runUpload({"--port", board.path(), "--baud", "1000000", "long.fs"}, dir.path(), 120000);
    QVERIFY(r.finished);
    QCOMPARE(r.status, 0);
    QVERIFY2(!r.err.contains("warning"), r.err.constData());
    QVERIFY(board.waitReceived("1 drop\r" + line + "\r2 drop\r", 30000));
}


// With nothing on its command line but the file, the command takes the port, the speed and
// the processor type the window stored: the port through Serial-Setup, the type as the
// window keeps it at its end.
void TestCommand::takesTheWindowsSettings()
{
    BoardSim board(QStringLiteral("esp32"));
    QTemporaryDir dir;
    writeFile(dir.filePath("main.fs"), "1 drop\n2 drop\n");
    {
        AppFixture app;
        app.start();
        const QString path = board.path();
        TComPortSetup::setHook([path](TComPortSetup &d) {
            d.PortCombo->setEditText(path);
            d.BaudCombo->setCurrentText(QStringLiteral("115200"));
            return int(QDialog::Accepted);
        });
        Korvex->SerialSetup1->trigger();
        TComPortSetup::setHook(nullptr);
        Korvex->ESP32->trigger();
        Settings::UserKeys keys;
        for (const BoardType &t : BoardType::all())
            keys.writeBool("MCUtype", t.storeKey, Korvex->ProcessorTypeItems.at(t.index())->isChecked());
    }
    const Run r = runUpload({"main.fs"}, dir.path());
    QVERIFY(r.finished);
    QVERIFY2(r.status == 0, r.err.constData());
    // ESP32Forth's line end: the type came from the window's keys too.
    QCOMPARE(board.received(), QByteArray("1 drop\n2 drop\n"));
}

QTEST_MAIN(TestCommand)
#include "tst_command.moc"

// --check-words: a warning per word the board's list does not hold and no file of the
// upload defines, in the form editors jump to, before anything is sent.
void TestCommand::checkWords_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<bool>("sent");
    const QByteArray board = "dup drop * + .\r\n: ; cr\n";
    QTest::newRow("all known") << QStringList{"-n", "--check-words", "w.txt", "main.fs"} << board << 0 << QByteArray() << true;
    QTest::newRow("a misspelt word, sent all the same")
        << QStringList{"-n", "--check-words", "w.txt", "bad.fs"} << board << 0
        << QByteArray("bad.fs:2: warning: zork is not known to the board\n"
                      "inc2.fs:2: warning: dorp is not known to the board\n") << true;
    QTest::newRow("--strict: nothing sent")
        << QStringList{"-n", "--strict", "--check-words", "w.txt", "bad.fs"} << board << 1
        << QByteArray("bad.fs:2: warning: zork is not known to the board\n"
                      "inc2.fs:2: warning: dorp is not known to the board\n"
                      "korvex-upload: 2 words not known to the board; nothing was sent (--strict)\n") << false;
    QTest::newRow("--strict, all known") << QStringList{"-n", "--strict", "--check-words", "w.txt", "main.fs"} << board << 0
                                         << QByteArray() << true;
    QTest::newRow("case does not matter") << QStringList{"-n", "--strict", "--check-words", "w.txt", "main.fs"}
                                          << QByteArray("DUP DROP * + . : ; CR") << 0 << QByteArray() << true;
    QTest::newRow("--no-includes: their words are not defined")
        << QStringList{"-n", "--no-includes", "--check-words", "w.txt", "main.fs"} << board << 0
        << QByteArray("main.fs:3: warning: sq is not known to the board\n") << true;
    QTest::newRow("--strict alone") << QStringList{"-n", "--strict", "main.fs"} << board << 2
                                    << QByteArray("--strict needs --check-words") << false;
    QTest::newRow("word file missing") << QStringList{"-n", "--check-words", "gone.txt", "main.fs"} << board << 3
                                       << QByteArray("\"gone.txt\"") << false;
    QTest::newRow("word file empty") << QStringList{"-n", "--check-words", "w.txt", "main.fs"} << QByteArray(" \r\n") << 2
                                     << QByteArray("holds no words") << false;
}

void TestCommand::checkWords()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, words);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(bool, sent);
    QTemporaryDir dir;
    writeFile(dir.filePath("w.txt"), words);
    // sq comes from the include file, after its first use; the comment and the string
    // hold words the board does not know and are not checked.
    writeFile(dir.filePath("main.fs"), "\\ zork in a comment\r\n\\ include inc.fs\r\n3 sq . cr .\" zork\"\r\n");
    writeFile(dir.filePath("inc.fs"), ": sq dup * ;\n( dorp ) 1 drop\n");
    writeFile(dir.filePath("bad.fs"), "\\ include inc2.fs\r\n3 dup zork\r\n");
    writeFile(dir.filePath("inc2.fs"), ": sq dup * ;\ndorp\n");
    const Run r = runUpload(args, dir.path(), 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.status, status);
    if (status == 0 || status == 1)
        QCOMPARE(r.err, err);
    else
        QVERIFY2(r.err.contains(err), r.err.constData());
    QCOMPARE(!r.out.isEmpty(), sent);
}

// On a real board: --strict sends not one byte when a word is unknown, and without it the
// whole file goes after the warnings.
void TestCommand::strictSendsNothing_data()
{
    QTest::addColumn<bool>("strict");
    QTest::newRow("--strict") << true;
    QTest::newRow("warnings only") << false;
}

void TestCommand::strictSendsNothing()
{
    QFETCH(bool, strict);
    QTemporaryDir dir;
    writeFile(dir.filePath("w.txt"), "dup drop");
    writeFile(dir.filePath("main.fs"), "1 dup drop\r\n2 dorp\r\n");
    BoardSim board;
    QStringList args{"--port", board.path(), "--check-words", "w.txt", "main.fs"};
    if (strict) args.prepend("--strict");
    const Run r = runUpload(args, dir.path());
    QVERIFY(r.finished);
    QVERIFY2(r.err.startsWith("main.fs:2: warning: dorp is not known to the board\n"), r.err.constData());
    QCOMPARE(r.status, 1); // --strict, or the board's own complaint
    QTRY_COMPARE_WITH_TIMEOUT(board.received(), strict ? QByteArray() : QByteArray("1 dup drop\r2 dorp\r"), 5000);
}
