// The terminal pane: what received bytes draw, lines without end, the search in the
// scrollback and the text colour.
#include "AppFixture.h"
#include "../links/LoopbackPeers.h"
#include "BoardSim.h"
#include "Typing.h"

#include "links/TelnetLink.h"
#include "links/TelnetSetupWindow.h"
#include "platform/PrivateProfile.h"
#include "platform/SettingsStore.h"
#include "session/BoardSession.h"
#include "session/ComPort.h"
#include "terminal/TerminalPane.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QMenu>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextBlock>

#include <memory>

namespace {
QByteArray pane() { return Korvex->paneText(); }

QLineEdit *searchField() { return Korvex->findChild<QLineEdit *>(QStringLiteral("PaneSearch")); }

QString selected() { return Korvex->Memo1->textCursor().selectedText(); }

QString flood(int n)
{
    QString s;
    for (int i = 0; i < n; ++i) s += QChar(u'a' + (i * 7 + i / 26) % 26);
    return s;
}
}

class TestPane : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void drawnAsATerminal_data();
    void drawnAsATerminal();
    void boardEchoOfControlKeys();
    void rubOutOfQueuedEcho();
    void telnetControlCharacters();
    void lineWithoutEndStaysExact_data();
    void lineWithoutEndStaysExact();
    void lineWithoutEndKeepsScrollbackBounded();
    void search_data();
    void search();
    void searchKeyNeverReachesBoard();
    void textColour();
};

// Appends go through the pane's one drawing path, which every board type and Telnet use.
void TestPane::drawnAsATerminal_data()
{
    QTest::addColumn<QList<QByteArray>>("appends");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("beeps");
    using L = QList<QByteArray>;
    QTest::newRow("backspace takes back one") << L{"ab\bc"} << QByteArray("ac") << 0;
    QTest::newRow("backspaces in a row") << L{"abc\b\b"} << QByteArray("a") << 0;
    QTest::newRow("backspace in a later append") << L{"abc", "\b\bX"} << QByteArray("aX") << 0;
    QTest::newRow("backspace stops at the line's start") << L{"ab\r\n\b\bc"} << QByteArray("ab\r\nc") << 0;
    QTest::newRow("later backspaces stop at the line's start") << L{"ab\r\nc", "\b\b\bd"} << QByteArray("ab\r\nd") << 0;
    QTest::newRow("more backspaces than the pane holds") << L{"\b\b", "x"} << QByteArray("x") << 0;
    QTest::newRow("board's rub-out echo") << L{"12", "\b \b", "3"} << QByteArray("13") << 0;
    QTest::newRow("NUL draws nothing") << L{QByteArray("a\0\0b", 4)} << QByteArray("ab") << 0;
    QTest::newRow("controls draw nothing") << L{"\x01x\x02\x7f\x1b\x0b\x0c\x1fy"} << QByteArray("xy") << 0;
    QTest::newRow("BEL beeps and draws nothing") << L{"x\ay"} << QByteArray("xy") << 1;
    QTest::newRow("tab stays") << L{"a\tb"} << QByteArray("a\tb") << 0;
    QTest::newRow("line ends as before") << L{"a\rb\nc\r\nd\n\re"} << QByteArray("a\r\nb\r\nc\r\nd\r\n\r\ne") << 0;
    QTest::newRow("CR and LF in two appends") << L{"a\r", "\nb"} << QByteArray("a\r\n\r\nb") << 0;
    QTest::newRow("8-bit text") << L{"\x80\xe4\x81\xff"} << QByteArray("\x80\xe4\x81\xff") << 0;
}

void TestPane::drawnAsATerminal()
{
    QFETCH(QList<QByteArray>, appends);
    QFETCH(QByteArray, shown);
    QFETCH(int, beeps);
    AppFixture app;
    app.start();
    QObject *widget = Korvex->findChild<QObject *>(QStringLiteral("TerminalPane"));
    std::unique_ptr<QSignalSpy> beeped(widget ? new QSignalSpy(widget, SIGNAL(beepRequested())) : nullptr);
    for (const QByteArray &a : appends) Korvex->appendToPane(a);
    QCOMPARE(pane(), shown);
    QVERIFY(beeped);
    QCOMPARE(int(beeped->count()), beeps);
}

// A board that echoes every key (ESP32Forth): Ctrl+A typed in the pane comes back as the
// byte itself, a backspace as its rub-out.
void TestPane::boardEchoOfControlKeys()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(Session->ComPort1->connected());
    QTRY_VERIFY(pane().endsWith("--> "));
    Korvex->Memo1->setFocus();
    QTest::keyClick(Korvex->Memo1, '1');
    QTest::sendKeyEvent(QTest::Click, Korvex->Memo1, Qt::Key_A, QString(QChar(1)), Qt::ControlModifier);
    QTest::keyClick(Korvex->Memo1, '2');
    QTest::keyClick(Korvex->Memo1, '9');
    QTest::keyClick(Korvex->Memo1, Qt::Key_Backspace);
    QTest::keyClick(Korvex->Memo1, '3');
    QTRY_VERIFY2(board.received().endsWith("1\x01" "29\x08" "3"), board.received().toHex(' ').constData());
    QTRY_VERIFY2(pane().endsWith("--> 123"), pane().right(40).toHex(' ').constData());
}

// The board's rub-out comes while its echo of the key before is still waiting for the
// display tick: the rub-out takes back that key, not what stood before it.
void TestPane::rubOutOfQueuedEcho()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(Session->ComPort1->connected());
    QTRY_VERIFY(pane().endsWith("--> "));
    Korvex->Memo1->setFocus();
    QByteArray echo;
    connect(Session, &BoardSession::received, this, [&](const QByteArray &chunk) { echo += chunk; });
    QTest::keyClick(Korvex->Memo1, '5');
    QTRY_VERIFY(echo.endsWith('5'));
    QSignalSpy read(Session, &BoardSession::received);
    QTest::keyClick(Korvex->Memo1, '9');
    while (!echo.endsWith('9')) QVERIFY(read.wait(2000)); // read, and queued for the display
    QTest::keyClick(Korvex->Memo1, Qt::Key_Backspace);
    QTRY_VERIFY(echo.endsWith("\b \b"));
    QTRY_COMPARE(pane().right(5), QByteArray("--> 5"));
    QTest::qWait(50);
    QCOMPARE(pane().right(5), QByteArray("--> 5"));
}

// Over Telnet the board's text goes straight to the pane: drawn by the same rule.
void TestPane::telnetControlCharacters()
{
    PlainPeer peer;
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    TELNET->Edit1->setText(QStringLiteral("127.0.0.1"));
    TELNET->Edit2->setText(QString::number(peer.port()));
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTRY_VERIFY(Session->IdTelnet1->connected() && peer.hasClient());
    QSignalSpy beeped(Korvex->findChild<QObject *>(QStringLiteral("TerminalPane")), SIGNAL(beepRequested()));
    peer.send(QByteArray("--> 1\x01" "2\x07" "9", 9));
    QTRY_VERIFY(pane().endsWith("--> 129"));
    peer.send(QByteArray("\b \b3\0\x1b\r\n", 8));
    QTRY_COMPARE(pane(), QByteArray("--> 123\r\n"));
    QCOMPARE(int(beeped.count()), 1);
}

// The pane keeps a long line as bounded pieces; its text is still the line, byte for byte,
// and a backspace or a match runs across the joins.
void TestPane::lineWithoutEndStaysExact_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("chunk");
    QTest::newRow("one append of 300000") << 300000 << 300000;
    QTest::newRow("a block at a time") << 100000 << TerminalPane::kMaxBlockChars;
    QTest::newRow("a block less one at a time") << 100000 << TerminalPane::kMaxBlockChars - 1;
    QTest::newRow("4096 at a time") << 100000 << 4096;
    QTest::newRow("one byte at a time") << 9000 << 1;
}

void TestPane::lineWithoutEndStaysExact()
{
    QFETCH(int, length);
    QFETCH(int, chunk);
    AppFixture app;
    app.start();
    const QByteArray line = flood(length).toLatin1();
    Korvex->appendToPane("before\r\n");
    for (int i = 0; i < length; i += chunk) Korvex->appendToPane(line.mid(i, chunk));
    QCOMPARE(pane(), "before\r\n" + line);
    // Every block the control lays out stays bounded.
    const QTextDocument *doc = Korvex->Memo1->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) QVERIFY(b.length() - 1 <= TerminalPane::kMaxBlockChars);
    // Backspaces across a join take back characters of the line, not the join.
    Korvex->appendToPane(QByteArray(4100, '\b'));
    QCOMPARE(pane(), "before\r\n" + line.left(length - 4100));
    Korvex->appendToPane(line.right(4100) + "\r\nafter");
    QCOMPARE(pane(), "before\r\n" + line + "\r\nafter");
    QCOMPARE(Korvex->lastPaneLine(), QByteArray("after"));
    // Copied, the line is one line.
    QTextCursor sel(Korvex->Memo1->document());
    sel.setPosition(3);
    sel.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    Korvex->Memo1->setTextCursor(sel);
    Korvex->Memo1->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1("ore\n" + line + "\nafter"));
    // A match across a join is found whole.
    const QString across = QString::fromLatin1(line.mid(3 * TerminalPane::kMaxBlockChars - 6, 12));
    Korvex->Memo1->moveCursor(QTextCursor::Start);
    QTest::keyClick(Korvex->Memo1, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(searchField());
    searchField()->setText(across);
    QTest::keyClick(searchField(), Qt::Key_Return);
    QCOMPARE(selected(), across);
}

// The scrollback also counts characters: lines without end cannot keep the block count low
// and still take memory without bound.
void TestPane::lineWithoutEndKeepsScrollbackBounded()
{
    Settings::UserKeys().writeString("Scrollback", "Lines", "100");
    AppFixture app;
    app.start();
    const QByteArray line = flood(200000).toLatin1();
    for (int i = 0; i < line.size(); i += 5000) Korvex->appendToPane(line.mid(i, 5000));
    const QByteArray shown = pane();
    QVERIFY2(shown.size() <= 100 * 128 * 11 / 10 + TerminalPane::kMaxBlockChars, QByteArray::number(shown.size()));
    QVERIFY(shown.size() >= 100 * 128);
    QVERIFY(line.endsWith(shown)); // the newest text, exact
}

void TestPane::search_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("pane editable") << false;
    QTest::newRow("pane read-only") << true;
}

void TestPane::search()
{
    QFETCH(bool, readOnly);
    AppFixture app;
    app.start();
    Korvex->Memo1->setReadOnly(readOnly);
    Korvex->appendToPane("1 ok\r\n2 Ok\r\nwords\r\n3 ok\r\nlast");
    QTextCursor c = Korvex->Memo1->textCursor();
    QVERIFY(!searchField()->isVisible());
    QTest::keyClick(Korvex->Memo1, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(searchField()->isVisible());
    QVERIFY(searchField()->hasFocus());
    QTest::keyClicks(searchField(), QStringLiteral("ok"));
    QCOMPARE(pane(), QByteArray("1 ok\r\n2 Ok\r\nwords\r\n3 ok\r\nlast")); // typing in the field types nothing in the pane

    // From the caret at the end the next match wraps to the top; the case is ignored.
    const QList<int> lines = {0, 1, 3, 0};
    for (int expected : lines) {
        QTest::keyClick(searchField(), Qt::Key_Return);
        QCOMPARE(Korvex->Memo1->textCursor().block().blockNumber(), expected);
        QCOMPARE(selected().toLower(), QStringLiteral("ok"));
    }
    QTest::keyClick(searchField(), Qt::Key_F3);
    QCOMPARE(Korvex->Memo1->textCursor().block().blockNumber(), 1);
    QTest::keyClick(searchField(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(Korvex->Memo1->textCursor().block().blockNumber(), 0);
    QTest::keyClick(searchField(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(Korvex->Memo1->textCursor().block().blockNumber(), 3); // previous, wrapping to the end
    // Text arriving meanwhile leaves the match selected.
    Korvex->appendToPane(" more");
    QCOMPARE(Korvex->Memo1->textCursor().block().blockNumber(), 3);
    QCOMPARE(selected(), QStringLiteral("ok"));

    Korvex->findChild<QCheckBox *>()->setChecked(true);
    searchField()->setText(QStringLiteral("Ok"));
    QTest::keyClick(searchField(), Qt::Key_Return);
    QCOMPARE(Korvex->Memo1->textCursor().block().blockNumber(), 1);

    // Not found: the status bar says so, the selection stays.
    searchField()->setText(QStringLiteral("nowhere"));
    QTest::keyClick(searchField(), Qt::Key_Return);
    QVERIFY2(Korvex->statusBar()->currentMessage().contains(QStringLiteral("not found")),
             qPrintable(Korvex->statusBar()->currentMessage()));
    QCOMPARE(Korvex->Memo1->textCursor().block().blockNumber(), 1);
    QCOMPARE(selected(), QStringLiteral("Ok"));

    // Esc closes the bar; the pane has the keyboard again, at its end.
    QTest::keyClick(searchField(), Qt::Key_Escape);
    QVERIFY(!searchField()->isVisible());
    QVERIFY(Korvex->Memo1->hasFocus());
    QVERIFY(Korvex->Memo1->textCursor().atEnd());
}

// Ctrl+F in the pane opens the search, even for a board that takes every key at once.
void TestPane::searchKeyNeverReachesBoard()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(Session->ComPort1->connected());
    Korvex->Memo1->setFocus();
    QTest::sendKeyEvent(QTest::Click, Korvex->Memo1, Qt::Key_F, QString(QChar(6)), Qt::ControlModifier);
    QVERIFY(searchField()->isVisible());
    QTest::keyClick(searchField(), Qt::Key_Escape);
    QTest::keyClick(Korvex->Memo1, '7');
    QTRY_VERIFY(board.received().endsWith('7'));
    QVERIFY2(!board.received().contains('\x06'), board.received().toHex(' ').constData());
}

void TestPane::textColour()
{
    const QString ini = Settings::settingsFile(QStringLiteral("Korvexterm"));
    {
        AppFixture app;
        app.start();
        QAction *item = Korvex->findChild<QAction *>(QStringLiteral("TextColor1"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Text Color"));
        QVERIFY(Korvex->TerminalSetUp1->menu()->actions().contains(item));
        QCOMPARE(Korvex->Memo1->palette().color(QPalette::Text), QColor(Qt::yellow));
        // Cancelled: nothing changes, nothing is written.
        app.answers.push_back({false, {}, {}, {}});
        item->trigger();
        QVERIFY(!QFile::exists(ini));
        QCOMPARE(Korvex->Memo1->palette().color(QPalette::Text), QColor(Qt::yellow));

        Asker::Answer background, text;
        background.color = QColor(255, 255, 255);
        text.color = QColor(0x12, 0x34, 0x56);
        app.answers.push_back(background);
        app.answers.push_back(text);
        Korvex->BackgroundColor1->trigger();
        item->trigger();
        QCOMPARE(Korvex->Memo1->palette().color(QPalette::Text), QColor(0x12, 0x34, 0x56));
        // Stored at once, beside the background, whose key and value stay as they were.
        QCOMPARE(PrivateProfile::readString(ini, "BGcolor", "TextColor", ""), QByteArray::number(0x563412));
        QCOMPARE(PrivateProfile::readString(ini, "BGcolor", "BGcolor", ""), QByteArray("16777215"));
        Korvex->Exit1->trigger();
    }
    AppFixture app;
    app.start();
    QCOMPARE(Korvex->Memo1->palette().color(QPalette::Text), QColor(0x12, 0x34, 0x56));
    QCOMPARE(Korvex->Memo1->palette().color(QPalette::Base), QColor(255, 255, 255));
}

QTEST_MAIN(TestPane)
#include "tst_pane.moc"
