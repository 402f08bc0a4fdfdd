// The session log: its line format, and the window's log of a real port, of a flood, and
// of a program killed in the middle of one.
#include "AppFixture.h"
#include "BoardSim.h"

#include "platform/WholeFile.h"
#include "session/ComPort.h"
#include "session/SessionLog.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>

#include <csignal>
#include <cstdio>

namespace {
using Dir = SessionLogFormat::Direction;
struct Piece {
    Dir dir;
    QByteArray bytes;
};
using Pieces = QList<Piece>;

QByteArray formatted(bool stamps, const Pieces &pieces)
{
    SessionLogFormat f(stamps);
    QByteArray out;
    for (const Piece &p : pieces) out += f.take(p.dir, p.bytes, "T");
    return out;
}

bool paneHasFloodEnd()
{
    QTextBlock b = Korvex->Memo1->document()->lastBlock();
    for (int i = 0; i < 4 && b.isValid(); ++i, b = b.previous())
        if (b.text().startsWith(QLatin1String("FLOOD-END"))) return true;
    return false;
}

void startLog(AppFixture &app, const QString &file)
{
    Asker::Answer chosen;
    chosen.text = file;
    app.answers.push_back(chosen);
    Korvex->LogSession1->trigger();
}
}
Q_DECLARE_METATYPE(Pieces)

class TestSessionLog : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void format_data();
    void format();
    void secretNeverReachesTheFile();
    void logsWhatPassedThePort();
    void floodHoldsEveryByte();
    void survivesAKill();
};

void TestSessionLog::format_data()
{
    QTest::addColumn<bool>("stamps");
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<QByteArray>("file");
    const Dir R = Dir::Received, S = Dir::Sent;
    QTest::newRow("no stamps: bytes as they went") << false << Pieces{{S, "1 2 + .\r"}, {R, "1 2 + . 3  ok<#,ram> \r\n"}}
                                                  << QByteArray("1 2 + .\r1 2 + . 3  ok<#,ram> \r\n");
    QTest::newRow("stamped lines, one direction each")
        << true << Pieces{{S, "1 2 + .\r"}, {R, "1 2 + . 3  ok<#,ram> \r\n"}}
        << QByteArray("T > 1 2 + .\r\nT < 1 2 + . 3  ok<#,ram> \r\n");
    QTest::newRow("CR LF cut between chunks stays one line end")
        << true << Pieces{{R, "a\r"}, {R, "\nb\r\n"}} << QByteArray("T < a\r\nT < b\r\n");
    QTest::newRow("LF ends, CR alone ends") << true << Pieces{{R, "a\nb\rc"}} << QByteArray("T < a\nT < b\r\nT < c");
    QTest::newRow("the other side cuts in") << true << Pieces{{R, "wor"}, {S, "x"}, {R, "ds\r\n"}}
                                            << QByteArray("T < wor\nT > x\nT < ds\r\n");
    QTest::newRow("ESP32: LF lines and the prompt")
        << true << Pieces{{S, "words\n"}, {R, "words\r\nFORTH\r\n ok\r\n--> "}}
        << QByteArray("T > words\nT < words\r\nT < FORTH\r\nT <  ok\r\nT < --> ");
    QTest::newRow("nothing") << true << Pieces{{R, ""}} << QByteArray();
}

void TestSessionLog::format()
{
    QFETCH(bool, stamps);
    QFETCH(Pieces, pieces);
    QTEST(formatted(stamps, pieces), "file");
}

// The Wi-Fi password the board set-up sends in clear is masked in both directions, also
// when the board's echo brings it back cut into pieces; what only began like it is kept.
void TestSessionLog::secretNeverReachesTheFile()
{
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("secret.log"));
    QFile::remove(file);
    SessionLog log;
    QVERIFY(log.start(file, false).isEmpty());
    log.setSecret("hunter22");
    QVERIFY(log.record(Dir::Sent, "z\" net\" z\" hunter22\" login\r").isEmpty());
    for (const char *piece : {"z\" net\" z\" hu", "nt", "er22\" login\r\n", "hunt", "ing\r\n", "hunter"})
        QVERIFY(log.record(Dir::Received, piece).isEmpty());
    log.stop();
    QCOMPARE(readWholeFile(file), QByteArray("z\" net\" z\" ********\" login\rz\" net\" z\" ********\" login\r\nhunting\r\nhunter"));
}

void TestSessionLog::logsWhatPassedThePort()
{
    BoardSim board;
    AppFixture app;
    app.start();
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("session.log"));
    writeWholeFile(file, "earlier\n"); // a log is appended to
    startLog(app, file);
    QVERIFY(Korvex->SessionLogPanel->isVisible());
    QCOMPARE(Korvex->SessionLogPanel->text(), QStringLiteral("Session log: session.log"));
    QVERIFY(Korvex->StopSessionLog1->isEnabled());
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    const QByteArray banner = "P FlashForth 5 ATmega328 05.03.2026\r\n\r\n"; // waiting in the port since power-on
    const QByteArray expected = "earlier\n\r\r" + banner + "  ok<#,ram> \r\n  ok<#,ram> \r\n";
    QTRY_COMPARE(readWholeFile(file), expected);
    Korvex->StopSessionLog1->trigger();
    QVERIFY(!Korvex->SessionLogPanel->isVisible());
    Session->ComPort1->writeStr("\r");
    QVERIFY(board.waitReceived("\r\r\r"));
    QTest::qWait(100);
    QCOMPARE(readWholeFile(file), expected); // nothing after the stop
    const QList<QByteArray> lines = LOGform->lines();
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines[lines.size() - 1].endsWith(" Session log stopped: " + QFile::encodeName(file)));

    // A file that cannot be opened: the standard error box names it, nothing is shown active.
    startLog(app, QStringLiteral("/nonexistent/folder/s.log"));
    QVERIFY(!Korvex->SessionLogPanel->isVisible());
    QVERIFY(app.texts(Asker::Kind::Error).last().contains(QStringLiteral("/nonexistent/folder/s.log")));
}

void TestSessionLog::floodHoldsEveryByte()
{
    const int flood = 3000000;
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--flood"), QString::number(flood)});
    AppFixture app;
    app.start();
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("flood.log"));
    startLog(app, file);
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(paneHasFloodEnd(), 60000);
    // The connect's two CRs, the power-on banner, the first CR's echo (a blank), the
    // flood, its end marker, then the two replies.
    const QByteArray banner = "P FlashForth 5 ATmega328 05.03.2026\r\n\r\n";
    const QByteArray end = "FLOOD-END\r\n ok<#,ram> \r\n  ok<#,ram> \r\n";
    QTRY_VERIFY2(readWholeFile(file).endsWith(end), readWholeFile(file).right(60).constData());
    const QByteArray log = readWholeFile(file);
    const QByteArray head = "\r\r" + banner + ' ';
    QVERIFY(log.startsWith(head));
    QCOMPARE(log.size(), head.size() + flood + end.size());
    QCOMPARE(log.indexOf("FLOOD-END"), head.size() + flood);
}

// The log is written as the bytes come: a program killed mid-flood leaves every byte it
// had received in the file.
void TestSessionLog::survivesAKill()
{
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--flood"), QStringLiteral("50000000")});
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("killed.log"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), file, board.path()});
    QVERIFY(child.waitForStarted());
    qint64 reported = 0;
    QVERIFY(QTest::qWaitFor([&] {
        while (child.canReadLine()) reported = child.readLine().trimmed().toLongLong();
        return reported >= 1000000;
    }, 60000));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));
    while (child.canReadLine()) reported = qMax(reported, child.readLine().trimmed().toLongLong());
    const QByteArray log = readWholeFile(file);
    QVERIFY2(log.size() >= 2 + reported, qPrintable(QStringLiteral("%1 bytes in the log, %2 received").arg(log.size()).arg(reported)));
    QVERIFY(log.startsWith("\r\r"));
}

// The killed program: logs a flood and reports how much it has received, after the log
// had it.
static int child(int argc, char **argv)
{
    QApplication app(argc, argv);
    AppFixture fixture;
    fixture.start();
    Asker::Answer chosen;
    chosen.text = QString::fromLocal8Bit(argv[2]);
    fixture.answers.push_back(chosen);
    Korvex->LogSession1->trigger();
    qint64 received = 0;
    QObject::connect(Session->ComPort1, &TComPort::bytesReceived, [&](const QByteArray &b) {
        received += b.size();
        printf("%lld\n", static_cast<long long>(received));
        fflush(stdout);
    });
    Session->ComPort1->setPort(QString::fromLocal8Bit(argv[3]));
    Korvex->Connect1->trigger();
    return app.exec();
}

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0) return child(argc, argv);
    QApplication app(argc, argv);
    TestSessionLog t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_sessionlog.moc"
