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

namespace {

// "{b.fs}" in an expected text stands for the path of that file as the upload read it.
QByteArray withPaths(QByteArray text)
{
    for (const char *f : {"a.fs", "b.fs", "c.fs"})
        text.replace(QByteArray("{") + f + '}', QFile::encodeName(QFileInfo(QString::fromLatin1(f)).absoluteFilePath()));
    return text;
}

// An include file's new content ("rm": it is gone), or "@editor" and the editor's new file name.
using Edits = QList<QPair<QString, QByteArray>>;

} // namespace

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
        QVERIFY(engine.resume(kStaging));
        QVERIFY(!engine.canResume());
        QVERIFY(waitFinished(done, 2));
        QCOMPARE(done.at(1).at(0).toBool(), false);
        QCOMPARE(board.sentLines(), sent);
        QVERIFY(!engine.canResume()); // a completed upload leaves nothing
        QVERIFY(!engine.resume(kStaging));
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

    // A resume takes the text the files hold at the press. Stopped with b.fs line 3 next
    // (after a cancel at 202, or "No" about 203): lines used before that point must be
    // the same; at and after it, today's text is sent and the log says which file changed.
    void todaysText_data()
    {
        QTest::addColumn<StopBy>("stopBy");
        QTest::addColumn<Edits>("edits");
        QTest::addColumn<Lines>("editor");    // the source window's lines at the press
        QTest::addColumn<QByteArray>("log");  // the resume's log line
        QTest::addColumn<Lines>("rest");      // sent by the resume; empty: refused

        const Lines restOfB{"203", "204", "103", "2", "3"};
        QTest::newRow("nothing changed") << StopBy::Cancel << Edits{} << kStaging
                                         << QByteArray("Upload resumed at {b.fs} line 3") << restOfB;
        // The common case: the board complained about a line, No, the line is put
        // right on disk, and the resume sends the line as it is now.
        QTest::newRow("the complained line fixed in its include file")
            << StopBy::ComplaintNo << Edits{{"b.fs", "201\n202\n203 fixed\n204\n"}} << kStaging
            << QByteArray("Upload resumed at {b.fs} line 3; {b.fs} changed since the stop: its new text is sent")
            << Lines{"203 fixed", "204", "103", "2", "3"};
        QTest::newRow("an include file grows after the point")
            << StopBy::Cancel << Edits{{"b.fs", "201\n202\n203\n204\n205\n"}} << kStaging
            << QByteArray("Upload resumed at {b.fs} line 3; {b.fs} changed since the stop: its new text is sent")
            << Lines{"203", "204", "205", "103", "2", "3"};
        QTest::newRow("the including file changed after its open include")
            << StopBy::Cancel << Edits{{"a.fs", "101\n\\ include c.fs\n102\n\\ include b.fs\n103 new\n"}} << kStaging
            << QByteArray("Upload resumed at {b.fs} line 3; {a.fs} changed since the stop: its new text is sent")
            << Lines{"203", "204", "103 new", "2", "3"};
        QTest::newRow("the editor changed after the point, and an include file")
            << StopBy::Cancel << Edits{{"b.fs", "201\n202\n203\n204 new\n"}}
            << Lines{"1", "\\ include a.fs", "2 new", "\\ include c.fs", "3", "4"}
            << QByteArray("Upload resumed at {b.fs} line 3; main.fs changed since the stop: its new text is sent; "
                          "{b.fs} changed since the stop: its new text is sent")
            << Lines{"203", "204 new", "103", "2 new", "3", "4"};
        // Refused: a line used before the point is not what was used.
        QTest::newRow("a sent line of the include file changed")
            << StopBy::Cancel << Edits{{"b.fs", "201 changed\n202\n203\n204\n"}} << kStaging
            << QByteArray("Upload not resumed: {b.fs} line 1 changed since the upload stopped at {b.fs} line 3; send the text again")
            << Lines{};
        QTest::newRow("a line of the include file inserted before the point")
            << StopBy::Cancel << Edits{{"b.fs", "201\n201.5\n202\n203\n204\n"}} << kStaging
            << QByteArray("Upload not resumed: {b.fs} line 2 changed since the upload stopped at {b.fs} line 3; send the text again")
            << Lines{};
        QTest::newRow("the directive of the open include changed")
            << StopBy::Cancel << Edits{{"a.fs", "101\n\\ include c.fs\n102\n\\ include d.fs\n103\n"}} << kStaging
            << QByteArray("Upload not resumed: {a.fs} line 4 changed since the upload stopped at {b.fs} line 3; send the text again")
            << Lines{};
        QTest::newRow("the editor's sent line changed")
            << StopBy::Cancel << Edits{} << Lines{"1 changed", "\\ include a.fs", "2", "\\ include c.fs", "3"}
            << QByteArray("Upload not resumed: main.fs line 1 changed since the upload stopped at {b.fs} line 3; send the text again")
            << Lines{};
        QTest::newRow("the editor holds fewer lines than were used")
            << StopBy::Cancel << Edits{} << Lines{"1"}
            << QByteArray("Upload not resumed: main.fs line 2 changed since the upload stopped at {b.fs} line 3; send the text again")
            << Lines{};
        QTest::newRow("another file in the editor, same lines")
            << StopBy::Cancel << Edits{{"@editor", "other.fs"}} << kStaging
            << QByteArray("Upload not resumed: the editor holds other.fs now, the upload was of main.fs; send the text again")
            << Lines{};
        QTest::newRow("an open include file is gone")
            << StopBy::ComplaintNo << Edits{{"b.fs", "rm"}} << kStaging
            << QByteArray("Upload not resumed: the include file \"{b.fs}\" does not exist; send the text again") << Lines{};
    }
    void todaysText()
    {
        QFETCH(StopBy, stopBy);
        QFETCH(Edits, edits);
        QFETCH(Lines, editor);
        QFETCH(QByteArray, log);
        QFETCH(Lines, rest);
        writeTree();
        ScriptedBoard board;
        board.fileName = "main.fs";
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        QSignalSpy done(&engine, &UploadEngine::finished);
        if (stopBy == StopBy::Cancel) {
            board.onWrite = [&](const QByteArray &l) {
                if (l == "202") setCancelRequest(&board.cancelButton, CancelRequest::Requested);
            };
        } else {
            board.silent = [](const QByteArray &l) { return l == "203"; };
            board.onWrite = [&](const QByteArray &l) {
                if (l != "203") return;
                QTimer::singleShot(0, &board.port, [&] {
                    engine.hold();
                    engine.complaintOpened();
                    board.port.setReplyState(ReplyState::EndOfLine);
                    setCancelRequest(&board.cancelButton, CancelRequest::Requested);
                    engine.complaintClosed();
                    engine.release();
                });
            };
        }
        QVERIFY(engine.start(kStaging));
        QVERIFY(waitFinished(done, 1));
        QVERIFY(engine.canResume());
        QCOMPARE(engine.resumePlace().line, 3);
        board.onWrite = nullptr;
        board.silent = [](const QByteArray &) { return false; };

        for (const auto &e : edits) {
            if (e.first == "@editor") board.fileName = e.second;
            else if (e.second == "rm") QVERIFY(QFile::remove(e.first));
            else writeFile(e.first, e.second);
        }
        const qsizetype sentBefore = board.written.size();
        const qsizetype warningsBefore = board.warnings.size();
        const bool resumed = engine.resume(editor);
        QCOMPARE(resumed, !rest.isEmpty());
        if (resumed) {
            QVERIFY(waitFinished(done, 2));
            QCOMPARE(board.sentLines().mid(sentBefore), rest);
            QVERIFY(board.logs.contains(withPaths(log)));
            QCOMPARE(board.logs.last(), QByteArray("Sourcefile parsing completed"));
            return;
        }
        // Refused: nothing sent, the reason logged and shown, the offer kept.
        QCOMPARE(board.logs.last(), withPaths(log));
        QCOMPARE(board.warnings.mid(warningsBefore), Lines{withPaths(log)});
        QTest::qWait(30);
        QCOMPARE(board.written.size(), sentBefore);
        QVERIFY(!engine.isRunning());
        QVERIFY(engine.canResume());
        // The text put back: the upload goes on.
        writeTree();
        board.fileName = "main.fs";
        QVERIFY(engine.resume(kStaging));
        QVERIFY(waitFinished(done, 2));
        QCOMPARE(board.sentLines().mid(sentBefore), (Lines{"203", "204", "103", "2", "3"}));
    }

    void nothingToResume()
    {
        writeTree();
        ScriptedBoard board;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(!engine.canResume());
        QVERIFY(!engine.resume(kStaging));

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
        QVERIFY(!engine.resume(Lines{"a", "b"}));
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
