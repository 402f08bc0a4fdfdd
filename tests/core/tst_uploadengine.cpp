// The upload engine against a scripted board, and once over a real pseudo-terminal.
// Each test runs in a fresh temporary folder (the current directory), where include
// files are real files.
#include "ScriptedBoard.h"
#include "common/Errors.h"
#include "common/Handler.h"
#include "common/TextRules.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

using Lines = QList<QByteArray>;
using Files = QList<QPair<QString, QByteArray>>;

namespace {

const QByteArray kStarted("Sourcefile parsing started");
const QByteArray kCompleted("Sourcefile parsing completed");
const QByteArray kCancelled("Sourcefile parsing CANCELED!");
const QByteArray kTimeout("Source upload had a (5 sec) TIMEOUT - did not get a CR from MCU");

QByteArray found(const char *name) { return QByteArray("File \"") + name + "\" found and to be parsed now "; }
QByteArray parsed(const char *name) { return QByteArray("File \"") + name + "\" parsed "; }
QByteArray cancelled(const char *name) { return QByteArray("File \"") + name + "\" upload CANCELED! "; }
QByteArray parsedToEof(const char *name) { return QByteArray("File \"") + name + "\" parsed until an \"EOF\" directive"; }

// What the one guard reported, in order.
QStringList &reported()
{
    static QStringList r;
    return r;
}
void noteReported(const QString &text) { reported() << text; }

Lines withPrefix(const Lines &journal, const QByteArray &prefix)
{
    Lines out;
    for (const QByteArray &e : journal)
        if (e.startsWith(prefix))
            out.append(e);
    return out;
}

// Waits for the upload's end through the event loop.
bool waitFinished(QSignalSpy &spy, int ms = 5000)
{
    return !spy.isEmpty() || spy.wait(ms);
}

}

class TestUploadEngine : public QObject {
    Q_OBJECT
private slots:
    void init() { SharedFlags::UploadActive = false; }

    // Whole uploads: staging lines and files -> what reached the board, what the log got.
    void uploads_data()
    {
        QTest::addColumn<Lines>("staging");
        QTest::addColumn<Files>("files");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<Lines>("sent");
        QTest::addColumn<Lines>("logs");

        QTest::newRow("plain lines, comments skipped")
            << Lines{"1 2 + .", "", "   ", "\\ comment", "  \\ comment", "\\ log noted", "( log noted )", ": sq dup * ;"}
            << Files{} << true
            << Lines{"1 2 + .", "   ", "  \\ comment", "( log noted )", ": sq dup * ;"}
            << Lines{kStarted, "\\ log noted", "( log noted )", "8 lines in 0.0 s", kCompleted};
        QTest::newRow("plain lines, comments sent")
            << Lines{"1 2 + .", "", "\\ comment", "\\ log noted"}
            << Files{} << false
            << Lines{"1 2 + .", "\\ comment", "\\ log noted"}
            << Lines{kStarted, "\\ log noted", "4 lines in 0.0 s", kCompleted};
        QTest::newRow("eof in the source window")
            << Lines{"a", "x \\ EOF y", "c"} << Files{} << false
            << Lines{"a"}
            << Lines{kStarted, "Source window parsed until an \"EOF\" directive", "2 lines in 0.0 s", kCompleted};
        QTest::newRow("eof in an include file ends only that file")
            << Lines{"\\ include e.fs", "after"}
            << Files{{"e.fs", "e1\r\n: x \\ EOF\r\ne2\r\n"}} << true
            << Lines{"e1", "after"}
            << Lines{kStarted, "\\ include e.fs", found("e.fs"), ": x \\ EOF", parsedToEof("e.fs"), parsed("e.fs"), "4 lines in 0.0 s", kCompleted};
        QTest::newRow("eof and include lines sent without skipping")
            << Lines{"\\ include e.fs", "after"}
            << Files{{"e.fs", "e1\n\\ eof\ne2\n"}} << false
            << Lines{"\\ include e.fs", "e1", "\\ eof", "after"}
            << Lines{kStarted, "\\ include e.fs", found("e.fs"), "\\ eof", parsedToEof("e.fs"), parsed("e.fs"), "4 lines in 0.0 s", kCompleted};
        QTest::newRow("paren include: followed in both, sent only from a file")
            << Lines{"( include p.fs )"}
            << Files{{"p.fs", "( include q.fs )\r\np1\r\n"}, {"q.fs", "q1"}} << true
            << Lines{"( include q.fs )", "q1", "p1"}
            << Lines{kStarted, "( include p.fs )", found("p.fs"), "( include q.fs )", found("q.fs"),
                     parsed("q.fs"), parsed("p.fs"), "4 lines in 0.0 s", kCompleted};
        QTest::newRow("empty include file")
            << Lines{"\\ include empty.fs", "x"} << Files{{"empty.fs", ""}} << true
            << Lines{"x"}
            << Lines{kStarted, "\\ include empty.fs", found("empty.fs"), parsed("empty.fs"), "2 lines in 0.0 s", kCompleted};
        QTest::newRow("quoted name with a blank; a third quote loses it")
            << Lines{"\\ include \"My File.fs\"", "\\ include \"My File.fs\" \\ a \"quote"}
            << Files{{"My File.fs", "m1\r\n"}} << true
            << Lines{"m1"}
            << Lines{kStarted, "\\ include \"My File.fs\"", found("My File.fs"), parsed("My File.fs"),
                     "\\ include \"My File.fs\" \\ a \"quote", "ERROR -Include file \"\"my\" not found! ", "3 lines in 0.0 s", kCompleted};
        QTest::newRow("include file line ends and bytes")
            << Lines{"#include <raw.fs>"}
            << Files{{"raw.fs", "a\rb\nc\r\n\t\xe9\x80\xff \r\n"}} << true
            << Lines{"a", "b", "c", "\t\xe9\x80\xff "}
            << Lines{kStarted, "#include <raw.fs>", found("raw.fs"), parsed("raw.fs"), "5 lines in 0.0 s", kCompleted};
    }
    void uploads()
    {
        QFETCH(Lines, staging);
        QFETCH(Files, files);
        QFETCH(bool, skip);
        QFETCH(Lines, sent);
        QFETCH(Lines, logs);
        for (const auto &f : files)
            writeFile(f.first, f.second);
        ScriptedBoard board;
        board.skip = skip;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start(staging));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.sentLines(), sent);
        QCOMPARE(board.logs, logs);
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(board.ended, QList<bool>{false});
        QCOMPARE(board.writesWhileInactive, 0);
        QCOMPARE(board.unplainInsideReceive, 0);
        QVERIFY(!SharedFlags::UploadActive);
        QVERIFY(!engine.isRunning());
    }

    void lineEnds_data()
    {
        QTest::addColumn<bool>("esp32");
        QTest::addColumn<bool>("switchAfterFirst");
        QTest::addColumn<Lines>("written");
        QTest::newRow("FlashForth: CR") << false << false << Lines{"a\r", "b\r", "c\r"};
        QTest::newRow("ESP32: LF") << true << false << Lines{"a\n", "b\n", "c\n"};
        QTest::newRow("type changed during the upload") << false << true << Lines{"a\r", "b\n", "c\n"};
    }
    void lineEnds()
    {
        QFETCH(bool, esp32);
        QFETCH(bool, switchAfterFirst);
        QFETCH(Lines, written);
        ScriptedBoard board;
        board.esp32 = esp32;
        if (switchAfterFirst)
            board.onWrite = [&board](const QByteArray &) { board.esp32 = true; };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"a", "b", "c"}));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.written, written);
    }

    void progress()
    {
        // The bar counts every line walked, an include file's lines too (its lines join
        // the total when it is opened), at most ten times a second on the engine's clock,
        // and goes back to 0 at the end. Here each answer takes 100 ms.
        writeFile(QStringLiteral("two.fs"), "i1\ni2\n");
        ScriptedBoard board;
        board.answerMs = [](const QByteArray &) { return qint64(100); };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"a", "", "\\ include two.fs", "\\ skipped"}));
        QVERIFY(waitFinished(done));
        // "a" answered: due. "" in the same instant: not. The include opened: its two lines
        // join the total, shown at once. i1, i2 answered: due. The directive and
        // "\ skipped": not due.
        const QList<QPair<int, int>> expected{{4, 0}, {4, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 0}};
        QCOMPARE(board.progress, expected);
        QCOMPARE(board.sentLines(), (Lines{"a", "i1", "i2"}));
        QVERIFY(board.repaints >= 4); // after every staging line
        QCOMPARE(board.figures, (QList<QString>{"0 of 4 lines", "1 of 4 lines, 10 lines/s, 0:01 left",
                                                "2 of 6 lines, 20 lines/s, 0:01 left", "3 of 6 lines, 15 lines/s, 0:01 left", "4 of 6 lines, 13 lines/s, 0:01 left",
                                                "6 lines in 0.3 s (20 lines/s)"}));
        QCOMPARE(board.logs.mid(board.logs.size() - 2), (Lines{"6 lines in 0.3 s (20 lines/s)", kCompleted}));
    }

    // Inside an include file the bar and the label know its lines, even while its first
    // lines wait (the clock stands still here, so no update falls due on its own).
    void includeShowsItsLines()
    {
        QByteArray big;
        for (int i = 1; i <= 10; ++i)
            big += "i" + QByteArray::number(i) + '\n';
        writeFile(QStringLiteral("big.fs"), big);
        ScriptedBoard board;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QString label;
        QPair<int, int> bar;
        board.onWrite = [&](const QByteArray &line) {
            if (line == "i5") {
                label = board.figures.last();
                bar = board.progress.last();
            }
        };
        QVERIFY(engine.start({"\\ include big.fs", "a", "b", "c"}));
        QVERIFY(waitFinished(done));
        QCOMPARE(label, QStringLiteral("0 of 14 lines"));
        QCOMPARE(bar, qMakePair(14, 0));
    }

    // Each upload starts from zero: after a cancel (the bar stays where it stopped) the
    // next upload's bar and label begin at 0 of its own lines.
    void freshStartAfterACancel()
    {
        ScriptedBoard board;
        board.answerMs = [](const QByteArray &) { return qint64(200); };
        board.onWrite = [&](const QByteArray &line) {
            if (line == "c") setCancelRequest(&board.cancelButton, CancelRequest::Requested);
        };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"a", "b", "c", "d", "e", "f"}));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.progress.last(), qMakePair(6, 3)); // where it stopped
        board.onWrite = nullptr;
        const qsizetype at = board.progress.size();
        const qsizetype figuresAt = board.figures.size();
        QVERIFY(engine.start({"x", "y"}));
        QCOMPARE(board.progress.value(at), qMakePair(2, 0));
        QCOMPARE(board.figures.value(figuresAt), QStringLiteral("0 of 2 lines"));
        QVERIFY(waitFinished(done, 2));
        QCOMPARE(board.journal.count("started"), 2);
    }

    // The time a box the upload waits on is open is the user's: the board answers each
    // line in 100 ms, the user takes half a minute, and the figures know only the board.
    void figuresLeaveOutTheUser_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<Lines>("staging");
        QTest::addColumn<QByteArray>("summary");
        QTest::newRow("warning box") << "warning" << Lines{"a", "\\ include none.fs", "b", "c"}
                                     << QByteArray("4 lines in 0.3 s (13 lines/s)");
        // b's answer (the complaint) comes while the question is open: a and c are the board's.
        QTest::newRow("compile question") << "question" << Lines{"a", "b", "c"} << QByteArray("3 lines in 0.2 s (15 lines/s)");
        QTest::newRow("silence question") << "silence" << Lines{"a", "s1", "s2", "s3", "b"}
                                          << QByteArray("5 lines in 0.2 s (25 lines/s)");
    }
    void figuresLeaveOutTheUser()
    {
        QFETCH(QString, box);
        QFETCH(Lines, staging);
        QFETCH(QByteArray, summary);
        ScriptedBoard board;
        board.answerMs = [](const QByteArray &) { return qint64(100); };
        board.boxMs = 30000;
        board.silent = [](const QByteArray &l) { return l.startsWith('s'); };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        engine.setReplyTimeoutMs(30);
        if (box == "question") {
            // The board's answer to "b" brings the compile question; Yes after half a minute.
            board.onWrite = [&](const QByteArray &line) {
                if (line != "b") return;
                QTimer::singleShot(0, &board.port, [&] {
                    engine.hold();
                    board.clockMs += 30000;
                    QTimer::singleShot(20, &board.port, [&] { engine.release(); });
                });
            };
        }
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start(staging));
        QVERIFY(waitFinished(done));
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(board.logs.value(board.logs.size() - 2), summary);
        QCOMPARE(board.figures.last(), QString::fromLatin1(summary));
        QVERIFY(board.clockMs >= 30000); // the box was open that long
    }

    // A fast board: thousands of lines in the same instant bring no update of the bar or
    // the figures between the start and the end.
    void noUpdatesBetween()
    {
        ScriptedBoard board;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        Lines lines;
        for (int i = 0; i < 2000; ++i)
            lines << "l" + QByteArray::number(i);
        QVERIFY(engine.start(lines));
        QVERIFY(waitFinished(done, 30000));
        QCOMPARE(board.progress, (QList<QPair<int, int>>{{2000, 0}, {2000, 0}}));
        QCOMPARE(board.figures, (QList<QString>{"0 of 2000 lines", "2000 lines in 0.0 s"}));
    }

    // The log's last lines: the summary counts the lines walked in the source window
    // and in every include file (an include named twice is read once, lines after an
    // include's end-of-file directive are not read), then the upload's own last line.
    void summary_data()
    {
        QTest::addColumn<Lines>("staging");
        QTest::addColumn<Files>("files");
        QTest::addColumn<QByteArray>("cancelOn");
        QTest::addColumn<Lines>("tail");
        QTest::newRow("no include: 3 lines, 3 answers of 250 ms")
            << Lines{"a", "b", "c"} << Files{} << QByteArray()
            << Lines{"3 lines in 0.8 s (4.0 lines/s)", kCompleted};
        QTest::newRow("nested includes: 3 + 3 + 2 lines, 6 answers")
            << Lines{"a", "\\ include x.fs", "b"}
            << Files{{"x.fs", "x1\n\\ include y.fs\nx2\n"}, {"y.fs", "y1\r\ny2\r\n"}} << QByteArray()
            << Lines{parsed("y.fs"), parsed("x.fs"), "8 lines in 1.5 s (5.3 lines/s)", kCompleted};
        QTest::newRow("an include twice is counted once")
            << Lines{"\\ include x.fs", "\\ include x.fs"} << Files{{"x.fs", "x1\nx2\nx3\n"}} << QByteArray()
            << Lines{"Include File x.fs already included! SKIPPING it now!", "5 lines in 0.8 s (6.7 lines/s)", kCompleted};
        QTest::newRow("lines after an end-of-file directive are not counted")
            << Lines{"\\ include e.fs", "z"} << Files{{"e.fs", "e1\n\\ eof\ne2\ne3\ne4\n"}} << QByteArray()
            << Lines{parsed("e.fs"), "4 lines in 0.5 s (8.0 lines/s)", kCompleted};
        QTest::newRow("cancelled inside an include")
            << Lines{"a", "\\ include x.fs", "b"} << Files{{"x.fs", "x1\nx2\nx3\n"}} << QByteArray("x2")
            << Lines{cancelled("x.fs"), "4 lines in 0.8 s (5.3 lines/s)", kCancelled};
    }
    void summary()
    {
        QFETCH(Lines, staging);
        QFETCH(Files, files);
        QFETCH(QByteArray, cancelOn);
        QFETCH(Lines, tail);
        for (const auto &f : files)
            writeFile(f.first, f.second);
        ScriptedBoard board;
        board.answerMs = [](const QByteArray &) { return qint64(250); };
        board.onWrite = [&board, cancelOn](const QByteArray &line) {
            if (line == cancelOn)
                QTimer::singleShot(0, &board.port, [&board] { setTag(&board.cancelButton, 1); });
        };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start(staging));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.logs.mid(board.logs.size() - tail.size()), tail);
        QCOMPARE(board.figures.last(), QString::fromLatin1(tail.at(tail.size() - 2)));
    }

    // A reply that took more than a second is logged with its file, line number and
    // text, right after the reply came in; faster ones are not.
    void slowReplies_data()
    {
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<Lines>("staging");
        QTest::addColumn<Files>("files");
        QTest::addColumn<QByteArray>("slowLine");
        QTest::addColumn<qint64>("answerMs");
        QTest::addColumn<QByteArray>("logged"); // empty: nothing logged; DIR: the test's folder
        QTest::newRow("source window line")
            << QByteArray("/home/user/forth/main.fs") << Lines{"a", ": sq dup * ;", "c"} << Files{} << QByteArray(": sq dup * ;")
            << qint64(1400) << QByteArray("Slow reply (1.4 s) at /home/user/forth/main.fs line 2: : sq dup * ;");
        QTest::newRow("include file two deep")
            << QByteArray("/home/user/forth/main.fs") << Lines{"\\ include x.fs", "after"}
            << Files{{"x.fs", "x1\n\\ include y.fs\n"}, {"y.fs", "y1\ny2 slow\ny3\n"}} << QByteArray("y2 slow")
            << qint64(2050) << QByteArray("Slow reply (2.0 s) at DIR/y.fs line 2: y2 slow");
        QTest::newRow("text not saved")
            << QByteArray() << Lines{"slow"} << Files{} << QByteArray("slow")
            << qint64(1001) << QByteArray("Slow reply (1.0 s) at (text not saved) line 1: slow");
        QTest::newRow("one second is not slow")
            << QByteArray("main.fs") << Lines{"a", "b"} << Files{} << QByteArray("b") << qint64(1000) << QByteArray();
    }
    void slowReplies()
    {
        QFETCH(QByteArray, fileName);
        QFETCH(Lines, staging);
        QFETCH(Files, files);
        QFETCH(QByteArray, slowLine);
        QFETCH(qint64, answerMs);
        QFETCH(QByteArray, logged);
        logged.replace("DIR", QFile::encodeName(QDir::currentPath())); // an include file is named where it was found
        for (const auto &f : files)
            writeFile(f.first, f.second);
        ScriptedBoard board;
        board.fileName = fileName;
        board.answerMs = [slowLine, answerMs](const QByteArray &line) { return line == slowLine ? answerMs : qint64(10); };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start(staging));
        QVERIFY(waitFinished(done));
        const Lines slow = withPrefix(board.logs, "Slow reply");
        if (logged.isEmpty()) {
            QVERIFY2(slow.isEmpty(), slow.value(0).constData());
            return;
        }
        QCOMPARE(slow, Lines{logged});
        // Logged after that line's reply, before anything of the next line.
        const Lines j = board.journal;
        const qsizetype at = j.indexOf("log " + logged);
        QCOMPARE(j.at(at - 1), "reply " + slowLine);
        QVERIFY(j.indexOf("sent " + slowLine) < at);
    }

    // The same on the steady clock: the board answers one line after 1.1 s.
    void slowReplySteadyClock()
    {
        ScriptedBoard board;
        board.fileName = "main.fs";
        board.silent = [](const QByteArray &line) { return line == "slow"; };
        board.onWrite = [&board](const QByteArray &line) {
            if (line == "slow")
                QTimer::singleShot(1100, &board.port, [&board] { board.port.setReplyState(ReplyState::EndOfLine); });
        };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"fast", "slow", "fast"}));
        QVERIFY(waitFinished(done, 10000));
        const Lines slow = withPrefix(board.logs, "Slow reply");
        QCOMPARE(slow.size(), 1);
        const QRegularExpression form(QStringLiteral("^Slow reply \\((\\d+\\.\\d) s\\) at main\\.fs line 2: slow$"));
        const QRegularExpressionMatch m = form.match(QString::fromLatin1(slow.first()));
        QVERIFY2(m.hasMatch(), slow.first().constData());
        QVERIFY(m.captured(1).toDouble() >= 1.1);
        QVERIFY(QRegularExpression(QStringLiteral("^3 lines in \\d+\\.\\d s \\(\\d+\\.\\d lines/s\\)$"))
                    .match(QString::fromLatin1(board.logs.value(board.logs.size() - 2))).hasMatch());
    }

    void nestedIncludes()
    {
        // A.fs -> sub.fs -> c.fs, which names A.fs again (other case), b.fs (a tail of
        // sub.fs) and the editor's own file; then a missing file in the source window.
        writeFile(QStringLiteral("A.fs"), "a1\r\n\\ include sub.fs\r\na2\r\n");
        writeFile(QStringLiteral("sub.fs"), "b1\n( include c.fs )\nb2\n");
        writeFile(QStringLiteral("c.fs"), "c1\r\\ include a.fs\r\\ include b.fs\r\\ include MAIN.FS\rc2");
        ScriptedBoard board;
        board.fileName = "/home/user/forth/Main.fs";
        board.clearAtInclude = true;
        board.closeWarningsAtOnce = true;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"\\ log start", "\\ include \"A.fs\"", "after", "#include <missing.fs>", "last"}));
        QVERIFY(waitFinished(done));

        QCOMPARE(board.sentLines(), (Lines{"a1", "b1", "( include c.fs )", "c1", "c2", "b2", "a2", "after", "last"}));
        const Lines logs{
            kStarted, "\\ log start",
            "\\ include \"A.fs\"", found("A.fs"),
            "\\ include sub.fs", found("sub.fs"),
            "( include c.fs )", found("c.fs"),
            "\\ include a.fs", "Include File a.fs already included! SKIPPING it now!",
            "\\ include b.fs", "Include File b.fs already included! SKIPPING it now!",
            "\\ include MAIN.FS", "Include File main.fs already included! SKIPPING it now!",
            parsed("c.fs"), parsed("sub.fs"), parsed("A.fs"),
            "#include <missing.fs>", "ERROR -Include file \"missing.fs\" not found! ",
            "16 lines in 0.0 s", kCompleted};
        QCOMPARE(board.logs, logs);
        QCOMPARE(board.warnings, (Lines{"Include File a.fs already included! SKIPPING it now!",
                                        "Include File b.fs already included! SKIPPING it now!",
                                        "Include File main.fs already included! SKIPPING it now!",
                                        "Include File not found: missing.fs"}));
        // Duplicate: box first, then the log line. Missing file: log line, box, then the
        // level goes down once the box is closed.
        const Lines j = board.journal;
        QVERIFY(j.indexOf("warn Include File a.fs already included! SKIPPING it now!")
                < j.indexOf("log Include File a.fs already included! SKIPPING it now!"));
        QVERIFY(j.indexOf("closed Include File a.fs already included! SKIPPING it now!")
                < j.indexOf("log Include File a.fs already included! SKIPPING it now!"));
        QVERIFY(j.indexOf("log ERROR -Include file \"missing.fs\" not found! ") < j.indexOf("warn Include File not found: missing.fs"));
        QVERIFY(j.indexOf("closed Include File not found: missing.fs") < j.lastIndexOf("close 1"));
        QCOMPARE(board.writesWhileWarning, 0);

        QCOMPARE(board.levels, (QList<int>{0, 1, 2, 3, 2, 1, 0, 1, 0}));
        QCOMPARE(withPrefix(j, "open "), (Lines{"open 1 A.fs", "open 2 sub.fs", "open 3 c.fs"}));
        QCOMPARE(withPrefix(j, "close "), (Lines{"close 3", "close 2", "close 1", "close 1"}));
        QCOMPARE(board.clears, 3); // one per file that was loaded
        QCOMPARE(engine.includedFiles(), (Lines{"A.fs", "sub.fs", "c.fs", "missing.fs"}));
        QCOMPARE(engine.includeLevel(), 0);
    }

    void warningHoldsTheUpload_data()
    {
        QTest::addColumn<Lines>("staging");
        QTest::addColumn<Files>("files");
        QTest::addColumn<Lines>("beforeBox");
        QTest::addColumn<Lines>("sent");
        QTest::newRow("first line") << Lines{"\\ include nothere.fs", "x"} << Files{} << Lines{} << Lines{"x"};
        // Plain lines go on from the reply itself; the sent directive line after one, and
        // the plain line after the directive, still wait their turn and the box.
        QTest::newRow("plain line, sent directive, plain line")
            << Lines{"\\ include a.fs", "m1"} << Files{{"a.fs", "a1\n( include nothere.fs )\na2\na3\n"}}
            << Lines{"a1", "( include nothere.fs )"} << Lines{"a1", "( include nothere.fs )", "a2", "a3", "m1"};
    }
    void warningHoldsTheUpload()
    {
        // Nothing is sent while the engine's own warning box is open, however long.
        QFETCH(Lines, staging);
        QFETCH(Files, files);
        QFETCH(Lines, beforeBox);
        QFETCH(Lines, sent);
        for (const auto &f : files)
            writeFile(f.first, f.second);
        ScriptedBoard board;
        board.closeWarningsAtOnce = false;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        engine.setReplyTimeoutMs(30);
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start(staging));
        QTRY_VERIFY(board.pendingWarning != nullptr);
        QTest::qWait(100);
        QCOMPARE(board.sentLines(), beforeBox);
        board.closeWarning();
        QVERIFY(waitFinished(done));
        QCOMPARE(board.sentLines(), sent);
        QCOMPARE(board.unplainInsideReceive, 0);
        QCOMPARE(engine.includeLevel(), 0);
    }

    void nextLineFromTheReply_data()
    {
        QTest::addColumn<bool>("complaintWaiting");
        QTest::addColumn<int>("insideReceive");
        // Four plain lines: the three after the first go out from their reply.
        QTest::newRow("plain replies") << false << 3;
        // A reply the host must show first (a complaint): every next line one turn later.
        QTest::newRow("host says not now") << true << 0;
    }
    void nextLineFromTheReply()
    {
        QFETCH(bool, complaintWaiting);
        QFETCH(int, insideReceive);
        ScriptedBoard board;
        board.complaintWaiting = complaintWaiting;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"l1", "l2", "l3", "l4"}));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.sentLines(), (Lines{"l1", "l2", "l3", "l4"}));
        QCOMPARE(board.writesInsideReceive, insideReceive);
        QCOMPARE(board.logs, (Lines{kStarted, "4 lines in 0.0 s", kCompleted}));
        QCOMPARE(board.ended, QList<bool>{false});
    }

    void cancelDuringWait_data()
    {
        QTest::addColumn<Lines>("staging");
        QTest::addColumn<Files>("files");
        QTest::addColumn<QByteArray>("cancelOn");
        QTest::addColumn<Lines>("sent");
        QTest::addColumn<Lines>("logs");
        QTest::newRow("source window")
            << Lines{"l1", "l2", "\\ log after the cancel", "l3"} << Files{} << QByteArray("l2")
            << Lines{"l1", "l2"}
            << Lines{kStarted, "\\ log after the cancel", "2 lines in 0.0 s", kCancelled};
        QTest::newRow("two includes deep: innermost first")
            << Lines{"\\ include a.fs", "m2"}
            << Files{{"a.fs", "a1\n\\ include b.fs\na2\n"}, {"b.fs", "b1\nb2\n"}} << QByteArray("b1")
            << Lines{"a1", "b1"}
            << Lines{kStarted, "\\ include a.fs", found("a.fs"), "\\ include b.fs", found("b.fs"),
                     cancelled("b.fs"), cancelled("a.fs"), "4 lines in 0.0 s", kCancelled};
    }
    void cancelDuringWait()
    {
        QFETCH(Lines, staging);
        QFETCH(Files, files);
        QFETCH(QByteArray, cancelOn);
        QFETCH(Lines, sent);
        QFETCH(Lines, logs);
        for (const auto &f : files)
            writeFile(f.first, f.second);
        ScriptedBoard board;
        board.replyDelayMs = 20;
        board.onWrite = [&board, cancelOn](const QByteArray &line) {
            if (line == cancelOn) // "Cancel upload" pressed while the line waits
                QTimer::singleShot(0, &board.port, [&board] { setTag(&board.cancelButton, 1); });
        };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start(staging));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.sentLines(), sent);
        QCOMPARE(board.logs, logs);
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QCOMPARE(board.ended, QList<bool>{true});
        // The reply to the cancelled line was still awaited.
        QVERIFY(board.journal.indexOf("reply " + cancelOn) >= 0);
        QVERIFY(board.journal.indexOf("reply " + cancelOn) < board.journal.indexOf("log " + kCancelled));
        // The bar stays where the upload stopped; the flag is cleared.
        QVERIFY(board.progress.last().second != 0);
        QCOMPARE(tagOf(&board.cancelButton), 0);
        QCOMPARE(engine.includeLevel(), 0);
        QVERIFY(!SharedFlags::UploadActive);
    }

    void silentBoard()
    {
        ScriptedBoard board;
        board.silent = [](const QByteArray &line) { return line == "l2"; };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        engine.setReplyTimeoutMs(50);
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"l1", "l2", "l3"}));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.sentLines(), (Lines{"l1", "l2", "l3"}));
        QCOMPARE(board.logs, (Lines{kStarted, kTimeout, "3 lines in 0.0 s", kCompleted}));
        const Lines j = board.journal;
        QVERIFY(j.indexOf("sent l2") < j.indexOf("log " + kTimeout));
        QVERIFY(j.indexOf("log " + kTimeout) < j.indexOf("sent l3"));
        QCOMPARE(tagOf(&board.port), 0);
    }

    // Three reply timeouts in a row bring the question; a reply in between starts the
    // count again; Yes asks again after three more, No stops as a cancel.
    void silentLines_data()
    {
        QTest::addColumn<Lines>("staging");
        QTest::addColumn<Files>("files");
        QTest::addColumn<Lines>("silentLines");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<Lines>("sent");
        QTest::addColumn<int>("questions");
        QTest::addColumn<Lines>("lastLogs");
        const Lines seven{"l1", "l2", "l3", "l4", "l5", "l6", "l7"};
        QTest::newRow("Yes, and again after three more")
            << seven << Files{} << seven << QList<bool>{true, true} << seven << 2 << Lines{kTimeout, "7 lines in 0.0 s", kCompleted};
        QTest::newRow("No stops before the next line")
            << seven << Files{} << seven << QList<bool>{false} << Lines{"l1", "l2", "l3"} << 1
            << Lines{kTimeout, kTimeout, kTimeout, "3 lines in 0.0 s", kCancelled};
        QTest::newRow("a reply in between starts the count again")
            << seven << Files{} << Lines{"l1", "l2", "l4", "l5", "l7"} << QList<bool>{} << seven << 0
            << Lines{kTimeout, "7 lines in 0.0 s", kCompleted};
        QTest::newRow("No inside an include file")
            << Lines{"\\ include s.fs", "after"} << Files{{"s.fs", "s1\ns2\ns3\ns4\n"}} << Lines{"s1", "s2", "s3", "s4"}
            << QList<bool>{false} << Lines{"s1", "s2", "s3"} << 1 << Lines{kTimeout, cancelled("s.fs"), "4 lines in 0.0 s", kCancelled};
        QTest::newRow("counted across the include's end")
            << Lines{"\\ include s.fs", "after", "last"} << Files{{"s.fs", "s1\ns2\n"}} << Lines{"s1", "s2", "after", "last"}
            << QList<bool>{false} << Lines{"s1", "s2", "after"} << 1 << Lines{kTimeout, "4 lines in 0.0 s", kCancelled};
    }
    void silentLines()
    {
        QFETCH(Lines, staging);
        QFETCH(Files, files);
        QFETCH(Lines, silentLines);
        QFETCH(QList<bool>, answers);
        QFETCH(Lines, sent);
        QFETCH(int, questions);
        QFETCH(Lines, lastLogs);
        for (const auto &f : files)
            writeFile(f.first, f.second);
        ScriptedBoard board;
        board.silent = [silentLines](const QByteArray &line) { return silentLines.contains(line); };
        board.silenceAnswers = answers;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        engine.setReplyTimeoutMs(20);
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start(staging));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.sentLines(), sent);
        QCOMPARE(board.silenceQuestions, QList<int>(questions, UploadEngine::kSilentLinesAsked));
        QCOMPARE(board.logs.mid(board.logs.size() - lastLogs.size()), lastLogs);
        QCOMPARE(board.writesWhileWarning, 0); // nothing went out while the question was open
        QCOMPARE(done.at(0).at(0).toBool(), lastLogs.last() == kCancelled);
        QCOMPARE(board.ended, QList<bool>{lastLogs.last() == kCancelled});
        QCOMPARE(engine.includeLevel(), 0);
        // The question comes right after the third timeout's log line.
        const Lines j = board.journal;
        for (int at = j.indexOf("silence yes"); at >= 0; at = j.indexOf("silence yes", at + 1))
            QCOMPARE(j.at(at - 1), "log " + kTimeout);
    }

    // The reply timeout runs from the last bytes the device took: a device that takes a
    // long line slowly is no silent board; one that takes nothing still times out.
    void slowDevice()
    {
        ScriptedBoard board;
        board.silent = [](const QByteArray &) { return true; }; // the answer follows the handover below
        board.onWatchWrite = [&board](std::function<void(bool)> written) {
            // Six pieces, 100 ms apart: 600 ms to take the line, half again the timeout.
            for (int i = 1; i <= 6; ++i)
                QTimer::singleShot(100 * i, &board.port, [written, i] { written(i == 6); });
            QTimer::singleShot(700, &board.port, [&board] { board.port.setReplyState(ReplyState::EndOfLine); });
        };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        engine.setReplyTimeoutMs(400);
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"long", "next"}));
        QVERIFY(waitFinished(done, 10000));
        QCOMPARE(board.sentLines(), (Lines{"long", "next"}));
        QCOMPARE(board.logs, (Lines{kStarted, "2 lines in 0.0 s", kCompleted}));
    }
    void stalledDevice()
    {
        ScriptedBoard board;
        board.silent = [](const QByteArray &) { return true; };
        board.onWatchWrite = [](std::function<void(bool)>) {}; // takes nothing, ever
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        engine.setReplyTimeoutMs(50);
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"a", "b"}));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.logs, (Lines{kStarted, kTimeout, kTimeout, "2 lines in 0.0 s", kCompleted}));
    }

    // The port closes (or its device goes) while the upload waits: it ends at once, in
    // whatever it waited for, and nothing is sent or logged after it.
    void portClosed_data()
    {
        QTest::addColumn<QString>("waitingIn");
        QTest::addColumn<QByteArray>("summary"); // the lines walked before it
        QTest::newRow("a line's reply") << "reply" << QByteArray("1 line in 0.0 s");
        QTest::newRow("the not-found box") << "warning" << QByteArray("3 lines in 0.0 s");
        QTest::newRow("the silence question") << "question" << QByteArray("2 lines in 0.0 s");
    }
    void portClosed()
    {
        QFETCH(QString, waitingIn);
        QFETCH(QByteArray, summary);
        writeFile(QStringLiteral("inc.fs"), "i1\ni2\n\\ include missing.fs\ni3\n");
        ScriptedBoard board;
        board.closeWarningsAtOnce = false;
        board.silent = [waitingIn](const QByteArray &line) { return waitingIn != "warning" && line == "i1"; };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        engine.setReplyTimeoutMs(waitingIn == "question" ? 20 : 5000);
        if (waitingIn == "question") {
            board.silent = [](const QByteArray &) { return true; };
            board.silenceAnswers = {true};
        }
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"a", "\\ include inc.fs", "b"}));
        if (waitingIn == "reply") QTRY_VERIFY(board.sentLines().contains("i1"));
        if (waitingIn == "warning") QTRY_VERIFY(board.pendingWarning != nullptr);
        if (waitingIn == "question") QTRY_VERIFY(board.silenceOpen);
        const qsizetype sent = board.written.size();
        engine.portClosed(QStringLiteral("the serial port /dev/ttyUSB0 was lost (Input/output error)"));
        QCOMPARE(done.count(), 1); // at once
        QVERIFY(!engine.isRunning());
        QVERIFY(!SharedFlags::UploadActive);
        const Lines tail{"Upload stopped: the serial port /dev/ttyUSB0 was lost (Input/output error)", cancelled("inc.fs"), summary,
                         kCancelled};
        QCOMPARE(board.logs.mid(board.logs.size() - 4), tail);
        QCOMPARE(engine.includeLevel(), 0);
        QCOMPARE(board.ended, QList<bool>{true});
        // The box or question closes later, a reply comes late, the port closes again:
        // nothing follows.
        board.closeWarning();
        board.port.setReplyState(ReplyState::EndOfLine);
        engine.portClosed(QStringLiteral("again"));
        QTest::qWait(100);
        QCOMPARE(board.written.size(), sent);
        QCOMPARE(board.logs.mid(board.logs.size() - 4), tail);
        QCOMPARE(done.count(), 1);
    }

    // An error inside the upload (a host that throws, memory that runs out) ends it with
    // its text, and the one guard reports it; the next upload runs.
    void errorEndsTheUpload_data()
    {
        QTest::addColumn<bool>("outOfMemory");
        QTest::newRow("out of memory opening an include view") << true;
        QTest::newRow("an error writing a line") << false;
    }
    void errorEndsTheUpload()
    {
        QFETCH(bool, outOfMemory);
        writeFile(QStringLiteral("inc.fs"), "i1\ni2\n");
        reported().clear();
        Handler::setReport(&noteReported);
        ScriptedBoard board;
        if (outOfMemory)
            board.onViewOpened = [](int) { throw std::bad_alloc(); };
        else
            board.onWrite = [](const QByteArray &line) {
                if (line == "i2") throw KorvexError(QStringLiteral("the port refused it"));
            };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"a", "\\ include inc.fs", "b"}));
        QVERIFY(waitFinished(done));
        Handler::setReport(nullptr);
        QVERIFY(!engine.isRunning());
        QVERIFY(!SharedFlags::UploadActive);
        QCOMPARE(engine.includeLevel(), 0);
        QCOMPARE(done.count(), 1);
        QCOMPARE(board.logs.last(), kCancelled);
        QCOMPARE(board.logs.value(board.logs.size() - 4),
                 outOfMemory ? QByteArray("Upload stopped: out of memory") : QByteArray("Upload stopped: the port refused it"));
        QCOMPARE(reported().size(), 1);
        QVERIFY2(reported().first().contains(outOfMemory ? QStringLiteral("Out of memory") : QStringLiteral("the port refused it")),
                 qPrintable(reported().first()));
        QCOMPARE(board.sentLines(), outOfMemory ? Lines{"a"} : (Lines{"a", "i1", "i2"}));
        board.onViewOpened = nullptr;
        board.onWrite = nullptr;
        QVERIFY(engine.start({"again"}));
        QTRY_COMPARE(done.count(), 2);
        QCOMPARE(board.sentLines().last(), QByteArray("again"));
    }

    // Only regular files are included: a device, a FIFO, a socket, a folder or a file
    // larger than 64 MB gets the not-found box and log line, the reason in the log, and
    // the upload goes on. None of them may block or fill the memory.
    void includeRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("why");
        QTest::newRow("/dev/zero") << "device" << QByteArray("is a device, not a file");
        QTest::newRow("a FIFO nobody writes to") << "fifo" << QByteArray("is a FIFO (named pipe), not a file");
        QTest::newRow("a socket") << "socket" << QByteArray("is a socket, not a file");
        QTest::newRow("a folder") << "folder" << QByteArray("is a folder, not a file");
        QTest::newRow("one byte over 64 MB") << "large" << QByteArray("is larger than 64 MB (67108865 bytes)");
        QTest::newRow("a link to /dev/zero") << "link" << QByteArray("is a device, not a file");
    }
    void includeRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, why);
        QByteArray name;
        int socketFd = -1;
        if (kind == "device") {
            name = "/dev/zero";
        } else if (kind == "fifo") {
            name = "pipe.fs";
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        } else if (kind == "socket") {
            name = "sock.fs";
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, name.constData());
            QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        } else if (kind == "folder") {
            name = "folder.fs";
            QVERIFY(QDir().mkdir(QString::fromLatin1(name)));
        } else if (kind == "large") {
            name = "large.fs";
            QFile big(QString::fromLatin1(name));
            QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(64 * 1024 * 1024 + 1)); // sparse
        } else {
            name = "zero.fs";
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), QString::fromLatin1(name)));
        }
        ScriptedBoard board;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"\\ include " + name, "after"}));
        QVERIFY(waitFinished(done));
        if (socketFd >= 0) ::close(socketFd);
        QCOMPARE(board.sentLines(), Lines{"after"});
        // The reason names the file it is about, as the system resolved the name.
        const QByteArray read = QFile::encodeName(QFileInfo(QString::fromLatin1(name)).canonicalFilePath());
        QVERIFY(read.startsWith('/'));
        QCOMPARE(board.logs, (Lines{kStarted, "\\ include " + name, "ERROR -Include file \"" + name + "\" not found! ",
                                    "Include file \"" + read + "\" " + why, "2 lines in 0.0 s", kCompleted}));
        QCOMPARE(board.warnings, Lines{"Include File not found: " + name});
        QCOMPARE(engine.includeLevel(), 0);
    }

    // The compile question is open (hold) while a line waits and the reply timer runs out
    // behind it: nothing is sent until release(); then the answer decides.
    void holdDuringWait_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<Lines>("sent");
        QTest::addColumn<Lines>("logs");
        // The question stays open for two seconds: the answer is no slow reply of the board,
        // and the time is the user's, left out of the figures.
        QTest::newRow("Yes") << QStringLiteral("yes") << Lines{"l1", "l2"} << Lines{kStarted, "2 lines in 0.0 s", kCompleted};
        QTest::newRow("No") << QStringLiteral("no") << Lines{"l1"} << Lines{kStarted, kTimeout, "1 line in 0.0 s", kCancelled};
        QTest::newRow("closed without an answer")
            << QString() << Lines{"l1", "l2"} << Lines{kStarted, kTimeout, "2 lines in 0.0 s", kCompleted};
    }
    void holdDuringWait()
    {
        QFETCH(QString, answer);
        QFETCH(Lines, sent);
        QFETCH(Lines, logs);
        ScriptedBoard board;
        board.silent = [](const QByteArray &line) { return line == "l1"; };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        engine.setReplyTimeoutMs(50);
        board.onWrite = [&engine](const QByteArray &line) {
            if (line == "l1")
                QTimer::singleShot(0, &engine, &UploadEngine::hold);
        };
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"l1", "l2"}));
        QTRY_COMPARE(tagOf(&board.port), 2); // the reply timer ran out inside the question
        QTest::qWait(60);
        QCOMPARE(board.sentLines(), Lines{"l1"});
        QVERIFY(board.logs.count(kTimeout) == 0);
        board.clockMs += 2000;
        if (answer == "yes")
            board.port.setReplyState(ReplyState::EndOfLine);
        else if (answer == "no")
            setTag(&board.cancelButton, 1);
        QTest::qWait(20);
        QCOMPARE(board.sentLines(), Lines{"l1"});
        engine.release();
        QVERIFY(waitFinished(done));
        QCOMPARE(board.sentLines(), sent);
        QCOMPARE(board.logs, logs);
    }

    void holdBetweenLines()
    {
        // A reply with a complaint comes in and, in the same turn, the compile question
        // opens: the next line waits for the question to close.
        ScriptedBoard board;
        board.silent = [](const QByteArray &line) { return line == "l1"; };
        board.complaintWaiting = true;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"l1", "l2"}));
        board.port.setReplyState(ReplyState::EndOfLine);
        engine.hold();
        QTest::qWait(50);
        QCOMPARE(board.sentLines(), Lines{"l1"});
        engine.release();
        QVERIFY(waitFinished(done));
        QCOMPARE(board.sentLines(), (Lines{"l1", "l2"}));
        QCOMPARE(board.logs, (Lines{kStarted, "2 lines in 0.0 s", kCompleted}));
    }

    void refusedStarts()
    {
        ScriptedBoard board;
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);

        // Port closed or nothing to send: nothing starts and nothing is logged, but the
        // cancel flag and the include level are reset.
        setTag(&board.cancelButton, 1);
        board.open = false;
        QVERIFY(!engine.start({"x"}));
        board.open = true;
        QVERIFY(!engine.start({}));
        QVERIFY(board.logs.isEmpty());
        QVERIFY(board.written.isEmpty());
        QCOMPARE(tagOf(&board.cancelButton), 0);
        QCOMPARE(board.levels, (QList<int>{0, 0}));

        // A second upload while one waits is refused and changes nothing.
        board.replyDelayMs = 30;
        QVERIFY(engine.start({"a", "b"}));
        QVERIFY(engine.isRunning());
        QVERIFY(!engine.start({"other"}));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.sentLines(), (Lines{"a", "b"}));
        QCOMPARE(board.logs, (Lines{kStarted, "2 lines in 0.0 s", kCompleted}));
        // And the next one runs again.
        QVERIFY(engine.start({"c"}));
        QTRY_COMPARE(done.count(), 2);
        QCOMPARE(board.sentLines(), (Lines{"a", "b", "c"}));
    }

    void failingWrite()
    {
        writeFile(QStringLiteral("f.fs"), "f1\nf2\n");
        ScriptedBoard board;
        board.failOn = "f2";
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        engine.setClock(board.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start({"l1", "\\ include f.fs", "l3"}));
        QVERIFY(waitFinished(done));
        QCOMPARE(board.sentLines(), (Lines{"l1", "f1"}));
        QCOMPARE(board.logs, (Lines{kStarted, "\\ include f.fs", found("f.fs"),
                                    "Upload stopped: could not write to the serial port (device gone)",
                                    cancelled("f.fs"), "2 lines in 0.0 s", kCancelled}));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QCOMPARE(board.ended, QList<bool>{true});
        QCOMPARE(board.progress.last(), qMakePair(5, 0)); // f.fs's lines joined the bar's total
        QCOMPARE(board.levels.last(), 0);
        QVERIFY(!SharedFlags::UploadActive);
        QVERIFY(!engine.isRunning());
        // Nothing happens afterwards: no timer, no late send.
        QTest::qWait(30);
        QCOMPARE(board.written.size(), 2);
    }

    // The whole path over a real pseudo-terminal: the engine's host writes to the
    // slave side, a board on the master side echoes each line and answers " ok" after
    // its CR in pieces, and the host's receive side sets ReplyState when a CR arrives,
    // as the receive path does. The board must have received exactly the expected bytes.
    void realPseudoTerminal()
    {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
        int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        QVERIFY(slave >= 0);
        termios t;
        QVERIFY(tcgetattr(slave, &t) == 0);
        cfmakeraw(&t);
        QVERIFY(tcsetattr(slave, TCSANOW, &t) == 0);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);

        QByteArray inc;
        Lines staging;
        QByteArray expected;
        for (int i = 0; i < 300; ++i) {
            const QByteArray l = ": w" + QByteArray::number(i) + " " + QByteArray::number(i) + " . ;";
            inc += l + "\r\n";
            expected += l + '\r';
        }
        writeFile(QStringLiteral("words.fs"), inc);
        staging.append("\\ include words.fs");
        for (int i = 0; i < 700; ++i) {
            const QByteArray l = i % 7 == 0 ? QByteArray() : "\xb0 line " + QByteArray::number(i);
            staging.append(l);
            if (!l.isEmpty())
                expected += l + '\r';
        }

        struct PtyHost : ScriptedBoard {
            int fd = -1;
            bool writeToPort(const QByteArray &bytes, QString *error) override
            {
                written.append(bytes);
                if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
                    *error = QString::fromLocal8Bit(strerror(errno));
                    return false;
                }
                return true;
            }
        } host;
        host.fd = slave;

        // The board: echo at once, the reply's line end after the whole line.
        QByteArray received, pendingLine;
        QSocketNotifier boardSide(master, QSocketNotifier::Read);
        connect(&boardSide, &QSocketNotifier::activated, [&] {
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                received.append(buf[i]);
                if (buf[i] == '\r') {
                    const QByteArray answer = pendingLine + "  ok<#,ram> \r\n";
                    QVERIFY(::write(master, answer.constData(), size_t(answer.size())) == answer.size());
                    pendingLine.clear();
                } else {
                    pendingLine.append(buf[i]);
                }
            }
        });
        // The receive side.
        QByteArray terminal;
        QSocketNotifier hostSide(slave, QSocketNotifier::Read);
        connect(&hostSide, &QSocketNotifier::activated, [&] {
            char buf[4096];
            const ssize_t n = ::read(slave, buf, sizeof buf);
            if (n <= 0)
                return;
            const QByteArray chunk(buf, int(n));
            terminal += chunk;
            if (chunk.contains('\r'))
                host.port.setReplyState(ReplyState::EndOfLine);
        });

        UploadEngine engine(&host, &host.port, &host.cancelButton);
        engine.setClock(host.clock());
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start(staging));
        QVERIFY(waitFinished(done, 60000));
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
        QVERIFY(!host.logs.contains(kTimeout));
        QCOMPARE(host.logs.last(), kCompleted);
        ::close(slave);
        ::close(master);
    }
};

QTEST_GUILESS_MAIN(TestUploadEngine)
#include "tst_uploadengine.moc"
