// Talking to a simulated board: what the pane and the command line send per processor
// type, what the pane shows, and the compile question.
#include "AppFixture.h"
#include "BoardSim.h"
#include "Typing.h"

#include "common/Tag.h"
#include "session/PaneText.h"
#include "platform/SettingsStore.h"
#include "platform/WholeFile.h"
#include "source/SourceWindow.h"
#include "session/ComPort.h"
#include "tools/LogWindow.h"
#include "tools/FunctionKeysWindow.h"
#include "tools/WordsWindow.h"

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>

namespace {
// Starts the windows, picks the processor type and connects to the board; returns
// once the board has answered the carriage returns of the connect.
void connectTo(AppFixture &app, BoardSim &board, const QString &type)
{
    app.start();
    Korvex->findChild<QAction *>(type)->trigger();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(Session->ComPort1->connected());
}

QByteArray pane() { return Korvex->paneText(); }

void typeIntoPane(const QString &text)
{
    Korvex->Memo1->setFocus();
    QTest::keyClicks(Korvex->Memo1, text);
}

void pressEnter(QWidget *w) { QTest::keyClick(w, Qt::Key_Return); }
}

class TestTalk : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void arduinoLineFromPane();
    void paneClosedPortSwallows();
    void paneClsLine();
    void wrappedLineSendsOnlyItsPiece();
    void esp32KeysGoOutAtOnce();
    void esp32CommandLine();
    void escapeSequencesFiltered();
    void splitSequenceLightsLamp();
    void unknownSequenceHidesNothing();
    void escKeyReachesScamp2Only_data();
    void escKeyReachesScamp2Only();
    void escKeyLeavesNoGlyph();
    void compileQuestion_data();
    void compileQuestion();
    void complaintQuestionTurnedOffForTyping();
    void keysWithThePortClosedSaySo();
    void pastedLinesReachTheBoard();
    void textQueuesWhileQuestionOpen();
    void functionKeys();
    void wordsCaptureCountsBlankAsLineEnd();
    void typeSwitchKeepsCommandLine();
    void scrollbackKeepsNewestLines();
    void historySurvivesRestart();
    void eightBitText_data();
    void eightBitText();
};

void TestTalk::arduinoLineFromPane()
{
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    QTRY_VERIFY(pane().endsWith("  ok<#,ram> \r\n  ok<#,ram> \r\n"));
    Korvex->clearPane();
    typeIntoPane(QStringLiteral("1 2 + ."));
    QCOMPARE(pane(), QByteArray("1 2 + .")); // edited locally, nothing sent yet
    QCOMPARE(board.received(), QByteArray("\r\r"));
    Session->ComPort1->setReplyState(ReplyState::Waiting);
    pressEnter(Korvex->Memo1);
    QVERIFY(board.waitReceived("\r\r1 2 + .\r"));
    // The typed line left the pane; the board's echo and reply show instead.
    QTRY_COMPARE(pane(), QByteArray("1 2 + . 3  ok<#,ram> \r\n"));
    QCOMPARE(tagOf(Session->ComPort1), 1); // the reply's CR was seen
}

void TestTalk::paneClosedPortSwallows()
{
    AppFixture app;
    app.start();
    typeIntoPane(QStringLiteral("abc"));
    QCOMPARE(pane(), QByteArray());
    // Enter still clears a pane whose last line holds the clear directive.
    Korvex->appendToPane("x\r\n\\ CLS");
    pressEnter(Korvex->Memo1);
    QCOMPARE(pane(), QByteArray());
}

void TestTalk::paneClsLine()
{
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    QVERIFY(board.waitReceived("\r\r"));
    QTRY_VERIFY(!pane().isEmpty());
    typeIntoPane(QStringLiteral("\\ cls"));
    pressEnter(Korvex->Memo1);
    // Cleared first, so only a lone CR goes out.
    QVERIFY(board.waitReceived("\r\r\r"));
}

void TestTalk::wrappedLineSendsOnlyItsPiece()
{
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    QVERIFY(board.waitReceived("\r\r"));
    QTRY_VERIFY(!pane().isEmpty());
    Korvex->clearPane();
    Korvex->resize(300, 400); // a narrow pane: the typed line wraps
    const QString typed = QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg");
    typeIntoPane(typed);
    QTest::qWait(50);
    const QTextBlock block = Korvex->Memo1->document()->firstBlock();
    QVERIFY(block.layout()->lineCount() > 1);
    const QTextLine last = block.layout()->lineAt(block.layout()->lineCount() - 1);
    const QByteArray piece = typed.mid(last.textStart(), last.textLength()).toLatin1();
    pressEnter(Korvex->Memo1);
    // Only the wrapped piece holding the caret goes out and leaves the pane.
    QVERIFY(board.waitReceived("\r\r" + piece + "\r"));
    QVERIFY(pane().startsWith(typed.left(last.textStart()).toLatin1()));
}

void TestTalk::esp32KeysGoOutAtOnce()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    connectTo(app, board, QStringLiteral("ESP32"));
    QVERIFY(board.waitReceived("\r\r"));
    QTRY_VERIFY(pane().endsWith("--> "));
    Korvex->clearPane();
    typeIntoPane(QStringLiteral("12"));
    QVERIFY(board.waitReceived("\r\r12"));
    QTRY_COMPARE(pane(), QByteArray("12")); // the board's echo, nothing local
    QTest::keyClick(Korvex->Memo1, Qt::Key_Backspace);
    QVERIFY(board.waitReceived("\r\r12\x08"));
    QTRY_COMPARE(pane(), QByteArray("1")); // BS blank BS echoed: the 2 is gone
    typeIntoPane(QStringLiteral("3 ."));
    pressEnter(Korvex->Memo1);
    QVERIFY(board.waitReceived("\r\r12\x08" "3 .\n"));
    QTRY_VERIFY(pane().contains("13  ok"));
}

void TestTalk::esp32CommandLine()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    connectTo(app, board, QStringLiteral("ESP32"));
    QVERIFY(board.waitReceived("\r\r"));
    QVERIFY(Korvex->Panel2->isVisible());
    QLineEdit *cl = Korvex->Edit1;
    cl->setFocus();
    QByteArray expected = "\r\r";
    for (const char *line : {"1 2 + .", "", "3 4 + ."}) {
        QTest::keyClicks(cl, QString::fromLatin1(line));
        pressEnter(cl);
        expected += QByteArray(line) + '\r';
        QVERIFY(board.waitReceived(expected));
        QCOMPARE(cl->text(), QString());
    }
    QTRY_VERIFY(pane().contains("7  ok"));
    // History: the first Up shows the line just sent, then older ones.
    QTest::keyClick(cl, Qt::Key_Up);
    QCOMPARE(cl->text(), QStringLiteral("3 4 + ."));
    QTest::keyClick(cl, Qt::Key_Up);
    QCOMPARE(cl->text(), QString());
    QTest::keyClick(cl, Qt::Key_Up);
    QCOMPARE(cl->text(), QStringLiteral("1 2 + ."));
    QTest::keyClick(cl, Qt::Key_Down);
    QTest::keyClick(cl, Qt::Key_Down);
    QCOMPARE(cl->text(), QStringLiteral("3 4 + ."));
    QTest::keyClick(cl, Qt::Key_Down);
    QCOMPARE(cl->text(), QString());
    // An include line is refused in words, not sent.
    QTest::keyClicks(cl, QStringLiteral("\\ INCLUDE lib.fs"));
    pressEnter(cl);
    QCOMPARE(cl->text(), QStringLiteral("BINGO! ;-)"));
    QTest::qWait(100);
    QCOMPARE(board.received(), expected);
    // A line starting with the clear directive clears the pane and is sent.
    cl->clear();
    QTest::keyClicks(cl, QStringLiteral("\\ CLS"));
    pressEnter(cl);
    QVERIFY(board.waitReceived(expected + "\\ CLS\r"));
}

// The command line's history is kept in the data folder: after a restart Up brings back
// the lines typed before, newest first.
void TestTalk::historySurvivesRestart()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    connectTo(app, board, QStringLiteral("ESP32"));
    for (const char *line : {"1 2 + .", "words"}) {
        QTest::keyClicks(Korvex->Edit1, QString::fromLatin1(line));
        pressEnter(Korvex->Edit1);
    }
    QVERIFY(board.waitReceived("\r\r1 2 + .\rwords\r"));
    QCOMPARE(readWholeFile(TKorvex::historyFileName()), QByteArray("1 2 + .\nwords\n"));
    app.restart();
    QCOMPARE(Korvex->ListBox1.entries(), (QList<QByteArray>{"1 2 + .", "words"}));
    QByteArray shown;
    QVERIFY(Korvex->ListBox1.down(&shown)); // at the newest: Down blanks, Up shows it
    QVERIFY(Korvex->ListBox1.up(&shown));
    QCOMPARE(shown, QByteArray("words"));
}

// The pane keeps its newest lines only ("Scrollback"/"Lines"); what reads the last line
// (the compile question) still sees it, and a stored value too small is taken as unset.
void TestTalk::scrollbackKeepsNewestLines()
{
    Settings::UserKeys().writeString("Scrollback", "Lines", "200");
    AppFixture app;
    app.start();
    QByteArray text;
    for (int i = 0; i < 1000; ++i) text += "line " + QByteArray::number(i) + "\r\n";
    for (int i = 0; i < 10; ++i) Korvex->appendToPane(text.mid(i * text.size() / 10, text.size() / 10 + 1).left(text.size() / 10));
    Korvex->appendToPane(text.mid(10 * (text.size() / 10)) + ": foo ;  ALREADY DEFINED");
    const int blocks = Korvex->Memo1->document()->blockCount();
    QVERIFY2(blocks >= 200 && blocks <= 220, QByteArray::number(blocks));
    QVERIFY(Korvex->paneText().endsWith("line 999\r\n: foo ;  ALREADY DEFINED"));
    QVERIFY(!Korvex->paneText().contains("line 700\r\n"));
    QCOMPARE(Korvex->lastPaneLine(), QByteArray(": foo ;  ALREADY DEFINED"));
    QVERIFY(PaneText::isCompileComplaint(Korvex->lastPaneLine(), QByteArray()));
    // Stored at close; a value below the minimum means the default.
    Korvex->close();
    QCOMPARE(Settings::UserKeys().readString("Scrollback", "Lines", ""), QByteArray("200"));
    Settings::UserKeys().writeString("Scrollback", "Lines", "5");
    app.restart();
    Korvex->appendToPane(text);
    QCOMPARE(Korvex->Memo1->document()->blockCount(), 1001);
}

void TestTalk::escapeSequencesFiltered()
{
    BoardSim board(QStringLiteral("scamp2"));
    AppFixture app;
    connectTo(app, board, QStringLiteral("SCAMPPIC241"));
    QVERIFY(board.waitReceived("\r"));
    Korvex->Edit1->setText(QString());
    Session->ComPort1->writeStr("colours\r");
    QTRY_VERIFY_WITH_TIMEOUT(pane().contains("colours"), 3000);
    QTest::qWait(200);
    QVERIFY2(!pane().contains('\x1b'), pane().constData());
    QVERIFY(!Korvex->Shape1->isVisible());
}

void TestTalk::splitSequenceLightsLamp()
{
    // Sequences cut across two batches: held back (the lamp lights) and never shown raw.
    AppFixture app;
    app.start();
    Korvex->SCAMPPIC241->trigger();
    QVERIFY(!Korvex->Shape1->isVisible());
    const QByteArray E(1, '\x1b');
    {
        QMutexLocker l(&Session->RxQueue.Lock);
        Session->RxQueue.Chunks << "hello" + E + "[";
    }
    Session->Timer1Timer();
    QCOMPARE(pane(), QByteArray("hello"));
    QVERIFY(Korvex->Shape1->isVisible());
    // The rest arrives together with a clear-screen: the pane is cleared, then gets the text.
    {
        QMutexLocker l(&Session->RxQueue.Lock);
        Session->RxQueue.Chunks << "31mworld" + E + "[2Jab";
    }
    Session->Timer1Timer();
    QCOMPARE(pane(), QByteArray("worldab"));
    QVERIFY(!Korvex->Shape1->isVisible());
}

void TestTalk::unknownSequenceHidesNothing()
{
    // A complete sequence that no rule names (erase to the end of the line) goes at
    // once; the replies after it are shown as they come, and the lamp stays dark.
    AppFixture app;
    app.start();
    Korvex->SCAMPPIC241->trigger();
    const QByteArray E(1, '\x1b');
    {
        QMutexLocker l(&Session->RxQueue.Lock);
        Session->RxQueue.Chunks << "a" + E + "[K";
    }
    Session->Timer1Timer();
    QVERIFY(!Korvex->Shape1->isVisible());
    {
        QMutexLocker l(&Session->RxQueue.Lock);
        Session->RxQueue.Chunks << QByteArray(" ok\r\n");
    }
    Session->Timer1Timer();
    QCOMPARE(pane(), QByteArray("a ok\r\n"));
    QVERIFY(!Korvex->Shape1->isVisible());
}

void TestTalk::escKeyReachesScamp2Only_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("sent");
    QTest::newRow("scamp2") << "SCAMPPIC241" << true;
    QTest::newRow("scamp2 console") << "SCAMPPIC24usingANSIConsole1" << false;
    QTest::newRow("arduino") << "Arduino1" << false;
}

void TestTalk::escKeyReachesScamp2Only()
{
    QFETCH(QString, type);
    QFETCH(bool, sent);
    BoardSim board(QStringLiteral("scamp2"));
    AppFixture app;
    connectTo(app, board, type);
    QTest::qWait(100);
    const QByteArray before = board.received();
    QTest::keyClick(Korvex->Memo1, Qt::Key_Escape);
    if (sent) {
        QVERIFY(board.waitReceived(before + '\x1b'));
        QVERIFY(LOGform->lines().last().endsWith(" ESC (#27) send to COMport "));
    } else {
        QTest::qWait(100);
        QCOMPARE(board.received(), before);
    }
}

// The board echoes the ESC of the Esc key (and names it in its complaint about the line
// that follows); the pane shows no ESC, which it would draw as a box.
void TestTalk::escKeyLeavesNoGlyph()
{
    BoardSim board(QStringLiteral("scamp2"));
    AppFixture app;
    connectTo(app, board, QStringLiteral("SCAMPPIC241"));
    QTRY_VERIFY(pane().endsWith("ok<#,ram> \r\n"));
    Korvex->clearPane();
    QSignalSpy received(Session->ComPort1, &TComPort::rxChar);
    QTest::keyClick(Korvex->Memo1, Qt::Key_Escape);
    QVERIFY(board.waitReceived("\r\x1b"));
    QTRY_VERIFY(received.count() > 0);                            // the echo came
    QTRY_VERIFY(Session->RxQueue.Chunks.isEmpty() && !Session->Timer1->isActive()); // and was shown
    QCOMPARE(pane(), QByteArray());
    pressEnter(Korvex->Memo1);
    QVERIFY(board.waitReceived("\r\x1b\r"));
    QTRY_VERIFY(pane().endsWith(" ?\r\n")); // the complaint, its NAK not drawn either
    QVERIFY2(!pane().contains('\x1b'), pane().toHex(' ').constData());
}

void TestTalk::compileQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes goes on") << true;
    QTest::newRow("no cancels") << false;
}

void TestTalk::compileQuestion()
{
    QFETCH(bool, yes);
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    QVERIFY(board.waitReceived("\r\r"));
    Asker::Answer a;
    a.accepted = yes;
    app.answers.push_back(a);
    Session->ComPort1->writeStr(": foo ;\r: foo ;\r");
    QTRY_COMPARE(app.texts(Asker::Kind::Question).size(), 1);
    QCOMPARE(app.asked.last().caption, QStringLiteral("Warning"));
    // The line the board complained about, above the question; no "Yes to all" at the prompt.
    QCOMPARE(app.asked.last().text,
             QStringLiteral("The board says: : foo ;  ALREADY DEFINED\n\nContinue? - \"YES\" might hang up your system!"));
    QCOMPARE(app.asked.last().proposal, QString());
    QVERIFY(LOGform->lines().last().endsWith(" Warning during compile"));
    if (yes) {
        QCOMPARE(tagOf(Session->ComPort1), 1);
        QCOMPARE(tagOf(SourceFile->btCancel), 0);
    } else {
        QCOMPARE(tagOf(SourceFile->btCancel), 1);
    }
}

void TestTalk::textQueuesWhileQuestionOpen()
{
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    QVERIFY(board.waitReceived("\r\r"));
    QByteArray paneDuringQuestion;
    bool queued = false;
    Asker::setHook([&](const Asker::Request &r) {
        if (r.kind == Asker::Kind::Question && paneDuringQuestion.isEmpty()) {
            paneDuringQuestion = pane();
            Session->ComPort1->writeStr("1 2 + .\r");
            // The answer takes a while; received text keeps queueing meanwhile.
            queued = QTest::qWaitFor([] { QMutexLocker l(&Session->RxQueue.Lock); return !Session->RxQueue.Chunks.isEmpty(); }, 3000);
            QTest::qWait(100);
            if (pane() != paneDuringQuestion) queued = false;
        }
        return Asker::Answer{};
    });
    Session->ComPort1->writeStr("if\r");
    QTRY_VERIFY(queued);
    QTRY_VERIFY(pane().contains(" 3  ok<#,ram>"));
}

void TestTalk::functionKeys()
{
    AppFixture app;
    app.start();
    Fkeys->show();
    QSignalSpy clicked3(Fkeys->Button[2], &QPushButton::clicked);
    Korvex->Edit1->setText(QStringLiteral("1 2 + ."));
    QTest::keyRelease(Korvex->Memo1, Qt::Key_F3);
    QCOMPARE(Fkeys->Edit[2]->text(), QStringLiteral("1 2 + ."));
    QCOMPARE(Korvex->Edit1->text(), QString());
    QCOMPARE(clicked3.count(), 0);
    QTest::keyRelease(Korvex->Memo1, Qt::Key_F3);
    QCOMPARE(clicked3.count(), 1);
    Fkeys->hide();
    QTest::keyRelease(Korvex->Memo1, Qt::Key_F3);
    QCOMPARE(clicked3.count(), 1);
}

void TestTalk::wordsCaptureCountsBlankAsLineEnd()
{
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    QVERIFY(board.waitReceived("\r\r"));
    QTest::qWait(100);
    Words->show();
    setTag(Words, 1);
    // Under the board's own rule a blank is no line end, even while the words are
    // captured; the prompt after the line is.
    Session->ComPort1->setReplyState(ReplyState::Waiting);
    Session->ComPort1->writeStr("1 2 swap");
    QTRY_VERIFY(pane().endsWith("1 2 swap"));
    QTest::qWait(50);
    QCOMPARE(tagOf(Session->ComPort1), 0);
    Session->ComPort1->writeStr(" 2drop\r");
    QTRY_COMPARE(tagOf(Session->ComPort1), 1);
    QTRY_VERIFY2(pane().contains("1 2 swap 2drop  ok<#,ram> "), pane().right(80).constData());
    // Under the first-line-end rule, a blank counts while the words are captured.
    Session->setGoOnAtFirstLineEnd(true);
    Session->ComPort1->setReplyState(ReplyState::Waiting);
    // The board echoes "dup swap" with no CR yet.
    Session->ComPort1->writeStr("dup swap");
    QTRY_VERIFY(pane().endsWith("dup swap"));
    QCOMPARE(tagOf(Session->ComPort1), 1);
    QVERIFY(Words->Memo1.bytes().contains("dup swap"));
}

void TestTalk::typeSwitchKeepsCommandLine()
{
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    Korvex->Edit1->setText(QStringLiteral("kept"));
    QVERIFY(Korvex->Panel2->isVisible());
    Korvex->Arduino1->trigger();
    QVERIFY(!Korvex->Panel2->isVisible());
    QCOMPARE(Korvex->panelText(7), QStringLiteral(" MCU: Arduino"));
    Korvex->Memo1->setReadOnly(true);
    Korvex->ESP32->trigger();
    QVERIFY(Korvex->Memo1->isReadOnly()); // the ESP32 type leaves it as it is
    QCOMPARE(Korvex->Edit1->text(), QStringLiteral("kept"));
    Korvex->SCAMPPIC241->trigger();
    QVERIFY(!Korvex->Memo1->isReadOnly());
    QCOMPARE(Korvex->panelText(7), QStringLiteral(" MCU: Scamp2"));
}

void TestTalk::eightBitText_data()
{
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<QString>("type");
    QTest::newRow("ESP32Forth: keys go out one by one") << "esp32" << "ESP32";
    QTest::newRow("FlashForth: the pane's line goes out on Enter") << "arduino" << "Arduino1";
}

// Text typed in the pane and the command line reaches the board as the Windows-1252
// bytes of its characters, and the board's bytes show as those characters. A character
// that no byte holds is refused with a box before anything is sent, and the text stays.
void TestTalk::eightBitText()
{
    QFETCH(QString, flavour);
    QFETCH(QString, type);
    const bool esp32 = flavour == QLatin1String("esp32");
    BoardSim board(flavour);
    AppFixture app;
    connectTo(app, board, type);
    QVERIFY(board.waitReceived("\r\r"));
    QTRY_VERIFY(!pane().isEmpty());
    QByteArray expected = "\r\r";
    const QString text = QStringLiteral("( 5\u20AC \u2018a\u2019 \u201Cb\u201D \u2013 \u2026 )");
    const QByteArray bytes("( 5\x80 \x91" "a\x92 \x93" "b\x94 \x96 \x85 )");

    Korvex->clearPane();
    typeKeys(Korvex->Memo1, text);
    pressEnter(Korvex->Memo1);
    expected += bytes + (esp32 ? "\n" : "\r");
    QVERIFY(board.waitReceived(expected));
    // The board's echo: its bytes show as the same characters.
    QTRY_VERIFY2(Korvex->Memo1->toPlainText().contains(text), qPrintable(Korvex->Memo1->toPlainText()));
    QVERIFY(app.texts(Asker::Kind::Error).isEmpty());

    // A CJK character from an input method, a Greek one from the keyboard: ESP32Forth
    // would get them at once, so they are refused; the other types edit the line
    // locally, and Enter refuses the whole line, which stays in the pane.
    QTRY_VERIFY(pane().endsWith(esp32 ? "--> " : "ok<#,ram> \r\n"));
    Korvex->clearPane();
    typeKeys(Korvex->Memo1, QStringLiteral("1 "));
    commitText(Korvex->Memo1, QStringLiteral("\u4E2D"));
    typeKeys(Korvex->Memo1, QStringLiteral("\u03BB"));
    if (esp32) {
        QCOMPARE(app.texts(Asker::Kind::Error).size(), 2);
        expected += "1 ";
    } else {
        QVERIFY(app.texts(Asker::Kind::Error).isEmpty());
        QCOMPARE(Korvex->Memo1->toPlainText(), QStringLiteral("1 \u4E2D\u03BB"));
        pressEnter(Korvex->Memo1);
        QCOMPARE(app.texts(Asker::Kind::Error).size(), 1);
        QCOMPARE(Korvex->Memo1->toPlainText(), QStringLiteral("1 \u4E2D\u03BB")); // kept, and no line break added
    }
    QString box = app.texts(Asker::Kind::Error).first();
    QVERIFY2(box.contains(QStringLiteral("\u201C\u4E2D\u201D (U+4E2D)")) && box.contains(QStringLiteral("Nothing was sent to the board.")),
             qPrintable(box));
    if (esp32) QVERIFY(app.texts(Asker::Kind::Error).last().contains(QStringLiteral("U+03BB")));
    QTest::qWait(200);
    QCOMPARE(board.received(), expected);
    if (!esp32) return; // the command line is the ESP32 type's

    // The command line: sent with its bytes; refused whole, kept, and not in the history.
    pressEnter(Korvex->Memo1); // the "1 " typed above ends as a line
    expected += "\n";
    QLineEdit *cl = Korvex->Edit1;
    cl->setFocus();
    typeKeys(cl, text);
    pressEnter(cl);
    expected += bytes + '\r';
    QVERIFY(board.waitReceived(expected));
    typeKeys(cl, QStringLiteral("2 "));
    commitText(cl, QStringLiteral("\u4E2D"));
    typeKeys(cl, QStringLiteral(" ."));
    QCOMPARE(cl->text(), QStringLiteral("2 \u4E2D ."));
    pressEnter(cl);
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 3);
    box = app.texts(Asker::Kind::Error).last();
    QVERIFY2(box.contains(QStringLiteral("U+4E2D")) && box.contains(QStringLiteral("2 \u4E2D .")), qPrintable(box));
    QCOMPARE(cl->text(), QStringLiteral("2 \u4E2D ."));
    QTest::qWait(200);
    QCOMPARE(board.received(), expected);
    cl->clear();
    QTest::keyClick(cl, Qt::Key_Up);
    QCOMPARE(cl->text(), text); // the refused line never entered the history
}

// "Ask about complaints outside an upload" off: a complaint at the prompt is shown and
// logged, nothing is asked; the choice is kept for the next start.
void TestTalk::complaintQuestionTurnedOffForTyping()
{
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    QVERIFY(board.waitReceived("\r\r"));
    QVERIFY(Korvex->AskAboutComplaints1->isChecked()); // on by default
    Korvex->AskAboutComplaints1->trigger();
    QVERIFY(!Korvex->AskAboutComplaints1->isChecked());
    Session->ComPort1->writeStr(": foo ;\r: foo ;\r");
    QTRY_VERIFY(pane().contains("ALREADY DEFINED"));
    QTRY_VERIFY(LOGform->lines().last().endsWith(" Warning during compile"));
    QVERIFY(app.texts(Asker::Kind::Question).isEmpty());
    QCOMPARE(tagOf(SourceFile->btCancel), 0);
    app.restart();
    QVERIFY(!Korvex->AskAboutComplaints1->isChecked());
}

// A key that finds the port closed is not sent and not typed: the status bar says so, once
// until the port opens or closes again, in the pane and in the command line alike.
void TestTalk::keysWithThePortClosedSaySo()
{
    BoardSim board;
    AppFixture app;
    app.start();
    Session->ComPort1->setPort(board.path());
    QStatusBar *bar = Korvex->statusBar();
    QVERIFY(bar->currentMessage().isEmpty());
    Korvex->Memo1->setFocus();
    QTest::keyClicks(Korvex->Memo1, QStringLiteral("1 2"));
    QVERIFY2(bar->currentMessage().startsWith(QStringLiteral("Nothing was sent: the port ") + board.path() + QStringLiteral(" is closed")),
             qPrintable(bar->currentMessage()));
    bar->clearMessage();
    QTest::keyClick(Korvex->Memo1, Qt::Key_Return);
    QVERIFY(bar->currentMessage().isEmpty()); // said once
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived("\r\r"));
    Korvex->Disconnect1->trigger();
    Korvex->ESP32->trigger(); // the command line shows
    Korvex->Edit1->setFocus();
    QTest::keyClicks(Korvex->Edit1, QStringLiteral("words"));
    QTest::keyClick(Korvex->Edit1, Qt::Key_Return);
    QVERIFY(bar->currentMessage().startsWith(QStringLiteral("Nothing was sent: ")));
    QCOMPARE(Korvex->Edit1->text(), QStringLiteral("words")); // kept for when the port is open
    QCOMPARE(board.received(), QByteArray("\r\r"));
}

// Lines pasted into the pane go to the board as an upload of them would: each after the
// board's answer to the one before, and they show as the board echoes them. A piece of a
// line is typed as keys type it. Enter on an earlier line that ends with the board's prompt
// sends the line without it.
void TestTalk::pastedLinesReachTheBoard()
{
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    QVERIFY(board.waitReceived("\r\r"));
    QTRY_VERIFY(pane().endsWith("  ok<#,ram> \r\n  ok<#,ram> \r\n"));
    Korvex->clearPane();
    QApplication::clipboard()->setText(QStringLiteral(": sq dup * ;\n7 sq .\n"));
    Korvex->Memo1->setFocus();
    QTest::keyClick(Korvex->Memo1, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(board.waitReceived("\r\r: sq dup * ;\r7 sq .\r"));
    QTRY_VERIFY(pane().contains("7 sq . 49  ok<#,ram>"));
    QTRY_VERIFY(!SourceFile->Engine->isRunning());

    // A piece of a line: typed into the pane for editing, nothing sent yet.
    QApplication::clipboard()->setText(QStringLiteral("3 sq"));
    QTest::keyClick(Korvex->Memo1, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(Korvex->lastPaneLine().endsWith("3 sq"));
    QTest::qWait(100);
    QCOMPARE(board.received(), QByteArray("\r\r: sq dup * ;\r7 sq .\r"));

    // Enter on the earlier line "7 sq . 49  ok<#,ram>": the line goes without the prompt.
    const QTextBlock earlier = Korvex->Memo1->document()->find(QStringLiteral("7 sq . 49")).block();
    QVERIFY(earlier.isValid());
    QTextCursor c(earlier);
    c.movePosition(QTextCursor::EndOfBlock);
    Korvex->Memo1->setTextCursor(c);
    QTest::keyClick(Korvex->Memo1, Qt::Key_Return);
    QVERIFY(board.waitReceived("\r\r: sq dup * ;\r7 sq .\r7 sq . 49\r"));
}

QTEST_MAIN(TestTalk)
#include "tst_talk.moc"
