// Uploads from the source window to a simulated board on a real pseudo-terminal,
// compared byte for byte with what the board received.
#include "UploadRig.h"

#include "common/Bytes.h"
#include "common/SharedFlags.h"
#include "source/SourceWindow.h"
#include "source/CodeEditor.h"
#include "source/IncludeFrame.h"
#include "session/ComPort.h"
#include "terminal/MainWindow.h"
#include "tools/LogWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>

#include <sys/stat.h>

using namespace UploadRig;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The upload's summary line: "N lines in T s (R lines/s)".
bool isSummary(const QByteArray &message)
{
    static const QRegularExpression form(QStringLiteral("^\\d+ lines? in \\d+\\.\\d s( \\(\\d+(\\.\\d)? lines/s\\))?$"));
    return form.match(QString::fromLatin1(message)).hasMatch();
}
// Selects lines [first, last] of the editor, line ends included.
void selectLines(int first, int last)
{
    QTextDocument *doc = SourceFile->Memo1->document();
    QTextCursor c(doc);
    c.setPosition(doc->findBlockByNumber(first).position());
    c.setPosition(doc->findBlockByNumber(last + 1).position(), QTextCursor::KeepAnchor);
    SourceFile->Memo1->setTextCursor(c);
}

}

class TestUpload : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        AppFixture::wipeSettings();
        QDir::setCurrent(QDir::homePath());
    }
    void byteExact_data();
    void byteExact();
    void nestedIncludes();
    void selection_data();
    void selection();
    void cancelAndSecondUpload();
    void compileQuestion_data();
    void compileQuestion();
    void portClosedDuringUpload_data();
    void portClosedDuringUpload();
    void eightBitText();
    void clsClearsEverythingBefore();
    void nakComplaint_data();
    void yesToAllForTheRestOfTheUpload();
    void editorFollowsTheUpload();
    void nakComplaint();
    void mecrispMisspeltWordInAnInclude_data();
    void mecrispMisspeltWordInAnInclude();
    void esp32WaitsForThePrompt_data();
    void esp32WaitsForThePrompt();
    void silentBoard();
    void firstLineEndCheckBox();
    void strangeIncludes();
    void tableReachesTheBoard_data();
    void tableReachesTheBoard();
    void slowReplyNamesTheEditorLine();
};

void TestUpload::byteExact_data()
{
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("FlashForth, CR") << "arduino" << QByteArray("\r");
    QTest::newRow("ESP32Forth, LF") << "esp32" << QByteArray("\n");
}

void TestUpload::byteExact()
{
    QFETCH(QString, flavour);
    QFETCH(QByteArray, end);
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b) high += char(b);
    // 2,000 lines: code, comments with and without leading blanks, empty lines, tabs, and
    // the bytes 0x80 to 0xFF inside a comment.
    QByteArray file, expected;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray line;
        bool sent = true;
        switch (i % 10) {
        case 0: line = "\\ comment " + n; sent = false; break;
        case 1: line = ""; sent = false; break;
        case 2: line = "   \\ indented comment " + n; break;
        case 3: line = "( " + high + " ) " + n + " drop"; break;
        case 4: line = "\t" + n + " \t1 + drop\t"; break;
        case 5: line = ": w" + n + " " + n + " 2 * ;"; break;
        default: line = n + " " + n + " + drop  "; break;
        }
        file += line + (i % 3 == 0 ? "\n" : "\r\n");
        if (sent) expected += line + end;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("big.fs");
    writeFile(path, file);

    BoardSim board(flavour);
    AppFixture app;
    app.start();
    if (flavour == QLatin1String("esp32")) Korvex->ESP32->trigger();
    connectTo(board);
    openByDialog(app, path);
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    QVERIFY(board.waitReceived(kConnect + expected, 10000));
    QCOMPARE(board.received(), kConnect + expected);
    QVERIFY2(app.asked.size() == 1, "only the open dialog was shown"); // no compile question, no warning
    const QList<QByteArray> log = logMessages();
    QCOMPARE(log.count("Sourcefile parsing started"), 1);
    QCOMPARE(log.last(), QByteArray("Sourcefile parsing completed"));
    QVERIFY(!log.contains("Source upload had a (5 sec) TIMEOUT - did not get a CR from MCU"));
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("All text send to processor"));
    QCOMPARE(SourceFile->ProgressBar1->maximum(), 2000);
    QCOMPARE(SourceFile->ProgressBar1->value(), 0);
    QVERIFY(SourceFile->Button1->isEnabled());
    QVERIFY(!SharedFlags::UploadActive);
    // The board's replies reached the terminal pane.
    QTRY_VERIFY(Korvex->paneText().contains("1999 1999 + drop"));
}

void TestUpload::nestedIncludes()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("main.fs"), "1 drop\r\n\\ include \"b.fs\"\r\n2 drop\r\n\\ log main done\r\n");
    writeFile(dir.filePath("b.fs"), "\\ file b\r\n3 drop\r\n#include <c.fs>\r\n4 drop\r\n");
    writeFile(dir.filePath("c.fs"), "5 drop\n( include b.fs )\n6 drop\n\\ include \"missing.fs\"\n\\ eof\n7 drop\n");

    BoardSim board;
    AppFixture app;
    app.start();
    connectTo(board);
    openByDialog(app, dir.filePath("main.fs")); // also makes the file's folder the current one

    // What the window shows while the innermost file waits in its first warning box.
    struct Snapshot {
        QString label;
        QRect view;
        bool frameShown = false;
        QByteArray included;
        QByteArray received;
    };
    QList<Snapshot> seen;
    QStringList warnings;
    Asker::setHook([&](const Asker::Request &r) {
        if (r.kind == Asker::Kind::Warning) {
            warnings << r.text;
            Snapshot s;
            s.label = SourceFile->lbIncludeLevel->text();
            if (auto *v = SourceFile->IncludeFrame1->findChild<QPlainTextEdit *>(QStringLiteral("MemoLevel2"))) s.view = v->geometry();
            s.frameShown = !SourceFile->IncludeFrame1->isHidden();
            s.included = memoBytes(SourceFile->MemoSourceFileList);
            s.received = board.received();
            seen << s;
        }
        return Asker::Answer{};
    });
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    const QByteArray expected = "1 drop\r3 drop\r5 drop\r( include b.fs )\r6 drop\r4 drop\r2 drop\r";
    QVERIFY(board.waitReceived(kConnect + expected));
    QCOMPARE(board.received(), kConnect + expected);
    QCOMPARE(logMessages().last(), QByteArray("Sourcefile parsing completed"));
    // 4 + 4 + 5 lines walked (b.fs once; c.fs's last line lies after its end-of-file
    // directive), in the log and beside the bar.
    const QByteArray summary = logMessages().value(logMessages().size() - 2);
    QVERIFY2(isSummary(summary) && summary.startsWith("13 lines in "), summary.constData());
    QCOMPARE(SourceFile->lbUploadRate->text(), QString::fromLatin1(summary));
    QCOMPARE(warnings, (QStringList{QStringLiteral("Include File b.fs already included! SKIPPING it now!"),
                                    QStringLiteral("Include File not found: missing.fs")}));
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].label, QStringLiteral("(Include level: 2)"));
    QCOMPARE(seen[0].view, QRect(60, 60, 817 - 120, 240 - 120));
    QVERIFY(seen[0].frameShown);
    QCOMPARE(seen[0].included, QByteArray("b.fs\nc.fs"));
    // The box holds the upload: nothing after the directive line went out meanwhile.
    QCOMPARE(seen[0].received, kConnect + "1 drop\r3 drop\r5 drop\r( include b.fs )\r");
    // The missing file took a level of its own while its box was open.
    QCOMPARE(seen[1].label, QStringLiteral("(Include level: 3)"));
    QCOMPARE(seen[1].included, QByteArray("b.fs\nc.fs\nmissing.fs"));
    // Everything is back at rest.
    QCOMPARE(SourceFile->lbIncludeLevel->text(), QStringLiteral("(Include level: 0)"));
    QVERIFY(SourceFile->IncludeFrame1->findChildren<QPlainTextEdit *>().isEmpty());
    QVERIFY(SourceFile->IncludeFrame1->isHidden());
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("All text send to processor"));
}

void TestUpload::selection_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("first"); // selected lines; -1: no selection
    QTest::addColumn<int>("last");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("two of four lines") << QByteArray("1 drop\n2 drop\n3 drop\n4 drop\n") << 1 << 2 << QByteArray("2 drop\r3 drop\r");
    QTest::newRow("no selection") << QByteArray("1 drop\n2 drop\n") << -1 << -1 << QByteArray();
    QTest::newRow("one-line editor, all selected") << QByteArray("1 drop") << 0 << -1 << QByteArray();
}

void TestUpload::selection()
{
    QFETCH(QByteArray, text);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QByteArray, sent);
    BoardSim board;
    AppFixture app;
    app.start();
    connectTo(board);
    setMemoBytes(SourceFile->Memo1, text);
    if (last >= 0) selectLines(first, last);
    else if (first == 0) SourceFile->Memo1->selectAll();
    SourceFile->Button2->click();
    QVERIFY(waitUploadEnd());
    QCOMPARE(logMessages().contains("Sourcefile parsing started"), !sent.isEmpty());
    // A whole-text upload afterwards shows that nothing else went out before it.
    setMemoBytes(SourceFile->Memo1, "99 drop");
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    QVERIFY(board.waitReceived(kConnect + sent + "99 drop\r"));
}

// A board that takes more than a second per line: each reply is logged with the file and
// the editor's line number, also when only a selection was sent.
void TestUpload::slowReplyNamesTheEditorLine()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("slow.fs"), "1 drop\n2 drop\n3 drop\n4 drop\n");
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--delay-ms"), QStringLiteral("1100")});
    AppFixture app;
    app.start();
    connectTo(board);
    openByDialog(app, dir.filePath("slow.fs"));
    selectLines(1, 2);
    SourceFile->Button2->click();
    QVERIFY(waitUploadEnd(15000));
    QList<QByteArray> slow;
    for (const QByteArray &m : logMessages())
        if (m.startsWith("Slow reply (")) slow << m.mid(m.indexOf(" s) at ") + 7);
    const QByteArray file = QFile::encodeName(dir.filePath("slow.fs"));
    QCOMPARE(slow, (QList<QByteArray>{file + " line 2: 2 drop", file + " line 3: 3 drop"}));
    const QByteArray summary = logMessages().value(logMessages().size() - 2);
    QVERIFY2(summary.startsWith("2 lines in ") && isSummary(summary), summary.constData());
}

void TestUpload::cancelAndSecondUpload()
{
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--delay-ms"), QStringLiteral("300")});
    AppFixture app;
    app.start();
    // With the port closed neither button does anything.
    setMemoBytes(SourceFile->Memo1, "1 drop\n2 drop\n3 drop\n4 drop\n5 drop\n");
    SourceFile->Button1->click();
    SourceFile->Memo1->selectAll();
    SourceFile->Button2->click();
    QVERIFY(LOGform->lines().isEmpty());
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("Text-Changed/Updated!"));

    connectTo(board);
    SourceFile->Button1->click();
    QVERIFY(SourceFile->Engine->isRunning());
    QVERIFY(!SourceFile->Button1->isEnabled());
    QVERIFY(!SourceFile->Button2->isEnabled());
    // A second upload while one runs is refused.
    SourceFile->SendTextToMCU(1);
    QVERIFY(board.waitReceived(kConnect + "1 drop\r"));
    SourceFile->btCancel->click();
    QCOMPARE(tagOf(SourceFile->btCancel), 1);
    QVERIFY(waitUploadEnd(10000));
    // The line that was waiting got its reply; nothing was sent after it.
    QTest::qWait(400);
    QCOMPARE(board.received(), kConnect + "1 drop\r");
    const QList<QByteArray> log = logMessages();
    QCOMPARE(log.count("Sourcefile parsing started"), 1);
    QCOMPARE(log.last(), QByteArray("Sourcefile parsing CANCELED!"));
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("Upload CANCELED!"));
    QCOMPARE(SourceFile->ProgressBar1->value(), 1); // stays where it stopped
    QCOMPARE(tagOf(SourceFile->btCancel), 0);
    QVERIFY(SourceFile->Button1->isEnabled());
    QVERIFY(SourceFile->Button2->isEnabled());
}

void TestUpload::compileQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("inInclude"); // the lines come from an included file
    QTest::addColumn<int>("delayMs");    // the board's compile time per line
    QTest::newRow("Yes goes on") << true << false << 100;
    QTest::newRow("No cancels") << false << false << 100;
    QTest::newRow("include file, Yes goes on") << true << true << 100;
    QTest::newRow("include file, No cancels") << false << true << 100;
    // A fast board answers with the complaint and its prompt in one chunk, and plain
    // lines go out from where the reply is seen: the complaint still comes first.
    QTest::newRow("fast board, Yes goes on") << true << false << 0;
    QTest::newRow("fast board, include file, No cancels") << false << true << 0;
}

void TestUpload::compileQuestion()
{
    QFETCH(bool, yes);
    QFETCH(bool, inInclude);
    QFETCH(int, delayMs);
    // Received line 4 is the upload's second line (the connect sends two empty lines).
    // A line sent behind the open box would show.
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--complain-at"), QStringLiteral("4"),
                                               QStringLiteral("--delay-ms"), QString::number(delayMs)});
    AppFixture app;
    app.start();
    connectTo(board);
    QByteArray atOpen, atAnswer;
    int questions = 0;
    Asker::setHook([&](const Asker::Request &r) {
        Asker::Answer a;
        if (r.kind == Asker::Kind::Question) {
            ++questions;
            // The user takes a while to answer; the program's events go on meanwhile.
            QTest::qWait(50);
            atOpen = board.received();
            QTest::qWait(400);
            atAnswer = board.received();
            a.accepted = yes;
        }
        return a;
    });
    const QByteArray lines = "1 drop\n2 drop\n3 drop\n4 drop\n";
    QTemporaryDir dir;
    if (inInclude) {
        writeFile(dir.filePath("inc.fs"), lines);
        QDir::setCurrent(dir.path());
        setMemoBytes(SourceFile->Memo1, "\\ include \"inc.fs\"\n"); // not sent: comment lines are skipped
    } else {
        setMemoBytes(SourceFile->Memo1, lines);
    }
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd(20000));
    QCOMPARE(questions, 1);
    // The complaint came as the answer to the second line: the box opens before the
    // third line goes out, and nothing goes out while it is open.
    QCOMPARE(atOpen, kConnect + "1 drop\r2 drop\r");
    QCOMPARE(atAnswer, atOpen);
    const QList<QByteArray> log = LOGform->lines();
    QCOMPARE(std::count_if(log.cbegin(), log.cend(), [](const QByteArray &l) { return l.endsWith(" Warning during compile"); }), 1);
    const QByteArray all = kConnect + "1 drop\r2 drop\r3 drop\r4 drop\r";
    if (yes) QVERIFY(board.waitReceived(all));
    QTest::qWait(300);
    QCOMPARE(board.received(), yes ? all : atAnswer);
    QCOMPARE(logMessages().last(), yes ? QByteArray("Sourcefile parsing completed") : QByteArray("Sourcefile parsing CANCELED!"));
    QVERIFY(isSummary(logMessages().value(logMessages().size() - 2)));
    if (inInclude)
        QCOMPARE(logMessages().value(logMessages().size() - 3),
                 yes ? QByteArray("File \"inc.fs\" parsed ") : QByteArray("File \"inc.fs\" upload CANCELED! "));
    QCOMPARE(SourceFile->panelText(2), yes ? QStringLiteral("All text send to processor") : QStringLiteral("Upload CANCELED!"));
}

void TestUpload::portClosedDuringUpload_data()
{
    QTest::addColumn<bool>("unplugged"); // the board goes away, or "Serial Disconnect"
    QTest::newRow("Serial Disconnect") << false;
    QTest::newRow("the board goes away") << true;
}

// The port closes while a line waits for its reply: the upload ends at once, not at the
// line's reply timeout, and says why.
void TestUpload::portClosedDuringUpload()
{
    QFETCH(bool, unplugged);
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--delay-ms"), QStringLiteral("300")});
    AppFixture app;
    app.start();
    connectTo(board);
    writeFile(QDir::current().filePath(QStringLiteral("inc.fs")), "2 drop\n3 drop\n");
    setMemoBytes(SourceFile->Memo1, "1 drop\n\\ include inc.fs\n4 drop\n");
    SourceFile->Button1->click();
    QVERIFY(board.waitReceived(kConnect + "1 drop\r"));
    QVERIFY(board.waitReceived(kConnect + "1 drop\r2 drop\r"));
    if (unplugged) {
        board.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!Session->ComPort1->connected(), 3000);
    } else {
        Korvex->Disconnect1->trigger();
    }
    QVERIFY(!SourceFile->Engine->isRunning()); // at once, with the close
    const QList<QByteArray> log = logMessages();
    QVERIFY(!log.contains("Source upload had a (5 sec) TIMEOUT - did not get a CR from MCU"));
    int stopped = -1;
    for (int i = 0; i < log.size(); ++i)
        if (log[i].startsWith("Upload stopped: ")) stopped = i;
    QVERIFY2(stopped >= 0, log.join('\n').constData());
    const QByteArray port = QFile::encodeName(board.path());
    if (unplugged)
        QVERIFY2(log.value(stopped).startsWith("Upload stopped: the serial port " + port + " was lost ("), log.join('\n').constData());
    else
        QCOMPARE(log.value(stopped), "Upload stopped: the serial port " + port + " was closed");
    QCOMPARE(log.value(stopped + 1), QByteArray("File \"inc.fs\" upload CANCELED! "));
    QVERIFY2(isSummary(log.value(stopped + 2)), log.value(stopped + 2).constData());
    QCOMPARE(log.value(stopped + 3), QByteArray("Sourcefile parsing CANCELED!"));
    QVERIFY(!SharedFlags::UploadActive);
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("Upload CANCELED!"));
    QCOMPARE(SourceFile->ProgressBar1->value(), 0);
    QCOMPARE(SourceFile->lbIncludeLevel->text(), QStringLiteral("(Include level: 0)"));
    QVERIFY(SourceFile->Button1->isEnabled());
    QVERIFY(app.texts(Asker::Kind::Error).isEmpty());
    if (unplugged) QTRY_VERIFY(LOGform->lines().last().endsWith(" Warning: Had COMport problem - may hang up program - Restart Shell"));
}

// The editor's text goes out as the Windows-1252 bytes of its characters; a character
// that no byte holds stops the upload before its first line, with a box naming the
// character and its line in the editor, and the editor keeps its text.
void TestUpload::eightBitText()
{
    BoardSim board;
    AppFixture app;
    app.start();
    connectTo(board);
    const QString text = QStringLiteral(": t .\" 5\u20AC ok\" ;\n( \u2018a\u2019 \u201Cb\u201D \u2013 \u2014 \u2026 \u00E4 )\n");
    SourceFile->Memo1->setPlainText(text);
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    const QByteArray sent = ": t .\" 5\x80 ok\" ;\r( \x91" "a\x92 \x93" "b\x94 \x96 \x97 \x85 \xe4 )\r";
    QVERIFY(board.waitReceived(kConnect + sent));
    QVERIFY(app.texts(Asker::Kind::Error).isEmpty());

    // Line 3 of four holds a CJK character; the selection from line 2 on names the same line.
    const QString refused = text + QStringLiteral("1 \u4E2D .\n2 .\n");
    SourceFile->Memo1->setPlainText(refused);
    const qsizetype logged = LOGform->lines().size();
    SourceFile->Button1->click();
    selectLines(1, 3);
    SourceFile->Button2->click();
    const QStringList boxes = app.texts(Asker::Kind::Error);
    QCOMPARE(boxes.size(), 2);
    for (const QString &box : boxes)
        QVERIFY2(box.contains(QStringLiteral("(U+4E2D) in line 3")) && box.contains(QStringLiteral("1 \u4E2D .")), qPrintable(box));
    QVERIFY(!SourceFile->Engine->isRunning());
    QVERIFY(SourceFile->Button1->isEnabled());
    QCOMPARE(LOGform->lines().size(), logged); // no upload was started
    QCOMPARE(SourceFile->Memo1->toPlainText(), refused);
    QTest::qWait(200);
    QCOMPARE(board.received(), kConnect + sent);
}

// "\ cls" clears the replies to the lines before it, also those that arrived but were
// not shown yet when the directive came (a quick board, a display tick still to come).
void TestUpload::clsClearsEverythingBefore()
{
    BoardSim board;
    AppFixture app;
    app.start();
    connectTo(board);
    setMemoBytes(SourceFile->Memo1, "11 22 + .\n\\ cls\n44 55 + .\n");
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    QVERIFY(board.waitReceived(kConnect + "11 22 + .\r44 55 + .\r"));
    QTRY_VERIFY(Korvex->paneText().contains("44 55 + . 99"));
    QVERIFY2(!Korvex->paneText().contains("33"), Korvex->paneText().constData());
    QVERIFY2(Korvex->paneText().startsWith("44 55 + . 99"), Korvex->paneText().constData());
}

void TestUpload::nakComplaint_data()
{
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<bool>("inInclude");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("Arduino") << "arduino" << false << QStringList();
    QTest::newRow("SCAMP2") << "scamp2" << false << QStringList();
    QTest::newRow("Arduino, include file") << "arduino" << true << QStringList();
    // The real board's weakness: a small receive buffer, every character on a 9600-baud line.
    QTest::newRow("Arduino at 9600 baud, include file") << "arduino" << true << QStringList{"--baud", "9600"};
    QTest::newRow("SCAMP2 at 9600 baud") << "scamp2" << false << QStringList{"--baud", "9600"};
}

// FlashForth marks every error with a NAK: a misspelt word is a complaint like the three
// texts, asked about on its own line (here inside a definition, not at its ";"), and "No"
// stops the upload there. The NAK itself is not shown.
// "Yes to all" answers the compile question for the rest of that upload: a file that is
// uploaded again, whose every definition the board already has, asks once; the next upload
// asks again. Typing at the prompt is never offered it.
void TestUpload::yesToAllForTheRestOfTheUpload()
{
    BoardSim board;
    AppFixture app;
    app.start();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived(kConnect));
    QStringList offers;
    Asker::setHook([&](const Asker::Request &r) {
        Asker::Answer a;
        if (r.kind == Asker::Kind::Question) {
            offers << r.proposal;
            a.text = r.proposal; // "Yes to all" when offered
        }
        return a;
    });
    setMemoBytes(SourceFile->Memo1, ": a1 ;\n: a2 ;\n: a3 ;\n: a4 ;\n");
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd(20000));
    QVERIFY(offers.isEmpty()); // new words: nothing to ask
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd(20000));
    QCOMPARE(offers, QStringList{QString::fromLatin1(Asker::kYesToAll)}); // asked once for four redefinitions
    QVERIFY(board.received().endsWith(": a1 ;\r: a2 ;\r: a3 ;\r: a4 ;\r: a1 ;\r: a2 ;\r: a3 ;\r: a4 ;\r"));
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("All text send to processor"));
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd(20000));
    QCOMPARE(offers.size(), 2); // the next upload asks again
    Asker::setHook(nullptr);
}

// While an upload runs the editor marks the line being sent and keeps it in view, at most
// ten times a second whatever the board's pace; at the end the mark goes.
void TestUpload::editorFollowsTheUpload()
{
    BoardSim board(QStringLiteral("arduino"), {"--delay-ms", "2"});
    AppFixture app;
    app.start();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived(kConnect));
    QByteArray text;
    for (int i = 1; i <= 400; ++i) text += QByteArray::number(i) + " drop\n";
    setMemoBytes(SourceFile->Memo1, text);
    SourceFile->show();
    QVERIFY(QTest::qWaitForWindowExposed(SourceFile));
    auto *editor = dynamic_cast<CodeEditor *>(SourceFile->Memo1);
    QVERIFY(editor);
    QList<int> seen;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (seen.isEmpty() || seen.last() != editor->followLine()) seen << editor->followLine();
        if (editor->followLine() > 0) {
            // In view: between the first and the last line the viewport shows.
            const QTextBlock b = editor->document()->findBlockByNumber(editor->followLine() - 1);
            const QRect r = editor->cursorRect(QTextCursor(b));
            QVERIFY(r.bottom() > 0 && r.top() < editor->viewport()->height());
        }
    });
    QElapsedTimer t;
    t.start();
    sample.start(5);
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd(60000));
    const qint64 ms = t.elapsed();
    sample.stop();
    seen.removeAll(0);
    QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));       // it moves down the file
    QVERIFY2(seen.size() <= ms / 100 + 2, qPrintable(QStringLiteral("%1 marks in %2 ms").arg(seen.size()).arg(ms)));
    QCOMPARE(editor->followLine(), 0);                        // gone at the end
}

void TestUpload::nakComplaint()
{
    QFETCH(QString, flavour);
    QFETCH(bool, inInclude);
    QFETCH(QStringList, options);
    BoardSim board(flavour, options);
    AppFixture app;
    app.start();
    Session->ComPort1->setBaudRate(QStringLiteral("9600"));
    if (flavour == QLatin1String("scamp2")) Korvex->SCAMPPIC241->trigger();
    const QByteArray connect = flavour == QLatin1String("scamp2") ? QByteArray("\r") : kConnect;
    const qsizetype oks = Korvex->paneText().count("ok");
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived(connect));
    QTRY_VERIFY(Korvex->paneText().count("ok") >= oks + connect.size());

    QByteArray atQuestion;
    QStringList questions;
    Asker::setHook([&](const Asker::Request &r) {
        Asker::Answer a;
        if (r.kind == Asker::Kind::Question) {
            questions << r.text;
            QTest::qWait(200); // a line sent behind the open box would show
            atQuestion = board.received();
            a.accepted = false;
        }
        return a;
    });
    const QByteArray lines = "1 drop\n: sq\n  dup mul\n  drop ;\n2 drop\n";
    QTemporaryDir dir;
    if (inInclude) {
        writeFile(dir.filePath("inc.fs"), lines);
        QDir::setCurrent(dir.path());
        setMemoBytes(SourceFile->Memo1, "\\ include inc.fs\n3 drop\n");
    } else {
        setMemoBytes(SourceFile->Memo1, lines);
    }
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd(20000));
    // What the board said about the line, above the question.
    QCOMPARE(questions, QStringList{QStringLiteral("The board says: dup mul mul ?\n\nContinue? - \"YES\" might hang up your system!")});
    QCOMPARE(atQuestion, connect + "1 drop\r: sq\r  dup mul\r");
    QTest::qWait(200);
    QCOMPARE(board.received(), atQuestion);
    const QList<QByteArray> log = LOGform->lines();
    QCOMPARE(std::count_if(log.cbegin(), log.cend(), [](const QByteArray &l) { return l.endsWith(" Warning during compile"); }), 1);
    const QList<QByteArray> messages = logMessages();
    QCOMPARE(messages.last(), QByteArray("Sourcefile parsing CANCELED!"));
    QVERIFY(isSummary(messages.value(messages.size() - 2)));
    if (inInclude) QCOMPARE(messages.value(messages.size() - 3), QByteArray("File \"inc.fs\" upload CANCELED! "));
    QTRY_VERIFY(Korvex->paneText().contains("mul ?"));
    QVERIFY(!Korvex->paneText().contains('\x15'));
    QCOMPARE(board.readByBoard(), board.received()); // nothing was lost on the way
}

void TestUpload::mecrispMisspeltWordInAnInclude_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("fast board") << QStringList();
    // The real board's weakness: one byte kept while it is busy, every character at 115200.
    QTest::newRow("115200 baud, 5 ms a line") << QStringList{"--baud", "115200", "--delay-ms", "5"};
}

// Mecrisp-Stellaris answers every line with " ok." (an open definition and a redefinition
// too) and a misspelt word with "NAME not found." and no ok: the upload waits for each
// answer, asks at the misspelt word two includes deep, and "No" stops it there.
void TestUpload::mecrispMisspeltWordInAnInclude()
{
    QFETCH(QStringList, options);
    BoardSim board(QStringLiteral("mecrisp"), options);
    AppFixture app;
    app.start();
    Korvex->findChild<QAction *>(QStringLiteral("MecrispStellaris1"))->trigger();
    QCOMPARE(Korvex->panelText(7), QStringLiteral(" MCU: Mecrisp-Stellaris"));
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived("\r"));
    QTRY_VERIFY(Korvex->paneText().endsWith("  ok.\r\n"));

    QTemporaryDir dir;
    writeFile(dir.filePath("main.fs"), ": sq dup * ;\r\n\\ include a.fs\r\n9 sq .\r\n");
    writeFile(dir.filePath("a.fs"), ": sq dup * ;\n: cube\n  dup sq * ;\n#include b.fs\n4 drop\n");
    writeFile(dir.filePath("b.fs"), "3 cube .\n2 dorp\n5 drop\n");
    QDir::setCurrent(dir.path());
    openByDialog(app, dir.filePath("main.fs"));
    QByteArray atQuestion;
    QList<QByteArray> logAtQuestion;
    int questions = 0;
    Asker::setHook([&](const Asker::Request &r) {
        Asker::Answer a;
        if (r.kind == Asker::Kind::Question) {
            ++questions;
            QTest::qWait(200); // a line sent behind the open box would show
            atQuestion = board.received();
            logAtQuestion = logMessages();
            a.accepted = false;
        }
        return a;
    });
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd(20000));
    QCOMPARE(questions, 1);
    const QByteArray sent = "\r: sq dup * ;\r: sq dup * ;\r: cube\r  dup sq * ;\r3 cube .\r2 dorp\r";
    QCOMPARE(atQuestion, sent);
    QTest::qWait(200);
    QCOMPARE(board.received(), sent);
    QCOMPARE(board.readByBoard(), sent); // each line waited for: nothing lost
    const QByteArray where = QFile::encodeName(dir.filePath("b.fs"));
    QCOMPARE(logAtQuestion.value(logAtQuestion.size() - 1), "Complaint at " + where + " line 2: 2 dorp");
    const QList<QByteArray> log = LOGform->lines();
    QCOMPARE(std::count_if(log.cbegin(), log.cend(), [](const QByteArray &l) { return l.endsWith(" Warning during compile"); }), 1);
    QCOMPARE(logMessages().last(), QByteArray("Sourcefile parsing CANCELED!"));
    // The board's LF-only lines are lines in the pane (which shows the last file's).
    QVERIFY2(Korvex->paneText().endsWith("3 cube . 27  ok.\r\n2 dorp dorp not found.\r\n"),
             Korvex->paneText().right(200).constData());
}

void TestUpload::esp32WaitsForThePrompt_data()
{
    QTest::addColumn<bool>("firstLineEnd");
    QTest::newRow("the board's prompt") << false;
    QTest::newRow("go on at the first line end") << true;
}

// ESP32Forth ends its echo with CR LF before the line runs. Under the board's rule the
// next line goes only after the line's output and prompt came; at the first line end it
// goes while the board still runs the line.
void TestUpload::esp32WaitsForThePrompt()
{
    QFETCH(bool, firstLineEnd);
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    connectTo(board);
    SourceFile->cbFirstLineEnd->setChecked(firstLineEnd);
    setMemoBytes(SourceFile->Memo1, "300 ms 7 .\n8 .\n");
    SourceFile->Button1->click();
    QVERIFY(board.waitReceived(kConnect + "300 ms 7 .\n8 .\n"));
    // What the program had received when it sent the second line.
    QByteArray seen = Korvex->paneText();
    {
        QMutexLocker lock(&Session->RxQueue.Lock);
        seen += Session->RxQueue.Chunks.join();
    }
    QCOMPARE(seen.contains("7  ok"), !firstLineEnd);
    QVERIFY(waitUploadEnd());
    QCOMPARE(logMessages().last(), QByteArray("Sourcefile parsing completed"));
}

// A board that answers nothing: after three timeouts in a row the upload asks; Yes goes
// on and asks again after three more, No stops as a cancel.
void TestUpload::silentBoard()
{
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--silent")});
    AppFixture app;
    app.start();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived(kConnect));
    SourceFile->Engine->setReplyTimeoutMs(100);
    QStringList questions;
    QList<QByteArray> receivedAtQuestion;
    Asker::setHook([&](const Asker::Request &r) {
        Asker::Answer a;
        if (r.kind == Asker::Kind::Question) {
            questions << r.text;
            QTest::qWait(150);
            receivedAtQuestion << board.received();
            a.accepted = questions.size() == 1;
        }
        return a;
    });
    setMemoBytes(SourceFile->Memo1, "1 drop\n2 drop\n3 drop\n4 drop\n5 drop\n6 drop\n7 drop\n8 drop\n");
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd(20000));
    const QString text = QStringLiteral("The board has not answered the last 3 lines. Go on?");
    QCOMPARE(questions, (QStringList{text, text}));
    QCOMPARE(receivedAtQuestion, (QList<QByteArray>{kConnect + "1 drop\r2 drop\r3 drop\r",
                                                   kConnect + "1 drop\r2 drop\r3 drop\r4 drop\r5 drop\r6 drop\r"}));
    QTest::qWait(200);
    QCOMPARE(board.received(), receivedAtQuestion.last());
    const QList<QByteArray> log = logMessages();
    QCOMPARE(log.count("Source upload had a (5 sec) TIMEOUT - did not get a CR from MCU"), 6);
    QCOMPARE(log.last(), QByteArray("Sourcefile parsing CANCELED!"));
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("Upload CANCELED!"));
}

void TestUpload::firstLineEndCheckBox()
{
    AppFixture app;
    app.start();
    QCOMPARE(SourceFile->cbFirstLineEnd->text(), QStringLiteral("Go on at the first line end"));
    QVERIFY(!SourceFile->cbFirstLineEnd->isChecked());
    QVERIFY(!Session->goOnAtFirstLineEnd());
    SourceFile->cbFirstLineEnd->click();
    QVERIFY(Session->goOnAtFirstLineEnd());
    // Not stored: a new start begins with the board's rule again.
    app.restart();
    QVERIFY(!SourceFile->cbFirstLineEnd->isChecked());
    QVERIFY(!Session->goOnAtFirstLineEnd());
}

void TestUpload::tableReachesTheBoard_data()
{
    QTest::addColumn<bool>("firstLineEnd");
    QTest::newRow("the board's rule: nothing lost") << false;
    QTest::newRow("the first line end: characters lost") << true;
}

// The real FlashForth board: a 64-byte receive buffer that loses what arrives while the
// board prints, every character taking its time on a 9600-baud line. A line that prints a
// table answers with many line ends before its prompt; definitions left open over several
// lines answer with a line end and no prompt.
void TestUpload::tableReachesTheBoard()
{
    QFETCH(bool, firstLineEnd);
    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--baud"), QStringLiteral("9600")});
    AppFixture app;
    app.start();
    Session->ComPort1->setBaudRate(QStringLiteral("9600"));
    connectTo(board);
    SourceFile->cbFirstLineEnd->setChecked(firstLineEnd);
    QList<QByteArray> lines{"\\ squares, a table of them",
                            ": row ( n -- ) dup . .\" squared is \" dup * . cr ;",
                            ": table ( n -- )",
                            "  for r@ row",
                            "  next ;",
                            "20 table"};
    for (int i = 0; i < 12; ++i) lines << ": w" + QByteArray::number(i) + " " + QByteArray::number(i) + " 1+ drop ;";
    lines << ": sum ( -- n )" << "  0 10 for r@ + next ;" << "w0 w11 sum ." << "12 table" << "sum 1+ .";
    setMemoBytes(SourceFile->Memo1, lines.join('\n') + '\n');
    QByteArray expected = kConnect;
    for (const QByteArray &l : lines.mid(1)) expected += l + '\r';

    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd(60000));
    QVERIFY(board.waitReceived(expected, 10000)); // the program sent every line
    QTest::qWait(300);                            // the board reads what it still holds
    const QList<QByteArray> log = LOGform->lines();
    const auto complaints = std::count_if(log.cbegin(), log.cend(), [](const QByteArray &l) { return l.endsWith(" Warning during compile"); });
    if (!firstLineEnd) {
        QCOMPARE(board.readByBoard(), expected);
        QCOMPARE(complaints, 0);
        QVERIFY(!logMessages().contains("Source upload had a (5 sec) TIMEOUT - did not get a CR from MCU"));
        QCOMPARE(logMessages().last(), QByteArray("Sourcefile parsing completed"));
        QTRY_VERIFY(Korvex->paneText().contains("12 squared is 144"));
        QTRY_VERIFY(Korvex->paneText().contains("sum 1+ . 46  ok<#,ram>"));
    } else {
        // The board lost what came while it printed; the upload did not notice.
        QVERIFY2(board.readByBoard().size() < expected.size(), board.readByBoard().constData());
        QTest::qWait(300);
        QVERIFY(!Korvex->paneText().contains("sum 1+ . 46  ok<#,ram>"));
    }
}

// "\ include /dev/zero" and a FIFO: the not-found box and log line each, the reason in
// the log, and the upload goes on (the program neither dies nor freezes).
void TestUpload::strangeIncludes()
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.fs")));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    BoardSim board;
    AppFixture app;
    app.start();
    connectTo(board);
    setMemoBytes(SourceFile->Memo1, "\\ include /dev/zero\n1 drop\n\\ include \"" + fifo + "\"\n2 drop\n");
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    QVERIFY(board.waitReceived(kConnect + "1 drop\r2 drop\r"));
    QCOMPARE(app.texts(Asker::Kind::Warning), (QStringList{QStringLiteral("Include File not found: /dev/zero"),
                                                            QStringLiteral("Include File not found: ") + QFile::decodeName(fifo)}));
    const QList<QByteArray> log = logMessages();
    QVERIFY(log.contains("ERROR -Include file \"/dev/zero\" not found! "));
    QVERIFY(log.contains("Include file \"/dev/zero\" is a device, not a file"));
    QVERIFY(log.contains("Include file \"" + fifo + "\" is a FIFO (named pipe), not a file"));
    QCOMPARE(log.last(), QByteArray("Sourcefile parsing completed"));
    QVERIFY(app.texts(Asker::Kind::Error).isEmpty());
}

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
