// The simulator's options and its life on the pty: recording, compile delay, a hung
// board, injected complaints, the output flood, split escape sequences, the symlink,
// the port closed and opened again, the hang-up the host sees when it ends, and the
// board unplugged and plugged in again.
#include "SimHost.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray kAvrBanner = "P FlashForth 5 ATmega328 05.03.2026\r\n\r\n";
const QByteArray kFfOk = " ok<#,ram> \r\n";
const QByteArray kEspPrompt = " ok\r\n--> ";

bool readBanner(SimHost& sim, const QString& flavour)
{
    if (flavour == "esp32")
        return sim.readUntil(kEspPrompt).startsWith("ESP32forth");
    if (flavour == "scamp2")
        return sim.readUntil("\r\n\r\n").startsWith("P FlashForth 5 ");
    if (flavour == "mecrisp")
        return sim.readUntil("\n").startsWith("Mecrisp-Stellaris ");
    return sim.readBytes(kAvrBanner.size()) == kAvrBanner;
}

QString home() { return QDir::homePath(); }
}  // namespace

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void recordAppendsEveryByte();
    void delayHoldsTheReply_data();
    void delayHoldsTheReply();
    void silentBoard();
    void complainAt_data();
    void complainAt();
    void flood();
    void splitEscape();
    void linkAndHangUp_data();
    void linkAndHangUp();
    void portClosedAndOpenedAgain();
    void unplugAndReplug();
    void bannerOnConnect();
    void exclusiveModeEndsWithTheHost();
    void exitWithParent();
    void badOptionsRefused_data();
    void badOptionsRefused();
};

void TestOptions::recordAppendsEveryByte()
{
    const QString record = home() + "/board.rec";
    {
        QFile f(record);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier\n");
    }
    SimHost sim;
    QVERIFY2(sim.start({"--record", record}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, "arduino"));
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QByteArray sent = all + "\r\n" + all;
    QVERIFY(sim.send(sent));
    QVERIFY(waitForFileSize(record, 8 + sent.size()));
    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), "earlier\n" + sent);
}

void TestOptions::delayHoldsTheReply_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("send");
    QTest::addColumn<QByteArray>("echo");  // comes at once
    QTest::addColumn<QByteArray>("rest");  // not before minMs after the send
    QTest::addColumn<int>("minMs");
    // The second line waits in the receive buffer: its echo follows the first reply.
    QTest::newRow("arduino, two lines") << QStringList{"--delay-ms", "300"} << QByteArray("1 .\r2 .\r")
                                        << QByteArray("1 . ")
                                        << QByteArray("1 " + kFfOk + "2 . 2 " + kFfOk) << 600;
    QTest::newRow("esp32: the echo's CR LF comes before the delay")
        << QStringList{"--flavour", "esp32", "--delay-ms", "300"} << QByteArray("1 .\n")
        << QByteArray("1 .\r\n") << QByteArray("1 " + kEspPrompt) << 300;
    QTest::newRow("esp32 program waiting with ms")
        << QStringList{"--flavour", "esp32"} << QByteArray("300 ms 3 4 + .\n")
        << QByteArray("300 ms 3 4 + .\r\n") << QByteArray("7 " + kEspPrompt) << 300;
}

void TestOptions::delayHoldsTheReply()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, send);
    QFETCH(QByteArray, echo);
    QFETCH(QByteArray, rest);
    QFETCH(int, minMs);
    SimHost sim;
    QVERIFY2(sim.start(args), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, args.contains("esp32") ? "esp32" : "arduino"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(sim.send(send));
    QCOMPARE(sim.readBytes(echo.size()), echo);
    QCOMPARE(sim.readBytes(rest.size()), rest);
    // A lower bound only, and a loose one.
    QVERIFY2(clock.elapsed() >= minMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
}

void TestOptions::silentBoard()
{
    const QString record = home() + "/silent.rec";
    SimHost sim;
    QVERIFY2(sim.start({"--silent", "--record", record}), qPrintable(sim.why()));
    const QByteArray line = "1 2 + .\r";
    QVERIFY(sim.send(line));
    QVERIFY(waitForFileSize(record, line.size()));  // it did read the line...
    QVERIFY2(sim.quiet(300), "a silent board sends nothing, not even its banner");  // ...and said nothing
    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), line);
}

void TestOptions::complainAt_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QList<QByteArray>>("replies");
    const QByteArray defined = "  ALREADY DEFINED\r\n";
    // Lines 2 and 4 (the empty line 3 counts); the complained line is not interpreted.
    QTest::newRow("arduino, comma list")
        << QStringList{"--complain-at", "2,4"}
        << QList<QByteArray>{"1 .\r\n", ": sq dup * ;\r\n", "\r", "3 .\r", "5 .\r", "sq\r"}
        << QList<QByteArray>{"1 . 1 " + kFfOk, ": sq dup * ;" + defined, " " + kFfOk, "3 ." + defined,
                             "5 . 5 " + kFfOk, "sq sq ?\x15\r\n"};
    QTest::newRow("arduino, repeated option")
        << QStringList{"--complain-at", "1", "--complain-at", "3"}
        << QList<QByteArray>{"1\r", "2\r", "3\r"}
        << QList<QByteArray>{"1" + defined, "2 " + kFfOk, "3" + defined};
    QTest::newRow("esp32")
        << QStringList{"--flavour", "esp32", "--complain-at", "2"}
        << QList<QByteArray>{"1 .\n", "2 .\n", "3 .\n"}
        << QList<QByteArray>{"1 .\r\n1 " + kEspPrompt,
                             "2 .\r\n\r\nERROR: 2 NOT FOUND!\r\n ERROR \r\n" + kEspPrompt,
                             "3 .\r\n3 " + kEspPrompt};
    QTest::newRow("mecrisp")
        << QStringList{"--flavour", "mecrisp", "--complain-at", "2"}
        << QList<QByteArray>{"1 .\r", "2 .\r", "3 .\r"}
        << QList<QByteArray>{"1 . 1  ok.\n", "2 . 2 not found.\n", "3 . 3  ok.\n"};
}

void TestOptions::complainAt()
{
    QFETCH(QStringList, args);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QList<QByteArray>, replies);
    SimHost sim;
    QVERIFY2(sim.start(args), qPrintable(sim.why()));
    const int flavour = int(args.indexOf("--flavour"));
    QVERIFY(readBanner(sim, flavour < 0 ? QString("arduino") : args[flavour + 1]));
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY(sim.send(lines[i]));
        QCOMPARE(sim.readBytes(replies[i].size()), replies[i]);
    }
}

void TestOptions::flood()
{
    const qint64 bytes = 200001;  // more than a pty holds, and not whole lines
    SimHost sim;
    QVERIFY2(sim.start({"--flood", QString::number(bytes)}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, "arduino"));
    QVERIFY(sim.send("\r"));
    QCOMPARE(sim.readBytes(1), QByteArray(" "));  // the echo of the CR comes first
    const QByteArray end = "FLOOD-END\r\n";
    const QByteArray got = sim.readBytes(int(bytes) + end.size(), 20000);
    QCOMPARE(got.size(), bytes + end.size());
    QVERIFY(got.endsWith(end));
    const QByteArray text = got.left(bytes);
    QVERIFY(text.endsWith("\r\n"));
    for (const QByteArray& l : text.chopped(2).split('\n')) {
        const QByteArray line = l.endsWith('\r') ? l.chopped(1) : l;
        QVERIFY2(line.size() <= 72, line.constData());
        for (char c : line)
            QVERIFY2(c >= ' ' && c <= '~', line.constData());
    }
    // Then the line's own reply, and no flood again.
    QCOMPARE(sim.readBytes(kFfOk.size()), kFfOk);
    QVERIFY(sim.send("\r"));
    QCOMPARE(sim.readBytes(kFfOk.size() + 1), " " + kFfOk);
}

void TestOptions::splitEscape()
{
    SimHost sim;
    QVERIFY2(sim.start({"--flavour", "scamp2", "--split-escape"}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, "scamp2"));
    QVERIFY(sim.send("page\r"));
    const QByteArray expected = "page \x1b[2J\x1b[H" + kFfOk;
    QByteArray got;
    QList<qsizetype> boundaries;
    while (got.size() < expected.size()) {
        const QByteArray chunk = sim.readChunk();
        if (chunk.isEmpty())
            break;
        got += chunk;
        boundaries << got.size();
    }
    QCOMPARE(got, expected);
    // One read ended right after the first "ESC[": the host got the sequence in two pieces.
    QVERIFY(boundaries.contains(expected.indexOf("\x1b[") + 2));
}

void TestOptions::linkAndHangUp_data()
{
    QTest::addColumn<int>("stopSignal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestOptions::linkAndHangUp()
{
    QFETCH(int, stopSignal);
    QVERIFY(QDir(home()).mkpath("dev"));
    const QString link = home() + "/dev/ttyFORTH";
    QFile::remove(link);
    QVERIFY(QFile::link("/nonexistent/ttyOLD", link));  // an old link is replaced
    SimHost sim;
    QVERIFY2(sim.start({"--link", link}, false), qPrintable(sim.why()));
    QCOMPARE(QFile::symLinkTarget(link), sim.path());
    QVERIFY2(sim.openPort(link), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, "arduino"));
    const QByteArray reply = "1 . 1 " + kFfOk;
    QVERIFY(sim.send("1 .\r"));
    QCOMPARE(sim.readBytes(reply.size()), reply);

    QCOMPARE(sim.stop(stopSignal), 0);
    struct stat st;
    QVERIFY2(::lstat(QFile::encodeName(link).constData(), &st) != 0, "symlink removed");
    // The cable is out: the host's end reports a hang-up and reads nothing more.
    pollfd p{sim.fd(), POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 5000), 1);
    QVERIFY(p.revents & (POLLHUP | POLLERR));
    char c;
    QVERIFY(::read(sim.fd(), &c, 1) <= 0);
}

void TestOptions::portClosedAndOpenedAgain()
{
    SimHost sim;
    QVERIFY2(sim.start({}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, "arduino"));
    const QByteArray defined = ": sq dup * ; " + kFfOk;
    QVERIFY(sim.send(": sq dup * ;\r"));
    QCOMPARE(sim.readBytes(defined.size()), defined);
    sim.closePort();
    // The board did not notice: same session, same definitions.
    QVERIFY2(sim.openPort(), qPrintable(sim.why()));
    const QByteArray used = "3 sq . 9 " + kFfOk;
    QVERIFY(sim.send("3 sq .\r"));
    QCOMPARE(sim.readBytes(used.size()), used);
}

namespace {
// The next line the simulator prints on standard output (the path after a replug).
QString nextPrintedPath(QProcess& proc)
{
    while (!proc.canReadLine())
        if (!proc.waitForReadyRead(5000))
            return {};
    return QString::fromLocal8Bit(proc.readLine()).trimmed();
}

bool hungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1 && (p.revents & (POLLHUP | POLLERR));
}

bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
}  // namespace

void TestOptions::unplugAndReplug()
{
    QVERIFY(QDir(home()).mkpath("dev"));
    const QString link = home() + "/dev/ttyREPLUG";
    const QString ready = home() + "/replug.ready";
    SimHost sim;
    QVERIFY2(sim.start({"--link", link, "--ready-file", ready}, false), qPrintable(sim.why()));
    QVERIFY2(sim.openPort(link), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, "arduino"));
    const QByteArray defined = ": sq dup * ; " + kFfOk;
    QVERIFY(sim.send(": sq dup * ;\r"));
    QCOMPARE(sim.readBytes(defined.size()), defined);
    const auto pid = pid_t(sim.process().processId());

    // Plugging in a board that is plugged in does nothing: same port, nothing printed.
    QCOMPARE(::kill(pid, SIGUSR2), 0);
    const QByteArray reply = "1 . 1 " + kFfOk;
    QVERIFY(sim.send("1 .\r"));
    QCOMPARE(sim.readBytes(reply.size()), reply);
    QVERIFY(!sim.process().canReadLine());

    QString oldPath = sim.path();
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(::kill(pid, SIGUSR1), 0);
        // The cable is out: the host's port hangs up, the link and the device file are gone.
        QVERIFY(hungUp(sim.fd()));
        QVERIFY2(!exists(link), "link removed");
        QVERIFY2(!exists(oldPath), qPrintable(oldPath + " still there"));
        QCOMPARE(::kill(pid, SIGUSR1), 0); // unplugged twice: nothing more happens
        sim.closePort();

        QCOMPARE(::kill(pid, SIGUSR2), 0);
        const QString path = nextPrintedPath(sim.process());
        QVERIFY2(path.startsWith("/dev/"), qPrintable(path));
        QCOMPARE(QFile::symLinkTarget(link), path);
        QFile readyFile(ready);
        QVERIFY(readyFile.open(QIODevice::ReadOnly));
        QCOMPARE(readyFile.readAll(), (path + "\n").toLocal8Bit());
        QVERIFY2(sim.openPort(link), qPrintable(sim.why()));
        // It boots again: the banner, and FlashForth's definitions kept in flash.
        QVERIFY(readBanner(sim, "arduino"));
        const QByteArray used = "3 sq . 9 " + kFfOk;
        QVERIFY(sim.send("3 sq .\r"));
        QCOMPARE(sim.readBytes(used.size()), used);
        oldPath = path;
    }
    // Ended while plugged in after a replug: the link goes as at any end.
    QCOMPARE(sim.stop(SIGTERM), 0);
    QVERIFY(!exists(link));
}

void TestOptions::bannerOnConnect()
{
    SimHost sim;
    QVERIFY2(sim.start({"--banner-on-connect"}), qPrintable(sim.why()));
    const QByteArray reply = "1 . 1 " + kFfOk;
    for (int session = 0; session < 2; ++session) {
        // Each open resets the board (as DTR does on a USB adapter): the banner again.
        QCOMPARE(sim.readBytes(kAvrBanner.size()), kAvrBanner);
        QVERIFY(sim.send("1 .\r"));
        QCOMPARE(sim.readBytes(reply.size()), reply);
        sim.closePort();
        QVERIFY2(sim.openPort(), qPrintable(sim.why()));
    }
}

void TestOptions::exclusiveModeEndsWithTheHost()
{
    // Serial libraries lock the port with TIOCEXCL. A host that dies without unlocking
    // must not leave the port refused to the next one (root ignores the lock: the next
    // host has to be another user).
    if (::geteuid() != 0)
        QSKIP("needs root to open the port as another user");
    SimHost sim;
    QVERIFY2(sim.start({}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, "arduino"));
    QCOMPARE(::chmod(QFile::encodeName(sim.path()).constData(), 0666), 0);
    QCOMPARE(::ioctl(sim.fd(), TIOCEXCL), 0);
    sim.closePort();
    // One round trip: the board has seen the close by the time it answers.
    QVERIFY2(sim.openPort(), qPrintable(sim.why()));
    const QByteArray reply = "1 . 1 " + kFfOk;
    QVERIFY(sim.send("1 .\r"));
    QCOMPARE(sim.readBytes(reply.size()), reply);
    sim.closePort();
    QProcess other;
    other.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/sh", "-c",
                            "exec 3<>\"$0\"", sim.path()});
    QVERIFY(other.waitForFinished(5000));
    QCOMPARE(other.exitCode(), 0);
}

void TestOptions::exitWithParent()
{
    // The simulator's parent is a shell that dies without a word: the board must go too.
    QProcess shell;
    shell.start("/bin/sh", {"-c", "\"$0\" --exit-with-parent & wait",
                            qEnvironmentVariable("KORVEX_BIN") + "/korvex-boardsim"});
    QVERIFY(shell.waitForStarted(5000));
    while (!shell.canReadLine())
        QVERIFY(shell.waitForReadyRead(5000));
    SimHost host;
    QVERIFY2(host.openPort(QString::fromLocal8Bit(shell.readLine()).trimmed()), qPrintable(host.why()));
    QVERIFY(readBanner(host, "arduino"));
    shell.kill();
    QVERIFY(shell.waitForFinished(5000));
    pollfd p{host.fd(), POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 5000), 1);
    QVERIFY(p.revents & (POLLHUP | POLLERR));
}

void TestOptions::badOptionsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown flavour") << QStringList{"--flavour", "z80"};
    QTest::newRow("line 0") << QStringList{"--complain-at", "0"};
    QTest::newRow("not a number") << QStringList{"--delay-ms", "soon"};
    QTest::newRow("unknown option") << QStringList{"--parity", "even"};
    QTest::newRow("baud too low") << QStringList{"--baud", "0"};
    QTest::newRow("baud not a number") << QStringList{"--baud", "fast"};
    QTest::newRow("negative buffer") << QStringList{"--rx-buffer", "-1"};
    QTest::newRow("SD card on a FlashForth board") << QStringList{"--sdcard", "/tmp"};
    QTest::newRow("Telnet on a FlashForth board") << QStringList{"--flavour", "scamp2", "--telnet-at-start"};
    QTest::newRow("port out of range") << QStringList{"--flavour", "esp32", "--telnet-port", "65536"};
}

void TestOptions::badOptionsRefused()
{
    QFETCH(QStringList, args);
    QProcess p;
    p.start(qEnvironmentVariable("KORVEX_BIN") + "/korvex-boardsim", args);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardOutput().isEmpty());  // no path: nobody may open a port
}

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
