// Going on with an upload that stopped early, against the scripted board: for each way
// an upload stops, where it goes on and what the board gets in all. The include files are
// real files in the test's own folder (the current directory).
#include "ScriptedBoard.h"

#include <QSignalSpy>
#include <QtTest>

using Lines = QList<QByteArray>;

namespace {

enum class StopBy { Cancel, WriteFails, PortClosed, ComplaintNo };

// Three levels; c.fs is included inside a.fs and once more (skipped) from the source window.
const Lines kStaging{"1", "\\ include a.fs", "2", "\\ include c.fs", "3"};
void writeTree()
{
    writeFile("a.fs", "101\n\\ include c.fs\n102\n\\ include b.fs\n103\n");
    writeFile("b.fs", "201\n202\n203\n204\n");
    writeFile("c.fs", "301\n302\n");
}
const Lines kWhole{"1", "101", "301", "302", "102", "201", "202", "203", "204", "103", "2", "3"};
const QByteArray kSkipped = "Include File c.fs already included! SKIPPING it now!";

Lines upTo(const QByteArray &line) { return kWhole.mid(0, kWhole.indexOf(line) + 1); }
Lines from(const QByteArray &line) { return kWhole.mid(kWhole.indexOf(line)); }

bool waitFinished(QSignalSpy &spy, qsizetype count, int ms = 5000)
{
    return QTest::qWaitFor([&] { return spy.size() >= count; }, ms);
}

} // namespace

Q_DECLARE_METATYPE(StopBy)

class TestUploadResume : public QObject {
    Q_OBJECT
private slots:
    void init() { SharedFlags::UploadActive = false; }

    void goesOnWhereItStopped_data()
    {
        QTest::addColumn<StopBy>("stopBy");
        QTest::addColumn<QByteArray>("at");     // the line the stop comes with
        QTest::addColumn<QByteArray>("file");   // where the resume goes on
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("level");
        QTest::addColumn<Lines>("sent");        // both runs together

        QTest::newRow("cancel, two includes deep: the next line")
            << StopBy::Cancel << QByteArray("202") << QByteArray("b.fs") << 3 << 2 << kWhole;
        QTest::newRow("failed write: that line, not sent before")
            << StopBy::WriteFails << QByteArray("202") << QByteArray("b.fs") << 2 << 2 << kWhole;
        QTest::newRow("port closed before the reply: that line again")
            << StopBy::PortClosed << QByteArray("202") << QByteArray("b.fs") << 2 << 2 << upTo("202") + from("202");
        QTest::newRow("No at the compile question: that line again")
            << StopBy::ComplaintNo << QByteArray("202") << QByteArray("b.fs") << 2 << 2 << upTo("202") + from("202");
        QTest::newRow("port closed at an include file's last line")
            << StopBy::PortClosed << QByteArray("302") << QByteArray("c.fs") << 2 << 2 << upTo("302") + from("302");
        QTest::newRow("No about an include file's last line")
            << StopBy::ComplaintNo << QByteArray("204") << QByteArray("b.fs") << 4 << 2 << upTo("204") + from("204");
        // The next line is the second include of c.fs: the guard still knows it.
        QTest::newRow("cancel in the source window after the includes")
            << StopBy::Cancel << QByteArray("2") << QByteArray("main.fs") << 4 << 0 << kWhole;
        QTest::newRow("failed write in the source window")
            << StopBy::WriteFails << QByteArray("1") << QByteArray("main.fs") << 1 << 0 << kWhole;
    }

    void goesOnWhereItStopped()
    {
        QFETCH(StopBy, stopBy);
        QFETCH(QByteArray, at);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(int, level);
        QFETCH(Lines, sent);
        writeTree();
        ScriptedBoard board;
        board.fileName = "main.fs";
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        QSignalSpy done(&engine, &UploadEngine::finished);

        switch (stopBy) {
        case StopBy::Cancel:
            board.onWrite = [&](const QByteArray &l) {
                if (l == at) setCancelRequest(&board.cancelButton, CancelRequest::Requested);
            };
            break;
        case StopBy::WriteFails:
            board.failOn = at;
            break;
        case StopBy::PortClosed:
            board.silent = [&](const QByteArray &l) { return l == at; };
            board.onWrite = [&](const QByteArray &l) {
                if (l != at) return;
                QTimer::singleShot(10, &board.port, [&] {
                    board.open = false;
                    engine.portClosed(QStringLiteral("the serial port was lost"));
                });
            };
            break;
        case StopBy::ComplaintNo:
            // The board's answer is a complaint; the question opens before the next line,
            // the user says No (the cancel request), and the question closes.
            board.silent = [&](const QByteArray &l) { return l == at; };
            board.onWrite = [&](const QByteArray &l) {
                if (l != at) return;
                QTimer::singleShot(0, &board.port, [&] {
                    engine.hold();
                    engine.complaintOpened();
                    QCOMPARE(engine.lastSentLine().text, at);
                    board.port.setReplyState(ReplyState::EndOfLine);
                    setCancelRequest(&board.cancelButton, CancelRequest::Requested);
                    engine.complaintClosed();
                    engine.release();
                });
            };
            break;
        }
        QVERIFY(engine.start(kStaging));
        QVERIFY(waitFinished(done, 1));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QVERIFY(engine.canResume());
        const UploadEngine::LinePlace place = engine.resumePlace();
        QVERIFY2(place.file.endsWith(file), place.file.constData());
        QCOMPARE(place.line, line);
        QCOMPARE(place.level, level);
        QVERIFY(!engine.lastSentLine().valid()); // outside an upload

        // The trouble is over: the board answers, the port is open again.
        board.failOn = QByteArray();
        board.open = true;
        board.silent = [](const QByteArray &) { return false; };
        board.onWrite = nullptr;
        const qsizetype journalAt = board.journal.size();
        const qsizetype warningsAt = board.warnings.size();
        QVERIFY(engine.resume());
        QVERIFY(!engine.canResume());
        QVERIFY(waitFinished(done, 2));
        QCOMPARE(done.at(1).at(0).toBool(), false);
        QCOMPARE(board.sentLines(), sent);
        QVERIFY(!engine.canResume()); // a completed upload leaves nothing
        QVERIFY(!engine.resume());
        // The open include files come back in their views first, in order.
        const Lines resumed = board.journal.mid(journalAt);
        Lines opened;
        for (const QByteArray &e : resumed)
            if (e.startsWith("open ")) opened << e;
        if (level == 2) {
            const QByteArray inner = file == "c.fs" ? "open 2 c.fs" : "open 2 b.fs";
            QCOMPARE(opened.mid(0, 2), (Lines{"open 1 a.fs", inner}));
        }
        // c.fs twice in the tree, sent once: the second include is skipped in the resumed run.
        QCOMPARE(board.warnings.mid(warningsAt), Lines{kSkipped});
        QCOMPARE(board.logs.last(), QByteArray("Sourcefile parsing completed"));
        QVERIFY(!SharedFlags::UploadActive);
    }

    void nothingToResume()
    {
        writeTree();
        ScriptedBoard board;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(!engine.canResume());
        QVERIFY(!engine.resume());

        // A cancel during the last line leaves nothing to send.
        board.onWrite = [&](const QByteArray &l) {
            if (l == "b") setCancelRequest(&board.cancelButton, CancelRequest::Requested);
        };
        QVERIFY(engine.start(Lines{"a", "b"}));
        QVERIFY(waitFinished(done, 1));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QVERIFY(!engine.canResume());

        // Stopped with a line left, then the port is closed: refused, and kept for later.
        board.onWrite = [&](const QByteArray &l) {
            if (l == "a") setCancelRequest(&board.cancelButton, CancelRequest::Requested);
        };
        QVERIFY(engine.start(Lines{"a", "b"}));
        QVERIFY(waitFinished(done, 2));
        QVERIFY(engine.canResume());
        board.open = false;
        QVERIFY(!engine.resume());
        QVERIFY(engine.canResume());
        // A new upload forgets it.
        board.open = true;
        board.onWrite = nullptr;
        QVERIFY(engine.start(Lines{"c"}));
        QVERIFY(!engine.canResume());
        QVERIFY(waitFinished(done, 3));
        QCOMPARE(board.sentLines(), (Lines{"a", "b", "a", "c"}));
    }
};

QTEST_GUILESS_MAIN(TestUploadResume)
#include "tst_uploadresume.moc"
