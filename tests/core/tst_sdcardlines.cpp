// The SD-card commands' lines byte for byte, and the upload engine's single-line path
// that sends them: each line after the board's answer, the prompt wait after an
// appending line bounded by the reply timeout and stopped by "Cancel upload".
#include "ScriptedBoard.h"
#include "source/SdCardLines.h"

#include <QSignalSpy>
#include <QtTest>

using Lines = QList<QByteArray>;
using Single = UploadEngine::SingleLine;
using End = UploadEngine::LinesEnd;

namespace {
Lines texts(const QList<Single> &lines)
{
    Lines out;
    for (const Single &l : lines) out << l.text;
    return out;
}
QList<bool> prompts(const QList<Single> &lines)
{
    QList<bool> out;
    for (const Single &l : lines) out << l.thenPrompt;
    return out;
}

// The scripted board with the window's prompt flag: the board shows "-->" promptMs after
// each line's answer, unless it never does. A real board's prompt ends its reply, so it
// never comes after the next line went out: a prompt still due then is not shown (on a
// loaded machine the timers of two lines could otherwise fire out of step).
struct Rig {
    ScriptedBoard board;
    QObject promptHolder;
    UploadEngine engine{&board, &board.port, &board.cancelButton};
    QSignalSpy ends{&engine, &UploadEngine::linesFinished};
    bool showsPrompt = true;
    int promptMs = 0;
    int linesWritten = 0;

    Rig()
    {
        board.esp32 = true;
        board.onWrite = [this](const QByteArray &line) {
            const int written = ++linesWritten;
            if (!showsPrompt) return;
            QTimer::singleShot(board.replyDelayMs + promptMs, &promptHolder, [this, line, written] {
                if (written != linesWritten) return;
                board.journal.append("prompt " + line);
                setSdPrompt(&promptHolder, SdPrompt::Seen);
                engine.promptSeen();
            });
        };
    }
    bool finished(int ms = 5000) { return !ends.isEmpty() || ends.wait(ms); }
    End end() const { return ends.at(0).at(0).value<End>(); }
};
}

class TestSdCardLines : public QObject {
    Q_OBJECT
private slots:
    void init() { SharedFlags::UploadActive = false; }

    void commandLines_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("SDbegin") << "begin" << QByteArray("X.TXT") << Lines{"SDbegin"};
        QTest::newRow("DIR") << "dir" << QByteArray("X.TXT") << Lines{"SDdir"};
        QTest::newRow("read") << "read" << QByteArray("Abcd1234.txt") << Lines{"z\" /Abcd1234.txt\" SDreadF "};
        QTest::newRow("read, no name set") << "read" << QByteArray() << Lines{"z\" /\" SDreadF "};
        QTest::newRow("delete") << "remove" << QByteArray("OLD.F") << Lines{"z\" /OLD.F\" SDdeleteF"};
    }
    void commandLines()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, name);
        QFETCH(Lines, lines);
        QList<Single> got = command == "begin" ? SdCardLines::begin()
                            : command == "dir"  ? SdCardLines::dir()
                            : command == "read" ? SdCardLines::read(name)
                                                : SdCardLines::remove(name);
        QCOMPARE(texts(got), lines);
        QCOMPARE(prompts(got), QList<bool>(lines.size(), false));
    }

    void saveLines_data()
    {
        QTest::addColumn<Lines>("editor");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("three lines, one empty")
            << Lines{": sq dup * ;", "", "  5 sq ."}
            << Lines{"S\" : sq dup * ;\" ", "S>Zcrlf Z\" /T.TXT\" SDwriteF DROP",
                     "S\" \" S>Zcrlf Z\" /T.TXT\" SDappendF DROP", "S\"   5 sq .\" S>Zcrlf Z\" /T.TXT\" SDappendF DROP"};
        QTest::newRow("one line: the string and the creating line") << Lines{"x"}
                                                                   << Lines{"S\" x\" ", "S>Zcrlf Z\" /T.TXT\" SDwriteF DROP"};
        QTest::newRow("empty editor: an empty string") << Lines{}
                                                      << Lines{"S\" \" ", "S>Zcrlf Z\" /T.TXT\" SDwriteF DROP"};
        QTest::newRow("bytes kept") << Lines{"\x80\xe9\t"} << Lines{"S\" \x80\xe9\t\" ", "S>Zcrlf Z\" /T.TXT\" SDwriteF DROP"};
    }
    void saveLines()
    {
        QFETCH(Lines, editor);
        QFETCH(Lines, lines);
        const QList<Single> got = SdCardLines::save(editor, "T.TXT");
        QCOMPARE(texts(got), lines);
        // Only the appending lines wait for the prompt.
        QList<bool> expected(lines.size(), true);
        expected[0] = expected[1] = false;
        QCOMPARE(prompts(got), expected);
        QVERIFY(SdCardLines::canSave(editor));
    }

    void doubleQuoteRefused_data()
    {
        QTest::addColumn<Lines>("editor");
        QTest::addColumn<bool>("ok");
        QTest::newRow("none") << Lines{"1 2 +", "\\ a comment"} << true;
        QTest::newRow("in a comment") << Lines{"1 2 +", "\\ say \"hi\""} << false;
        QTest::newRow("one alone, first line") << Lines{"\""} << false;
        QTest::newRow("curly quotes are no double quote") << Lines{"\x93x\x94"} << true;
    }
    void doubleQuoteRefused()
    {
        QFETCH(Lines, editor);
        QFETCH(bool, ok);
        QCOMPARE(SdCardLines::canSave(editor), ok);
    }

    void logTexts()
    {
        QCOMPARE(SdCardLines::beginLog(), QByteArray("Trying a \"SDbegin\" word to ESP32Forth "));
        QCOMPARE(SdCardLines::dirLog(), QByteArray("Trying a \"SDdir\" word to ESP32Forth "));
        QCOMPARE(SdCardLines::readLog(), QByteArray("Read a file from SDcard "));
        QCOMPARE(SdCardLines::saveLog("A.TXT"), QByteArray("Write file to SDcard: A.TXT"));
        QCOMPARE(SdCardLines::savedLog("A.TXT"), QByteArray("File written to SDcard: A.TXT"));
    }

    // ---- the single-line path ----

    void linesOneAfterTheOther()
    {
        Rig rig;
        rig.promptMs = 30; // the prompt comes well after the answer
        QVERIFY(rig.engine.sendLines(SdCardLines::save({"a", "b", "c"}, "F"), &rig.promptHolder));
        QVERIFY(rig.engine.isRunning());
        QVERIFY(rig.finished());
        QCOMPARE(rig.end(), End::Completed);
        QCOMPARE(rig.board.sentLines(), texts(SdCardLines::save({"a", "b", "c"}, "F")));
        // Each line after the answer of the one before; after an appending line, also
        // after its prompt (the board shows one after every line; only those are waited for).
        const Lines sent = texts(SdCardLines::save({"a", "b", "c"}, "F"));
        const Lines &j = rig.board.journal;
        for (int i = 0; i + 1 < sent.size(); ++i) {
            const qsizetype next = j.indexOf("sent " + sent[i + 1]);
            QVERIFY(j.indexOf("reply " + sent[i]) < next);
            const qsizetype prompt = j.indexOf("prompt " + sent[i]);
            if (i >= 2) QVERIFY2(prompt >= 0 && prompt < next, sent[i].constData());
        }
        // Not an upload: no upload log lines, no progress, no upload end, not marked active.
        QVERIFY(rig.board.logs.isEmpty());
        QVERIFY(rig.board.progress.isEmpty());
        QVERIFY(rig.board.ended.isEmpty());
        QCOMPARE(rig.board.writesWhileInactive, rig.board.written.size());
        QVERIFY(!rig.engine.isRunning());
    }

    void lineEndIsTheProcessorTypes()
    {
        Rig rig;
        rig.board.esp32 = false;
        QVERIFY(rig.engine.sendLines(SdCardLines::dir(), &rig.promptHolder));
        QVERIFY(rig.finished());
        QCOMPARE(rig.board.written, Lines{"SDdir\r"});
    }

    void noPromptStopsTheRest()
    {
        Rig rig;
        rig.showsPrompt = false;
        rig.engine.setReplyTimeoutMs(150);
        QVERIFY(rig.engine.sendLines(SdCardLines::save({"a", "b", "c"}, "F"), &rig.promptHolder));
        QVERIFY(rig.finished());
        QCOMPARE(rig.end(), End::NoPrompt);
        QCOMPARE(rig.board.sentLines().size(), 3); // the string, the creating line, the first appending line
        QTest::qWait(300);
        QCOMPARE(rig.board.sentLines().size(), 3);
        QVERIFY(!rig.engine.isRunning());
    }

    void noPromptWaitBeforeAppending()
    {
        // A one-line editor: the string and the creating line wait for their answers only.
        Rig rig;
        rig.showsPrompt = false;
        QVERIFY(rig.engine.sendLines(SdCardLines::save({"a"}, "F"), &rig.promptHolder));
        QVERIFY(rig.finished());
        QCOMPARE(rig.end(), End::Completed);
        QCOMPARE(rig.board.sentLines().size(), 2);
    }

    void cancelStopsThePromptWait()
    {
        Rig rig;
        rig.showsPrompt = false; // the wait would last the whole reply timeout
        rig.board.onWrite = [&](const QByteArray &line) {
            if (line.contains("SDappendF"))
                QTimer::singleShot(50, &rig.promptHolder, [&] {
                    setCancelRequest(&rig.board.cancelButton, CancelRequest::Requested);
                    rig.engine.cancelPressed();
                });
        };
        QVERIFY(rig.engine.sendLines(SdCardLines::save({"a", "b", "c"}, "F"), &rig.promptHolder));
        QVERIFY(rig.finished(8000));
        QCOMPARE(rig.end(), End::Cancelled);
        QCOMPARE(rig.board.sentLines().size(), 3);
        QCOMPARE(cancelRequestOf(&rig.board.cancelButton), CancelRequest::None); // cleared at the end
    }

    void cancelBetweenLines()
    {
        Rig rig;
        rig.board.replyDelayMs = 60;
        rig.board.onWrite = [&](const QByteArray &line) {
            if (line.startsWith("S\" a")) setCancelRequest(&rig.board.cancelButton, CancelRequest::Requested);
        };
        QVERIFY(rig.engine.sendLines(SdCardLines::save({"a", "b"}, "F"), &rig.promptHolder));
        QVERIFY(rig.finished());
        QCOMPARE(rig.end(), End::Cancelled);
        QCOMPARE(rig.board.sentLines(), Lines{"S\" a\" "});
    }

    void cancelAfterTheLastLineChangesNothing()
    {
        Rig rig;
        rig.board.replyDelayMs = 40;
        rig.board.onWrite = [&](const QByteArray &) { setCancelRequest(&rig.board.cancelButton, CancelRequest::Requested); };
        QVERIFY(rig.engine.sendLines(SdCardLines::begin(), &rig.promptHolder));
        QVERIFY(rig.finished());
        QCOMPARE(rig.end(), End::Completed);
    }

    void silentLinesLoggedNotAsked()
    {
        Rig rig;
        rig.board.silent = [](const QByteArray &) { return true; };
        rig.engine.setReplyTimeoutMs(60);
        const QList<Single> four{Single{"1"}, Single{"2"}, Single{"3"}, Single{"4"}};
        QVERIFY(rig.engine.sendLines(four, &rig.promptHolder));
        QVERIFY(rig.finished());
        QCOMPARE(rig.end(), End::Completed); // each line goes on after its timeout
        QCOMPARE(rig.board.sentLines(), (Lines{"1", "2", "3", "4"}));
        QCOMPARE(rig.board.logs, Lines(4, "Source upload had a (5 sec) TIMEOUT - did not get a CR from MCU"));
        QVERIFY(rig.board.silenceQuestions.isEmpty());
    }

    void writeFailureEndsIt()
    {
        Rig rig;
        rig.board.failOn = "S>Zcrlf Z\" /F\" SDwriteF DROP";
        QVERIFY(rig.engine.sendLines(SdCardLines::save({"a", "b"}, "F"), &rig.promptHolder));
        QVERIFY(rig.finished());
        QCOMPARE(rig.end(), End::WriteFailed);
        QCOMPARE(rig.ends.at(0).at(1).toString(), QStringLiteral("device gone"));
        QCOMPARE(rig.board.sentLines(), Lines{"S\" a\" "});
        QVERIFY(!rig.engine.isRunning());
    }

    void refused()
    {
        Rig rig;
        QVERIFY(!rig.engine.sendLines({}, &rig.promptHolder));
        rig.board.open = false;
        QVERIFY(!rig.engine.sendLines(SdCardLines::dir(), &rig.promptHolder));
        rig.board.open = true;
        // One job at a time, and none while an upload runs (or an upload while a job runs).
        rig.board.silent = [](const QByteArray &) { return true; };
        QVERIFY(rig.engine.start({"1 2 +"}));
        QVERIFY(!rig.engine.sendLines(SdCardLines::dir(), &rig.promptHolder));
        Rig other;
        other.board.silent = [](const QByteArray &) { return true; };
        QVERIFY(other.engine.sendLines(SdCardLines::dir(), &other.promptHolder));
        QVERIFY(!other.engine.sendLines(SdCardLines::dir(), &other.promptHolder));
        QVERIFY(!other.engine.start({"1 2 +"}));
        QCOMPARE(other.board.sentLines(), Lines{"SDdir"});
    }
};

QTEST_GUILESS_MAIN(TestSdCardLines)
#include "tst_sdcardlines.moc"
