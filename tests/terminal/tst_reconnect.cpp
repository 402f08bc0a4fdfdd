// "Reconnect automatically": the simulated board unplugged and plugged in again under
// the same link (SIGUSR1, SIGUSR2), seen by the real main window on a real pty.
#include "AppFixture.h"
#include "BoardSim.h"

#include "common/SharedFlags.h"
#include "platform/DeviceWatch.h"
#include "platform/PrivateProfile.h"
#include "source/SourceWindow.h"
#include "source/UploadEngine.h"
#include "session/ComPort.h"
#include "session/PortReconnect.h"
#include "platform/SettingsStore.h"
#include "tools/LogWindow.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QList<QByteArray> paneLines() { return Korvex->paneText().split('\n'); }

int paneCount(const QByteArray &line)
{
    int n = 0;
    for (QByteArray l : paneLines())
        if (l.trimmed() == line) ++n;
    return n;
}

int logCount(const char *pattern)
{
    const QRegularExpression re(QString::fromLatin1(pattern));
    int n = 0;
    for (const QByteArray &l : LOGform->lines())
        if (re.match(QString::fromLatin1(l)).hasMatch()) ++n;
    return n;
}

QString linkPath() { return QDir::homePath() + QStringLiteral("/ttyREPLUG"); }

// What the pane says of a port: "--- port /x/ttyREPLUG lost ---" and the like.
QByteArray portNotice(const QString &port, const char *what) { return "--- port " + port.toLocal8Bit() + ' ' + what + " ---"; }

// The board behind the link and the program's windows started.
struct LinkedBoard {
    BoardSim board;
    AppFixture app;
    explicit LinkedBoard(const QStringList &extra = {}) : board(QStringLiteral("arduino"), QStringList{"--link", linkPath()} + extra)
    {
        app.start();
    }
};

// Connected to the board behind the link.
bool connectTo(const QString &port)
{
    Session->ComPort1->setPort(port);
    Korvex->Connect1->trigger();
    return Session->ComPort1->connected();
}

// The cable pulled out (or plugged in again), and the program's port closed (or open).
bool pullCable(const BoardSim &board)
{
    board.signal(SIGUSR1);
    return QTest::qWaitFor([] { return !Session->ComPort1->connected(); }, 5000);
}

bool plugCableIn(const BoardSim &board)
{
    board.signal(SIGUSR2);
    return QTest::qWaitFor([] { return Session->ComPort1->connected(); }, 5000);
}

// The board plugged in again, and every watch of its link told so: a watch of the test's
// own has seen it, so the window's would have too.
bool boardBack(BoardSim &board)
{
    DeviceWatch witness;
    QSignalSpy back(&witness, &DeviceWatch::deviceBack);
    if (!witness.start(linkPath())) return false;
    board.signal(SIGUSR2);
    if (!back.wait(5000)) return false;
    QTest::qWait(100);
    return true;
}

const char *const kReconnected = "^\\d\\d:\\d\\d:\\d\\d COM port reconnected$";
const char *const kProblem = "^\\d\\d:\\d\\d:\\d\\d Warning: Had COMport problem - may hang up program - Restart Shell$";
// A port that will be opened again when it is back: no advice to restart anything.
const char *const kLostWaiting = "^\\d\\d:\\d\\d:\\d\\d Warning: COM port \\S+ lost \\(.*\\) - it is opened again when it is back$";

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void replugReconnectsOnceAndLogsOnce();
    void checkItemOffMeansNoReconnect();
    void cancelledByTheUser_data();
    void cancelledByTheUser();
    void noticeAfterTextReceivedBefore();
    void uploadNotResumed();
    void backButNotYetUsable();
    void settingStored();
    void pseudoTerminalNumberNotWaitedFor();
};

void TestReconnect::replugReconnectsOnceAndLogsOnce()
{
    const QString link = linkPath();
    LinkedBoard rig;
    QVERIFY(Korvex->ReconnectAutomatically1->isChecked()); // on by default
    QVERIFY(connectTo(link));
    QSignalSpy opened(Session->ComPort1, &TComPort::afterOpen);
    QTRY_COMPARE(Korvex->paneText().count(" ok<#,ram> \r\n"), 2); // the answers to the connect's two CRs
    // Text without a line end on the pane's last line: the notice still gets a line of its own.
    QTest::keyClicks(Korvex->Memo1, QStringLiteral("1 2"));
    QTRY_COMPARE(Korvex->lastPaneLine(), QByteArray("1 2"));
    const QByteArray lost = portNotice(link, "lost");
    const QByteArray back = portNotice(link, "reconnected");

    for (int round = 1; round <= 2; ++round) {
        QVERIFY(pullCable(rig.board));
        QTRY_COMPARE(paneCount(lost), round);
        QVERIFY(Session->ComPortReconnect->waiting());
        QCOMPARE(Korvex->panelText(6), QStringLiteral("COM Port CLOSED"));
        if (round == 1) {
            const QList<QByteArray> lines = paneLines();
            QCOMPARE(lines.mid(lines.size() - 3), (QList<QByteArray>{"1 2\r", lost + '\r', ""}));
        }

        QVERIFY(plugCableIn(rig.board));
        QCOMPARE(Korvex->panelText(6), QStringLiteral("COM Port Open"));
        QVERIFY(!Session->ComPortReconnect->waiting());
        // The board boots again: its banner follows the notice.
        QTRY_VERIFY(Korvex->paneText().endsWith(back + "\r\nP FlashForth 5 ATmega328 05.03.2026\r\n\r\n"));
        // The line works: a round trip to the board.
        Session->ComPort1->writeStr("3 4 + .\r");
        QTRY_VERIFY(Korvex->paneText().contains("3 4 + . 7  ok<#,ram> "));
        QTest::qWait(200); // a second reopening or log line would come meanwhile
        QCOMPARE(int(opened.size()), round);
        QCOMPARE(logCount(kReconnected), round);
        QCOMPARE(logCount(kLostWaiting), round);
        QCOMPARE(logCount(kProblem), 0);
        QCOMPARE(paneCount(back), round);
    }
    QVERIFY(rig.app.asked.isEmpty());
}

void TestReconnect::checkItemOffMeansNoReconnect()
{
    LinkedBoard rig;
    Korvex->ReconnectAutomatically1->trigger();
    QVERIFY(!Korvex->ReconnectAutomatically1->isChecked());
    QVERIFY(connectTo(linkPath()));
    QVERIFY(pullCable(rig.board));
    // Lost all the same, and said so in the pane.
    QTRY_COMPARE(paneCount(portNotice(linkPath(), "lost")), 1);
    QVERIFY(!Session->ComPortReconnect->waiting());
    QVERIFY(boardBack(rig.board));
    QVERIFY(!Session->ComPort1->connected());
    QCOMPARE(logCount(kReconnected), 0);
    // The board is there: connecting by hand works.
    QVERIFY(connectTo(linkPath()));
    QVERIFY(rig.app.asked.isEmpty());
}

void TestReconnect::cancelledByTheUser_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("errorBoxes");
    QTest::newRow("Serial Disconnect") << "Disconnect1" << 0;
    // The board is not there yet: the connect fails with its box, and the wait is over too.
    QTest::newRow("Serial Connect") << "Connect1" << 1;
}

void TestReconnect::cancelledByTheUser()
{
    QFETCH(QString, action);
    QFETCH(int, errorBoxes);
    LinkedBoard rig;
    QVERIFY(connectTo(linkPath()));
    QVERIFY(pullCable(rig.board));
    QTRY_VERIFY(Session->ComPortReconnect->waiting());
    Korvex->findChild<QAction *>(action)->trigger();
    QVERIFY(!Session->ComPortReconnect->waiting());
    QCOMPARE(int(rig.app.texts(Asker::Kind::Error).size()), errorBoxes);
    QVERIFY(boardBack(rig.board));
    QVERIFY(!Session->ComPort1->connected());
    QCOMPARE(logCount(kReconnected), 0);
}

void TestReconnect::noticeAfterTextReceivedBefore()
{
    LinkedBoard rig;
    QVERIFY(connectTo(linkPath()));
    QTRY_COMPARE(Korvex->paneText().count(" ok<#,ram> \r\n"), 2);
    // The board's last words, read but not yet shown when the cable goes.
    {
        QMutexLocker lock(&Session->RxQueue.Lock);
        Session->RxQueue.Chunks.append("last words");
    }
    rig.board.signal(SIGUSR1);
    QTRY_VERIFY(Korvex->paneText().endsWith(" ok<#,ram> \r\nlast words\r\n" + portNotice(linkPath(), "lost") + "\r\n"));
}

void TestReconnect::uploadNotResumed()
{
    // The board goes while it compiles the first line and is back before that line's
    // reply would have timed out: the rest of the upload is not sent to it.
    LinkedBoard rig({"--delay-ms", "300"});
    BoardSim &board = rig.board;
    QVERIFY(connectTo(linkPath()));
    QVERIFY(board.waitReceived("\r\r"));
    QTRY_COMPARE(Korvex->paneText().count(" ok<#,ram> \r\n"), 2);
    setMemoBytes(SourceFile->Memo1, "1 drop\n2 drop\n3 drop\n");
    SourceFile->Button1->click();
    QVERIFY(board.waitReceived("\r\r1 drop\r"));
    QVERIFY(pullCable(board));
    QVERIFY(plugCableIn(board));
    if (SourceFile->Engine->isRunning()) {
        QSignalSpy ended(SourceFile->Engine, &UploadEngine::finished);
        QVERIFY(ended.wait(10000));
    }
    QTest::qWait(200);
    QCOMPARE(board.received(), QByteArray("\r\r1 drop\r"));
    QVERIFY(Session->ComPort1->connected());
    QVERIFY(!SharedFlags::UploadActive);
    QCOMPARE(logCount("^\\d\\d:\\d\\d:\\d\\d Sourcefile parsing CANCELED!$"), 1);
    QCOMPARE(logCount(kReconnected), 1);
}

void TestReconnect::backButNotYetUsable()
{
    // What comes back under the link cannot be opened at first (here a pty whose slave
    // is still locked, as a device node is before its permissions are set): said once,
    // tried again at each change, opened once it can be.
    LinkedBoard rig;
    QVERIFY(connectTo(linkPath()));
    QVERIFY(pullCable(rig.board));
    QTRY_VERIFY(Session->ComPortReconnect->waiting());
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    char name[128];
    QCOMPARE(::ptsname_r(master, name, sizeof name), 0);
    QVERIFY(QFile::link(QString::fromLocal8Bit(name), linkPath()));
    const char *const failed = "^\\d\\d:\\d\\d:\\d\\d Warning: .*ttyREPLUG is back but could not be opened again - "
                               "Unable to open com port .*";
    QTRY_COMPARE(logCount(failed), 1);
    QCOMPARE(::chmod(name, 0622), 0); // a change, and still locked: the same reason, not said again
    QTest::qWait(200);
    QCOMPARE(logCount(failed), 1);
    QVERIFY(!Session->ComPort1->connected());
    QCOMPARE(::unlockpt(master), 0);
    QCOMPARE(::chmod(name, 0620), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Session->ComPort1->connected(), 5000);
    QCOMPARE(logCount(kReconnected), 1);
    QCOMPARE(logCount(failed), 1);
    QVERIFY(rig.app.asked.isEmpty());
    Korvex->Disconnect1->trigger();
    QFile::remove(linkPath());
    ::close(master);
}

void TestReconnect::settingStored()
{
    auto stored = [] {
        return PrivateProfile::readString(Settings::userKeysFileName(), "Reconnect", "Automatically", "<none>");
    };
    AppFixture app;
    app.start();
    QVERIFY(Korvex->ReconnectAutomatically1->isCheckable());
    QVERIFY(Korvex->ReconnectAutomatically1->isChecked());
    QVERIFY(Session->ComPortReconnect->enabled());
    // Stored at once, so that "Exit" (which stores nothing) keeps it too.
    Korvex->ReconnectAutomatically1->trigger();
    QCOMPARE(stored(), QByteArray("0"));
    app.restart();
    QVERIFY(!Korvex->ReconnectAutomatically1->isChecked());
    QVERIFY(!Session->ComPortReconnect->enabled());
    Korvex->ReconnectAutomatically1->trigger();
    QCOMPARE(stored(), QByteArray("1"));
    app.restart();
    QVERIFY(Korvex->ReconnectAutomatically1->isChecked());
    QVERIFY(Session->ComPortReconnect->enabled());
}

void TestReconnect::pseudoTerminalNumberNotWaitedFor()
{
    // /dev/pts/N goes to the next program that asks for a pty: what comes back under that
    // number is not the board, so it is not waited for. The pane names the real path.
    BoardSim board;
    AppFixture app;
    app.start();
    QVERIFY(connectTo(board.path()));
    QVERIFY(pullCable(board));
    QTRY_COMPARE(paneCount(portNotice(board.path(), "lost")), 1);
    QVERIFY(!Session->ComPortReconnect->waiting());
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
