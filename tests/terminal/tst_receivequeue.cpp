// The queue between the port and the pane under a flood at the pseudo-terminal's full
// speed while the display cannot keep up: it stays bounded (reading pauses, the kernel
// holds the rest) and nothing is lost: the pane and the session log get every byte in order.
#include "AppFixture.h"
#include "BoardSim.h"

#include "platform/WholeFile.h"
#include "session/BoardSession.h"
#include "session/ComPort.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

namespace {
// The flood's text as the simulated board makes it: numbered 70-character lines and CR LF,
// the last line shorter, then the end marker.
QByteArray floodText(qint64 bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out;
    out.reserve(bytes + 16);
    for (qint64 n = 0; out.size() < bytes; ++n) {
        QByteArray line = "flood " + QByteArray::number(n).rightJustified(9, '0') + ' ';
        for (int i = 0; line.size() < 70; ++i) line += alphabet[(n + i) % 62];
        line += "\r\n";
        const qint64 left = bytes - out.size();
        if (left < line.size()) line = left >= 2 ? line.left(left - 2) + "\r\n" : QByteArray("\n");
        out += line;
    }
    return out + "FLOOD-END\r\n";
}

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// Lone CRs are what the host sent (the connect's line ends): the board's lines end CR LF.
QByteArray withoutLoneCrs(const QByteArray &log)
{
    QByteArray out;
    out.reserve(log.size());
    for (int i = 0; i < log.size(); ++i)
        if (log[i] != '\r' || (i + 1 < log.size() && log[i + 1] == '\n')) out += log[i];
    return out;
}
}

class TestReceiveQueue : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void floodWhileTheDisplayIsHeld();
};

// A box opened while the pane shows text (as the compile question is) keeps the event loop
// running, and so the port's reads, while the display waits: the case where a queue without
// bound grows with everything the board sends.
void TestReceiveQueue::floodWhileTheDisplayIsHeld()
{
    const qint64 floodBytes = 48 * 1024 * 1024;
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--flood"), QString::number(floodBytes), QStringLiteral("--rx-buffer"), QStringLiteral("0")});
    AppFixture app;
    app.start();
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("session.log"));
    QCOMPARE(Session->sessionLog().start(logFile, false), QString());

    QByteArray received, shown;
    qint64 maxQueued = 0;
    connect(Session, &BoardSession::received, this, [&](const QByteArray &chunk) {
        received += chunk;
        maxQueued = qMax(maxQueued, Session->RxQueue.Bytes + chunk.size());
    });
    bool held = false;
    qint64 residentGrowth = 0, receivedWhileHeld = 0;
    connect(Session, &BoardSession::paneText, this, [&](const QByteArray &text) {
        shown += text;
        if (held || !text.contains("flood ")) return;
        held = true;
        // The box: its own event loop for a while, as a modal dialog runs it.
        const qint64 before = residentBytes();
        const qint64 receivedBefore = received.size();
        QEventLoop box;
        QTimer::singleShot(2500, &box, &QEventLoop::quit);
        box.exec();
        residentGrowth = residentBytes() - before;
        receivedWhileHeld = received.size() - receivedBefore;
    });

    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(Session->ComPort1->connected());
    QTRY_VERIFY_WITH_TIMEOUT(held && shown.contains("FLOOD-END\r\n"), 120000);

    // Bounded: the queue, and what the process holds besides (the port's own buffer).
    QVERIFY2(maxQueued <= 2 * BoardSession::kMaxQueuedBytes, QByteArray::number(maxQueued));
    QVERIFY2(receivedWhileHeld <= 3 * BoardSession::kMaxQueuedBytes, QByteArray::number(receivedWhileHeld));
    // The allocator's own slack varies with the machine's load (24 MB seen on a busy one);
    // without the bounds the process grew by about 95 MB in the same time.
    QVERIFY2(residentGrowth < 48 * 1024 * 1024, QByteArray::number(residentGrowth));

    // Nothing lost, nothing out of order: the port, the pane's text and the session log.
    const QByteArray flood = floodText(floodBytes);
    const qsizetype at = received.indexOf("flood 000000000 ");
    QVERIFY(at >= 0);
    QVERIFY(received.mid(at, flood.size()) == flood);
    QVERIFY(shown == received.left(shown.size()));
    QVERIFY(shown.contains(flood));
    QTRY_VERIFY(withoutLoneCrs(readWholeFile(logFile)).contains(flood));
}

QTEST_MAIN(TestReceiveQueue)
#include "tst_receivequeue.moc"
