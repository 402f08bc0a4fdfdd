// The upload's figures against a scripted clock: lines done of the total, the rate, the
// time left, the display limit, the end summary and slow replies.
#include "source/UploadProgress.h"

#include <QtTest>

using Steps = QList<QByteArray>;

namespace {

// Runs steps on a progress whose clock reads `now`: "at MS" sets the clock, "start N",
// "include N", "drop N", "lines N" (N lines done), "sent", "reply", "ask" (a box opens
// that the upload waits on), "answer" (it closes), "end". Returns what
// each "lines" step's last lineDone() answered, in order (1: update due, 0: not).
QList<int> play(UploadProgress &p, qint64 &now, const Steps &steps)
{
    QList<int> due;
    for (const QByteArray &step : steps) {
        const QList<QByteArray> w = step.split(' ');
        const qint64 n = w.value(1).toLongLong();
        if (w[0] == "at")
            now = n;
        else if (w[0] == "start")
            p.start(n);
        else if (w[0] == "include")
            p.includeOpened(n);
        else if (w[0] == "drop")
            p.linesDropped(n);
        else if (w[0] == "lines") {
            bool last = false;
            for (qint64 i = 0; i < n; ++i)
                last = p.lineDone();
            due.append(last ? 1 : 0);
        } else if (w[0] == "sent")
            p.lineSent();
        else if (w[0] == "reply")
            p.replyIn();
        else if (w[0] == "ask")
            p.userWaitBegan();
        else if (w[0] == "answer")
            p.userWaitEnded();
        else if (w[0] == "end")
            p.end();
        else
            qFatal("unknown step %s", step.constData());
    }
    return due;
}

}

class TestUploadProgress : public QObject {
    Q_OBJECT
private slots:
    void figures_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("msLeft");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("summary");

        QTest::newRow("at the start: no rate, no division by zero")
            << Steps{"at 5000", "start 1000"} << qint64(0) << qint64(1000) << qint64(-1)
            << "0 of 1000 lines" << QByteArray("0 lines in 0.0 s");
        QTest::newRow("lines done in no time yet")
            << Steps{"at 5000", "start 1000", "lines 3"} << qint64(3) << qint64(1000) << qint64(-1)
            << "3 of 1000 lines" << QByteArray("3 lines in 0.0 s");
        QTest::newRow("time passed, no line done")
            << Steps{"at 0", "start 10", "at 3000"} << qint64(0) << qint64(10) << qint64(-1)
            << "0 of 10 lines" << QByteArray("0 lines in 3.0 s");
        QTest::newRow("steady rate")
            << Steps{"at 1000", "start 1000", "at 3000", "lines 200"} << qint64(200) << qint64(1000) << qint64(8000)
            << "200 of 1000 lines, 100 lines/s, 0:08 left" << QByteArray("200 lines in 2.0 s (100 lines/s)");
        QTest::newRow("includes grow the total, not the rate")
            << Steps{"at 0", "start 100", "at 1000", "lines 50", "include 400", "at 2000", "lines 50"}
            << qint64(100) << qint64(500) << qint64(8000)
            << "100 of 500 lines, 50 lines/s, 0:08 left" << QByteArray("100 lines in 2.0 s (50 lines/s)");
        QTest::newRow("an end-of-file directive drops the rest of its file")
            << Steps{"at 0", "start 10", "include 90", "at 1000", "lines 20", "drop 70"}
            << qint64(20) << qint64(30) << qint64(500)
            << "20 of 30 lines, 20 lines/s, 0:01 left" << QByteArray("20 lines in 1.0 s (20 lines/s)");
        QTest::newRow("never fewer known than done")
            << Steps{"at 0", "start 2", "at 1000", "lines 3", "drop 5"} << qint64(3) << qint64(3) << qint64(0)
            << "3 of 3 lines, 3.0 lines/s, 0:00 left" << QByteArray("3 lines in 1.0 s (3.0 lines/s)");
        QTest::newRow("slow board: a rate below ten, time left in minutes and hours")
            << Steps{"at 0", "start 20000", "at 4000", "lines 10"} << qint64(10) << qint64(20000) << qint64(7996000)
            << "10 of 20000 lines, 2.5 lines/s, 2:13:16 left" << QByteArray("10 lines in 4.0 s (2.5 lines/s)");
        QTest::newRow("one line")
            << Steps{"at 0", "start 1", "at 260", "lines 1", "end"} << qint64(1) << qint64(1) << qint64(0)
            << "1 line in 0.3 s (3.8 lines/s)" << QByteArray("1 line in 0.3 s (3.8 lines/s)");
        QTest::newRow("after the end the time stands still")
            << Steps{"at 0", "start 5000", "at 5300", "lines 5000", "end", "at 99000"}
            << qint64(5000) << qint64(5000) << qint64(0)
            << "5000 lines in 5.3 s (943 lines/s)" << QByteArray("5000 lines in 5.3 s (943 lines/s)");
        QTest::newRow("a new start forgets the last upload")
            << Steps{"at 0", "start 10", "at 1000", "lines 10", "end", "at 5000", "start 4", "at 7000", "lines 1"}
            << qint64(1) << qint64(4) << qint64(6000)
            << "1 of 4 lines, 0.5 lines/s, 0:06 left" << QByteArray("1 line in 2.0 s (0.5 lines/s)");
        // The time a box was open (the compile question, the silence question, a warning)
        // is the user's, not the board's: the rate and the time left leave it out.
        QTest::newRow("a box open for half a minute is not counted")
            << Steps{"at 0", "start 11", "at 1000", "lines 2", "ask", "at 31000", "answer", "at 32000", "lines 2"}
            << qint64(4) << qint64(11) << qint64(3500)
            << "4 of 11 lines, 2.0 lines/s, 0:04 left" << QByteArray("4 lines in 2.0 s (2.0 lines/s)");
        QTest::newRow("while a box is open the time stands still")
            << Steps{"at 0", "start 10", "at 1000", "lines 2", "ask", "at 20000"}
            << qint64(2) << qint64(10) << qint64(4000)
            << "2 of 10 lines, 2.0 lines/s, 0:04 left" << QByteArray("2 lines in 1.0 s (2.0 lines/s)");
        QTest::newRow("a box inside a box counts once")
            << Steps{"at 0", "start 10", "at 1000", "lines 5", "ask", "at 2000", "ask", "at 3000", "answer",
                     "at 4000", "answer", "at 5000", "lines 5", "end"}
            << qint64(10) << qint64(10) << qint64(0)
            << "10 lines in 2.0 s (5.0 lines/s)" << QByteArray("10 lines in 2.0 s (5.0 lines/s)");
        QTest::newRow("the end while a box is open")
            << Steps{"at 0", "start 10", "at 1000", "lines 3", "ask", "at 9000", "end", "at 12000", "answer"}
            << qint64(3) << qint64(10) << qint64(2334)
            << "3 lines in 1.0 s (3.0 lines/s)" << QByteArray("3 lines in 1.0 s (3.0 lines/s)");
        QTest::newRow("a new start forgets a box left open")
            << Steps{"at 0", "start 10", "ask", "at 5000", "start 4", "at 7000", "lines 1"}
            << qint64(1) << qint64(4) << qint64(6000)
            << "1 of 4 lines, 0.5 lines/s, 0:06 left" << QByteArray("1 line in 2.0 s (0.5 lines/s)");
        QTest::newRow("a close without an open changes nothing")
            << Steps{"at 0", "start 10", "answer", "at 1000", "lines 1"}
            << qint64(1) << qint64(10) << qint64(9000)
            << "1 of 10 lines, 1.0 lines/s, 0:09 left" << QByteArray("1 line in 1.0 s (1.0 lines/s)");
    }
    void figures()
    {
        QFETCH(Steps, steps);
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(qint64, msLeft);
        QFETCH(QString, display);
        QFETCH(QByteArray, summary);
        qint64 now = 0;
        UploadProgress p;
        p.setClock([&now] { return now; });
        play(p, now, steps);
        QCOMPARE(p.done(), done);
        QCOMPARE(p.total(), total);
        QCOMPARE(p.msLeft(), msLeft);
        QCOMPARE(p.displayText(), display);
        QCOMPARE(p.summary(), summary);
    }

    // A display update is due at most every 100 ms, counted from the last one that was
    // due (or from the start); lines in between only count.
    void displayLimit_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QList<int>>("due");
        QTest::newRow("thousands of lines within one interval: none due")
            << Steps{"at 0", "start 9000", "lines 3000", "at 99", "lines 3000"} << QList<int>{0, 0};
        QTest::newRow("due once the interval has passed, then waits again")
            << Steps{"at 0", "start 100", "at 100", "lines 1", "at 150", "lines 1", "at 199", "lines 1", "at 200", "lines 1"}
            << QList<int>{1, 0, 0, 1};
        QTest::newRow("a late line is due at once, the next one not")
            << Steps{"at 0", "start 100", "at 5000", "lines 1", "at 5001", "lines 1"} << QList<int>{1, 0};
        QTest::newRow("counted from the start, not from the clock's zero")
            << Steps{"at 10000", "start 100", "at 10050", "lines 1", "at 10100", "lines 1"} << QList<int>{0, 1};
    }
    void displayLimit()
    {
        QFETCH(Steps, steps);
        QFETCH(QList<int>, due);
        qint64 now = 0;
        UploadProgress p;
        p.setClock([&now] { return now; });
        QCOMPARE(play(p, now, steps), due);
    }

    void shownWaitsAgain()
    {
        qint64 now = 0;
        UploadProgress p;
        p.setClock([&now] { return now; });
        p.start(10);
        now = 150;
        p.shown();
        now = 200;
        QVERIFY(!p.lineDone());
        now = 250;
        QVERIFY(p.lineDone());
    }

    // The reply time runs from the last bytes sent to the first end of line; only one
    // over a second is slow, and each is told once.
    void slowReplies_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<qint64>("slow");
        QTest::newRow("fast reply") << Steps{"at 0", "start 1", "sent", "at 20", "reply"} << qint64(-1);
        QTest::newRow("exactly one second is not slow") << Steps{"at 0", "start 1", "sent", "at 1000", "reply"} << qint64(-1);
        QTest::newRow("over a second") << Steps{"at 0", "start 1", "sent", "at 1401", "reply"} << qint64(1401);
        QTest::newRow("from the last bytes the device took: not slow")
            << Steps{"at 0", "start 1", "sent", "at 900", "sent", "at 1800", "reply"} << qint64(-1);
        QTest::newRow("from the last bytes the device took: slow")
            << Steps{"at 0", "start 1", "sent", "at 900", "sent", "at 2000", "reply"} << qint64(1100);
        QTest::newRow("the first end of line counts, not a later one")
            << Steps{"at 0", "start 1", "sent", "at 300", "reply", "at 5000", "reply"} << qint64(-1);
        QTest::newRow("no reply (a timeout) is no slow reply") << Steps{"at 0", "start 1", "sent", "at 6000"} << qint64(-1);
        QTest::newRow("a reply without a line sent") << Steps{"at 0", "start 1", "at 6000", "reply"} << qint64(-1);
    }
    void slowReplies()
    {
        QFETCH(Steps, steps);
        QFETCH(qint64, slow);
        qint64 now = 0;
        UploadProgress p;
        p.setClock([&now] { return now; });
        play(p, now, steps);
        QCOMPARE(p.replySlow(), slow >= 0);
        QCOMPARE(p.takeSlowReply(), slow);
        QCOMPARE(p.takeSlowReply(), qint64(-1)); // told once
    }

    void texts_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QByteArray>("clock");
        QTest::newRow("nothing left") << qint64(0) << QByteArray("0:00");
        QTest::newRow("a part of a second rounds up") << qint64(1) << QByteArray("0:01");
        QTest::newRow("minutes") << qint64(754000) << QByteArray("12:34");
        QTest::newRow("hours") << qint64(3723000) << QByteArray("1:02:03");
    }
    void texts()
    {
        QFETCH(qint64, ms);
        QFETCH(QByteArray, clock);
        QCOMPARE(UploadProgress::clockText(ms), clock);
    }

    void rates()
    {
        QCOMPARE(UploadProgress::rateText(942.6), QByteArray("943"));
        QCOMPARE(UploadProgress::rateText(10.0), QByteArray("10"));
        QCOMPARE(UploadProgress::rateText(9.96), QByteArray("10"));
        QCOMPARE(UploadProgress::rateText(9.94), QByteArray("9.9"));
        QCOMPARE(UploadProgress::rateText(0.04), QByteArray("0.0"));
        QCOMPARE(UploadProgress::slowReplyText(1449, "/home/u/lib.fs line 12", ": sq dup * ;"),
                 QByteArray("Slow reply (1.4 s) at /home/u/lib.fs line 12: : sq dup * ;"));
    }
};

QTEST_GUILESS_MAIN(TestUploadProgress)
#include "tst_uploadprogress.moc"
