// The reply timeout of one line is never shorter than its 5000 ms: a board that needs
// 4.8 s for a line must not get a false timeout and the next line while still busy.
//
// A coarse timer may fire up to 5 % early: for 5000 ms it wakes at a whole second of the
// monotonic clock when that lies within 250 ms, so a line written 100 to 200 ms after a
// whole second would time out that much early. The line is written there on purpose.
#include "ScriptedBoard.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class TestReplyTimeout : public QObject {
    Q_OBJECT
private slots:
    void init() { SharedFlags::UploadActive = false; }

    void neverEarly()
    {
        const int phaseMs = 150; // where in the second of the monotonic clock the line is written
        ScriptedBoard board;
        board.silent = [](const QByteArray &line) { return line == "silent"; };
        QElapsedTimer sent;
        qint64 timedOutAfter = -1;
        board.onWrite = [&](const QByteArray &line) {
            if (line == "silent") sent.start();
            else if (sent.isValid() && timedOutAfter < 0) timedOutAfter = sent.elapsed(); // the next line: the wait is over
        };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        QCOMPARE(engine.replyTimeoutMs(), 5000);
        QSignalSpy finished(&engine, &UploadEngine::finished);

        // Start when the clock's millisecond within its second is phaseMs.
        QTimer start;
        start.setSingleShot(true);
        start.setTimerType(Qt::PreciseTimer);
        connect(&start, &QTimer::timeout, &engine, [&] { engine.start({"silent", "next"}); });
        QElapsedTimer clock;
        clock.start();
        const qint64 now = clock.msecsSinceReference();
        start.start(int((phaseMs - now % 1000 + 1000) % 1000));
        QVERIFY(finished.wait(12000));

        QVERIFY(timedOutAfter >= 0);
        QVERIFY2(timedOutAfter >= 5000, qPrintable(QStringLiteral("timed out after %1 ms").arg(timedOutAfter)));
        QCOMPARE(board.logs.count("Source upload had a (5 sec) TIMEOUT - did not get a CR from MCU"), 1);
        QCOMPARE(board.sentLines(), (QList<QByteArray>{"silent", "next"}));
    }
};

QTEST_GUILESS_MAIN(TestReplyTimeout)
#include "tst_replytimeout.moc"
