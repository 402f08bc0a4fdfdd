// The ESP32 board's own words: the SD card (a folder stands for it) and the Telnet
// server that the Wi-Fi words start, driven with the lines a host types, over a real
// pty and real loopback sockets.
#include "SimHost.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Steps = QList<QPair<QByteArray, QByteArray>>;
using Files = QList<QPair<QString, QByteArray>>;
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Files)

namespace {
const QByteArray kPrompt = " ok\r\n--> ";
const QByteArray IAC = "\xff";

// ESP32Forth echoes the line and CR LF, prints, then " ok" and its prompt.
QByteArray esp(const QByteArray& line, const QByteArray& printed = {}, const QByteArray& stack = {})
{
    return line + "\r\n" + printed + " ok\r\n" + stack + "--> ";
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The host's end of a Telnet connection: a plain loopback socket.
class Peer {
public:
    ~Peer() { close(); }
    bool connectTo(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(port));
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool send(const QByteArray& b) { return ::send(m_fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL) == b.size(); }
    // Until `end` has come (or the deadline, or the server closed).
    QByteArray readUntil(const QByteArray& end, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        QByteArray got;
        while (!got.endsWith(end) && !deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                break;
            char c;
            const ssize_t n = ::recv(m_fd, &c, 1, 0);
            if (n <= 0) {
                m_closed = n == 0;
                break;
            }
            got.append(c);
        }
        return got;
    }
    bool quiet(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
    // True when the server closes the connection within the time.
    bool closedByServer(int timeoutMs = 5000)
    {
        readUntil(QByteArray("\0never\0", 7), timeoutMs);
        return m_closed;
    }

private:
    int m_fd = -1;
    bool m_closed = false;
};

bool readBanner(SimHost& sim) { return sim.readUntil(kPrompt).startsWith("ESP32forth"); }

int readPort(const QString& readyFile)
{
    if (!waitForFileSize(readyFile, 2))
        return -1;
    bool ok = false;
    const int port = readFile(readyFile).trimmed().toInt(&ok);
    return ok ? port : -1;
}
}  // namespace

class TestEsp32 : public QObject {
    Q_OBJECT

private slots:
    void sdCard_data();
    void sdCard();
    void noCard();
    void missingCardFolderRefused();
    void telnetServer_data();
    void telnetServer();
    void oneClientAtATime();
    void resetStopsTheServer_data();
    void resetStopsTheServer();
};

void TestEsp32::sdCard_data()
{
    QTest::addColumn<Files>("before");  // in the card folder; "../x" is beside it
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Files>("after");   // "(missing)": must not be there
    const QByteArray missing = "(missing)";

    QTest::newRow("SDdir before SDbegin")
        << Files{{"A.TXT", "abc"}} << Steps{{"SDdir\n", esp("SDdir", "SD card not mounted\r\n")}}
        << Files{{"A.TXT", "abc"}};
    QTest::newRow("SDbegin, then SDdir lists the card sorted")
        << Files{{"B.TXT", ""}, {"A.TXT", "abc"}}
        << Steps{{"SDbegin\n", esp("SDbegin")}, {"SDdir\n", esp("SDdir", "A.TXT 3\r\nB.TXT 0\r\n")}}
        << Files{};
    QTest::newRow("SDreadF prints the file as it is")
        << Files{{"HELLO.TXT", "one\r\ntwo\r\n"}}
        << Steps{{"SDbegin\n", esp("SDbegin")},
                 {"z\" /HELLO.TXT\" SDreadF \n", esp("z\" /HELLO.TXT\" SDreadF ", "one\r\ntwo\r\n")},
                 {"z\" /NONE.TXT\" SDreadF \n", esp("z\" /NONE.TXT\" SDreadF ", "Cannot open /NONE.TXT\r\n")}}
        << Files{};
    // The lines a host sends to save three editor lines: the first as a string, then the
    // creating line, then one appending line each, an empty line as an empty string.
    QTest::newRow("saving three lines")
        << Files{{"SAVE.TXT", "older and longer text\r\n"}}
        << Steps{{"SDbegin\n", esp("SDbegin")},
                 {"S\" : sq dup * ;\" \n", esp("S\" : sq dup * ;\" ", {}, "1073414144 12 ")},
                 {"S>Zcrlf Z\" /SAVE.TXT\" SDwriteF DROP\n", esp("S>Zcrlf Z\" /SAVE.TXT\" SDwriteF DROP")},
                 {"S\" \" S>Zcrlf Z\" /SAVE.TXT\" SDappendF DROP\n", esp("S\" \" S>Zcrlf Z\" /SAVE.TXT\" SDappendF DROP")},
                 {"S\" 3 sq .\" S>Zcrlf Z\" /SAVE.TXT\" SDappendF DROP\n",
                  esp("S\" 3 sq .\" S>Zcrlf Z\" /SAVE.TXT\" SDappendF DROP")}}
        << Files{{"SAVE.TXT", ": sq dup * ;\r\n\r\n3 sq .\r\n"}};
    QTest::newRow("the flags: true when written, false when not mounted")
        << Files{}
        << Steps{{"S\" x\" S>Zcrlf Z\" /F.TXT\" SDwriteF\n",
                  esp("S\" x\" S>Zcrlf Z\" /F.TXT\" SDwriteF", "SD card not mounted\r\n", "0 ")},
                 {"DROP SDbegin S\" x\" S>Zcrlf Z\" /F.TXT\" SDappendF\n",
                  esp("DROP SDbegin S\" x\" S>Zcrlf Z\" /F.TXT\" SDappendF", {}, "-1 ")}}
        << Files{{"F.TXT", "x\r\n"}};
    QTest::newRow("SDdeleteF removes; a missing file says so")
        << Files{{"OLD.TXT", "x"}, {"KEEP.TXT", "y"}}
        << Steps{{"SDbegin\n", esp("SDbegin")},
                 {"z\" /OLD.TXT\" SDdeleteF\n", esp("z\" /OLD.TXT\" SDdeleteF")},
                 {"z\" /OLD.TXT\" SDdeleteF\n", esp("z\" /OLD.TXT\" SDdeleteF", "Cannot delete /OLD.TXT\r\n")}}
        << Files{{"OLD.TXT", missing}, {"KEEP.TXT", "y"}};
    QTest::newRow("a name without the slash is on the card too")
        << Files{}
        << Steps{{"SDbegin S\" a\" S>Zcrlf z\" B.TXT\" SDwriteF DROP\n", esp("SDbegin S\" a\" S>Zcrlf z\" B.TXT\" SDwriteF DROP")}}
        << Files{{"B.TXT", "a\r\n"}};
    QTest::newRow("names that would leave the card are refused")
        << Files{{"../OUTSIDE.TXT", "secret"}}
        << Steps{{"SDbegin\n", esp("SDbegin")},
                 {"z\" /../OUTSIDE.TXT\" SDreadF \n",
                  esp("z\" /../OUTSIDE.TXT\" SDreadF ", "Bad file name: /../OUTSIDE.TXT\r\n")},
                 {"S\" x\" S>Zcrlf z\" /../NEW.TXT\" SDwriteF\n",
                  esp("S\" x\" S>Zcrlf z\" /../NEW.TXT\" SDwriteF", "Bad file name: /../NEW.TXT\r\n", "0 ")},
                 {"drop z\" ..\" SDdeleteF\n", esp("drop z\" ..\" SDdeleteF", "Bad file name: ..\r\n")},
                 {"z\" /sub/X.TXT\" SDreadF \n", esp("z\" /sub/X.TXT\" SDreadF ", "Bad file name: /sub/X.TXT\r\n")},
                 {"z\" /\" SDreadF \n", esp("z\" /\" SDreadF ", "Bad file name: /\r\n")},
                 {"z\" //etc/passwd\" SDreadF \n", esp("z\" //etc/passwd\" SDreadF ", "Bad file name: //etc/passwd\r\n")}}
        << Files{{"../OUTSIDE.TXT", "secret"}, {"../NEW.TXT", missing}};
    QTest::newRow("a symbolic link on the card is not followed")
        << Files{{"../OUTSIDE.TXT", "secret"}, {"@LINK.TXT", "../OUTSIDE.TXT"}}
        << Steps{{"SDbegin\n", esp("SDbegin")},
                 {"z\" /LINK.TXT\" SDreadF \n", esp("z\" /LINK.TXT\" SDreadF ", "Cannot open /LINK.TXT\r\n")},
                 {"S\" x\" S>Zcrlf z\" /LINK.TXT\" SDappendF\n",
                  esp("S\" x\" S>Zcrlf z\" /LINK.TXT\" SDappendF", "Cannot write /LINK.TXT\r\n", "0 ")},
                 {"drop z\" /LINK.TXT\" SDdeleteF\n", esp("drop z\" /LINK.TXT\" SDdeleteF")}}
        << Files{{"../OUTSIDE.TXT", "secret"}, {"LINK.TXT", missing}};
    QTest::newRow("a reset unmounts the card")
        << Files{{"A.TXT", "abc"}}
        << Steps{{"SDbegin\n", esp("SDbegin")}, {"1 0 /\n", "1 0 /\r\nGuru Meditation"}}
        << Files{};
    QTest::newRow("strings in a definition")
        << Files{}
        << Steps{{": save SDbegin s\" made\" S>Zcrlf z\" /DEF.TXT\" SDwriteF drop ;\n",
                  esp(": save SDbegin s\" made\" S>Zcrlf z\" /DEF.TXT\" SDwriteF drop ;")},
                 {"save save\n", esp("save save")},
                 {": hi s\" hello\" type ; hi\n", esp(": hi s\" hello\" type ; hi", "hello")}}
        << Files{{"DEF.TXT", "made\r\n"}};
}

void TestEsp32::sdCard()
{
    QFETCH(Files, before);
    QFETCH(Steps, steps);
    QFETCH(Files, after);
    QTemporaryDir dir;
    const QString card = dir.filePath("card");
    QVERIFY(QDir().mkpath(card));
    for (const auto& [name, bytes] : before) {
        if (name.startsWith('@'))
            QVERIFY(QFile::link(QString::fromLatin1(bytes), card + '/' + name.mid(1)));
        else
            QVERIFY(writeFile(card + '/' + name, bytes));
    }
    SimHost sim;
    QVERIFY2(sim.start({"--flavour", "esp32", "--sdcard", card}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim));
    for (const auto& [send, expected] : steps) {
        QVERIFY(sim.send(send));
        QCOMPARE(sim.readBytes(int(expected.size())), expected);
    }
    for (const auto& [name, bytes] : after)
        QCOMPARE(readFile(card + '/' + name), bytes);
    if (QTest::currentDataTag() == QByteArray("a reset unmounts the card")) {
        QVERIFY(sim.readUntil(kPrompt).endsWith(kPrompt));  // the start banner again
        QVERIFY(sim.send("SDdir\n"));
        QCOMPARE(sim.readUntil(kPrompt), esp("SDdir", "SD card not mounted\r\n"));
    }
}

void TestEsp32::noCard()
{
    SimHost sim;
    QVERIFY2(sim.start({"--flavour", "esp32"}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim));
    QVERIFY(sim.send("SDbegin\n"));
    QCOMPARE(sim.readUntil(kPrompt), esp("SDbegin", "SD card mount failed\r\n"));
    QVERIFY(sim.send("SDdir\n"));
    QCOMPARE(sim.readUntil(kPrompt), esp("SDdir", "SD card not mounted\r\n"));
}

void TestEsp32::missingCardFolderRefused()
{
    QTemporaryDir dir;
    QProcess p;
    p.start(qEnvironmentVariable("KORVEX_BIN") + "/korvex-boardsim",
            {"--flavour", "esp32", "--sdcard", dir.filePath("nowhere")});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QVERIFY(p.readAllStandardError().contains("nowhere"));
}

void TestEsp32::telnetServer_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<bool>("negotiate");
    QTest::newRow("plain, started over the serial line") << false << false;
    QTest::newRow("negotiating, started over the serial line") << false << true;
    QTest::newRow("plain, listening from the start") << true << false;
    QTest::newRow("negotiating, listening from the start") << true << true;
}

void TestEsp32::telnetServer()
{
    QFETCH(bool, atStart);
    QFETCH(bool, negotiate);
    QTemporaryDir dir;
    const QString ready = dir.filePath("port");
    const QString ttype = dir.filePath("ttype");
    const QString record = dir.filePath("telnet.rec");
    QStringList args{"--flavour", "esp32", "--telnet-ready-file", ready, "--telnet-record", record};
    if (atStart)
        args << "--telnet-at-start";
    if (negotiate)
        args << "--telnet-negotiate" << "--telnet-ttype-file" << ttype;
    SimHost sim;
    QVERIFY2(sim.start(args), qPrintable(sim.why()));
    QVERIFY(readBanner(sim));
    if (!atStart) {
        QVERIFY(!QFile::exists(ready));
        // The host's three lines, CR ended, one right after the other.
        QVERIFY(sim.send("z\" MyNet\" z\" pass word\" login\r"));
        QVERIFY(sim.send("telnetd\r"));
        QVERIFY(sim.send("552 server\r"));
        QCOMPARE(sim.readUntil(kPrompt), esp("z\" MyNet\" z\" pass word\" login", "127.0.0.1\r\n"));
        QCOMPARE(sim.readUntil(kPrompt), esp("telnetd"));
        const QByteArray started = sim.readUntil(kPrompt);
        QVERIFY2(started.startsWith("552 server\r\nTelnet server on 127.0.0.1 port "), started.constData());
    }
    const int port = readPort(ready);
    QVERIFY(port > 0);

    Peer peer;
    QVERIFY(peer.connectTo(port));
    QByteArray sent;
    if (negotiate) {
        // It asks for the terminal type and offers to echo and suppress go-ahead.
        QCOMPARE(peer.readUntil(IAC + "\xfb\x03"), QByteArray("\xff\xfd\x18\xff\xfb\x01\xff\xfb\x03"));
        const QByteArray will = "\xff\xfb\x18";
        QVERIFY(peer.send(will));
        QCOMPARE(peer.readUntil("\xff\xf0"), QByteArray("\xff\xfa\x18\x01\xff\xf0"));
        const QByteArray is = QByteArray("\xff\xfa\x18\x00", 4) + "dumb\xff\xf0";
        QVERIFY(peer.send(is));
        QVERIFY(waitForFileSize(ttype, 5));
        QCOMPARE(readFile(ttype), QByteArray("dumb\n"));
        // Options it does not have are refused.
        QVERIFY(peer.send("\xff\xfd\x1f"));  // DO NAWS
        QCOMPARE(peer.readUntil("\xff\xfc\x1f"), QByteArray("\xff\xfc\x1f"));
        sent = will + is + "\xff\xfd\x1f";
    } else {
        QVERIFY2(peer.quiet(200), "a plain server says nothing first");
    }
    // The dialogue: what is typed over Telnet is echoed and answered there, and the
    // serial host sees it too.
    QVERIFY(peer.send("1 2 + .\r\n"));
    sent += "1 2 + .\r\n";
    QCOMPARE(peer.readUntil(kPrompt), esp("1 2 + .", "3 "));
    QCOMPARE(sim.readUntil(kPrompt), esp("1 2 + .", "3 "));
    // And what the serial host types shows over Telnet.
    QVERIFY(sim.send("4 5 * .\r"));
    QCOMPARE(peer.readUntil(kPrompt), esp("4 5 * .", "20 "));
    QCOMPARE(sim.readUntil(kPrompt), esp("4 5 * .", "20 "));
    // A byte 255: doubled on a negotiating connection both ways, raw on a plain one.
    const QByteArray ff = negotiate ? "\xff\xff" : "\xff";
    QVERIFY(peer.send(ff + "\r\n"));
    sent += ff + "\r\n";
    QCOMPARE(peer.readUntil(kPrompt), ff + "\r\n\r\nERROR: " + ff + " NOT FOUND!\r\n ERROR \r\n" + kPrompt);
    QCOMPARE(sim.readUntil(kPrompt), "\xff\r\n\r\nERROR: \xff NOT FOUND!\r\n ERROR \r\n" + kPrompt);
    QVERIFY(waitForFileSize(record, sent.size()));
    QCOMPARE(readFile(record), sent);

    // The client leaves; the next one is served.
    peer.close();
    Peer next;
    QVERIFY(next.connectTo(port));
    if (negotiate)
        QCOMPARE(next.readUntil(IAC + "\xfb\x03"), QByteArray("\xff\xfd\x18\xff\xfb\x01\xff\xfb\x03"));
    QVERIFY(next.send("7 .\r\n"));
    QCOMPARE(next.readUntil(kPrompt), esp("7 .", "7 "));
}

void TestEsp32::oneClientAtATime()
{
    QTemporaryDir dir;
    const QString ready = dir.filePath("port");
    SimHost sim;
    QVERIFY2(sim.start({"--flavour", "esp32", "--telnet-at-start", "--telnet-ready-file", ready}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim));
    const int port = readPort(ready);
    Peer first, second;
    QVERIFY(first.connectTo(port));
    QVERIFY(first.send("1 .\r\n"));
    QCOMPARE(first.readUntil(kPrompt), esp("1 .", "1 "));
    // The second waits in the queue: connected, but nobody reads it yet.
    QVERIFY(second.connectTo(port));
    QVERIFY(second.send("2 .\r\n"));
    QVERIFY(second.quiet(300));
    first.close();
    QCOMPARE(second.readUntil(kPrompt), esp("2 .", "2 "));
}

void TestEsp32::resetStopsTheServer_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("started by server: gone after the reset") << false;
    QTest::newRow("part of the start: back after the reset") << true;
}

void TestEsp32::resetStopsTheServer()
{
    QFETCH(bool, atStart);
    QTemporaryDir dir;
    const QString ready = dir.filePath("port");
    QStringList args{"--flavour", "esp32", "--telnet-ready-file", ready};
    if (atStart)
        args << "--telnet-at-start";
    SimHost sim;
    QVERIFY2(sim.start(args), qPrintable(sim.why()));
    QVERIFY(readBanner(sim));
    if (!atStart) {
        QVERIFY(sim.send("telnetd 552 server\n"));
        QVERIFY(sim.readUntil(kPrompt).contains("Telnet server on 127.0.0.1 port "));
    }
    const int port = readPort(ready);
    Peer peer;
    QVERIFY(peer.connectTo(port));
    QVERIFY(sim.send("1 0 /\n"));  // the chip resets
    const QByteArray reboot = sim.readUntil(kPrompt);  // the panic, then the start banner
    QVERIFY2(reboot.contains("Rebooting...\r\nESP32forth") && reboot.endsWith(kPrompt), reboot.constData());
    QVERIFY2(peer.closedByServer(), "the client is dropped with the network");
    Peer again;
    QCOMPARE(again.connectTo(port), atStart);
    if (atStart) {
        QVERIFY(again.send("3 .\r\n"));
        QCOMPARE(again.readUntil(kPrompt), esp("3 .", "3 "));
    }
}

QTEST_GUILESS_MAIN(TestEsp32)
#include "tst_esp32.moc"
