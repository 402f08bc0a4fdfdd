// The function-key window: its macro files in the data folder, the macros sent to a
// simulated board over the serial port and to a loopback Telnet server, by button, by
// F1 to F8 in the window and from the main window.
#include "../terminal/TestFiles.h"
#include "../links/LoopbackPeers.h"
#include "../terminal/AppFixture.h"
#include "../terminal/BoardSim.h"

#include "common/Bytes.h"
#include "links/TelnetLink.h"
#include "links/TelnetSetupWindow.h"
#include "session/ComPort.h"
#include "tools/FunctionKeysWindow.h"
#include "tools/LogWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

QString macroPath(int slot) { return Paths::dataDir() + QStringLiteral("/F%1.txt").arg(slot); }


void connectSerial(BoardSim &board)
{
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(Session->ComPort1->connected());
    QVERIFY(board.waitReceived("\r\r"));
}

bool logHas(const QString &text)
{
    for (const QByteArray &l : LOGform->lines())
        if (bytesToText(l).contains(text)) return true;
    return false;
}

}

class TestFkeysWindow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        AppFixture::wipeSettings();
        QDir(Paths::dataDir()).removeRecursively();
    }
    void filesLoadAndSave();
    void unreadableFileIsKept();
    void failedWriteKeepsWindowOpen();
    void buttonsAndKeysSendToBoard();
    void serialAndTelnetBoth();
    void mainWindowStoresThenSends();
    void quitWithoutClosingKeepsFile();
};

void TestFkeysWindow::filesLoadAndSave()
{
    writeFile(macroPath(1), "1 2 + .");
    writeFile(macroPath(2), "line one\r\nline two");
    writeFile(macroPath(3), "\n"); // a lone line break
    writeFile(macroPath(4), "caf\xe9 \x80");
    AppFixture app;
    app.start();
    QCOMPARE(Fkeys->macro(0), QByteArray("1 2 + ."));
    QCOMPARE(Fkeys->macro(1), QByteArray("line one\r\nline two"));
    QCOMPARE(Fkeys->macro(2), QByteArray("\r\n"));
    QCOMPARE(Fkeys->macro(3), QByteArray("caf\xe9 \x80"));
    for (int i = 4; i < 8; ++i) QCOMPARE(Fkeys->Edit[i]->text(), QString());
    QVERIFY(app.asked.isEmpty());

    Korvex->Fkeys1->trigger();
    QVERIFY(Fkeys->isVisible());
    Fkeys->Edit[0]->setText(QStringLiteral("words"));
    Fkeys->Edit[3]->clear();
    Fkeys->close();
    QVERIFY(!Fkeys->isVisible());
    QCOMPARE(readFile(macroPath(1)), QByteArray("words"));
    QCOMPARE(readFile(macroPath(2)), QByteArray("line one\r\nline two"));
    QCOMPARE(readFile(macroPath(3)), QByteArray("\r\n")); // as the edit box holds it
    QCOMPARE(readFile(macroPath(4)), QByteArray());      // an empty macro: a zero-byte file
    for (int slot = 5; slot <= 8; ++slot) QCOMPARE(readFile(macroPath(slot)), QByteArray());
    QVERIFY(app.asked.isEmpty());
}

// A macro file that cannot be read is named at start and in the log; closing does not
// replace it with the empty text the user never saw.
void TestFkeysWindow::unreadableFileIsKept()
{
    QVERIFY(QDir().mkpath(macroPath(2))); // a folder where the file should be
    writeFile(macroPath(3), "three");
    AppFixture app;
    app.start();
    const QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(QStringLiteral("F2")) && errors[0].contains(macroPath(2)), qPrintable(errors[0]));
    QCOMPARE(Fkeys->macro(2), QByteArray("three")); // the others still load
    QTRY_VERIFY(logHas(QStringLiteral("Macro F2 was not loaded")));
    Fkeys->show();
    Fkeys->close();
    QVERIFY(!Fkeys->isVisible());
    QVERIFY(QFileInfo(macroPath(2)).isDir());
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 1);
}

void TestFkeysWindow::failedWriteKeepsWindowOpen()
{
    AppFixture app;
    app.start();
    QVERIFY(QDir().mkpath(macroPath(4))); // in the way of the write only
    Korvex->Fkeys1->trigger();
    Fkeys->Edit[3]->setText(QStringLiteral("four"));
    Fkeys->Edit[4]->setText(QStringLiteral("five"));
    Fkeys->close();
    QVERIFY(Fkeys->isVisible());
    const QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(QStringLiteral("F4")) && errors[0].contains(macroPath(4)), qPrintable(errors[0]));
    QVERIFY(logHas(QStringLiteral("Macro F4 was not saved")));
    QCOMPARE(Fkeys->Edit[3]->text(), QStringLiteral("four")); // nothing typed is lost
    QCOMPARE(readFile(macroPath(5)), QByteArray("five"));      // the others are written
    // A character no byte holds: no file is written and the window stays open.
    QVERIFY(QDir(macroPath(4)).removeRecursively());
    Fkeys->Edit[4]->setText(QStringLiteral("five \u65e5"));
    Fkeys->close();
    QVERIFY(Fkeys->isVisible());
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 2);
    QVERIFY(app.texts(Asker::Kind::Error)[1].contains(QStringLiteral("F5")));
    QCOMPARE(readFile(macroPath(5)), QByteArray("five"));
    QVERIFY(!QFileInfo::exists(macroPath(4)));
    Fkeys->Edit[4]->setText(QStringLiteral("five"));
    QVERIFY(QDir().mkpath(macroPath(4)));
    // Once the way is clear, closing works.
    QVERIFY(QDir(macroPath(4)).removeRecursively());
    Fkeys->close();
    QVERIFY(!Fkeys->isVisible());
    QCOMPARE(readFile(macroPath(4)), QByteArray("four"));
}

void TestFkeysWindow::buttonsAndKeysSendToBoard()
{
    BoardSim board;
    AppFixture app;
    app.start();
    // Nothing connected: a button does nothing and says nothing.
    Fkeys->show();
    Fkeys->Button[2]->click();
    QVERIFY(app.asked.isEmpty());

    connectSerial(board);
    QByteArray expected = "\r\r";
    Fkeys->Edit[0]->setText(QStringLiteral("1 2 + ."));
    Fkeys->Button[0]->click();
    expected += "1 2 + .\r";
    QVERIFY(board.waitReceived(expected));
    Fkeys->Button[6]->click(); // an empty macro: a lone CR
    expected += "\r";
    QVERIFY(board.waitReceived(expected));
    // F5 in the F5 box sends macro 5 (as shown, not yet saved) and leaves the box alone.
    Fkeys->Edit[4]->setText(QStringLiteral("3 4 + ."));
    Fkeys->Edit[4]->setFocus();
    QTest::keyClick(Fkeys->Edit[4], Qt::Key_F5);
    expected += "3 4 + .\r";
    QVERIFY(board.waitReceived(expected));
    QCOMPARE(Fkeys->Edit[4]->text(), QStringLiteral("3 4 + ."));
    // Modifiers are not looked at; a key in another box sends its own number's macro.
    QTest::keyClick(Fkeys->Edit[4], Qt::Key_F1, Qt::ShiftModifier);
    expected += "1 2 + .\r";
    QVERIFY(board.waitReceived(expected));
    Fkeys->Button[3]->setFocus();
    QTest::keyClick(Fkeys->Button[3], Qt::Key_F8);
    expected += "\r";
    QVERIFY(board.waitReceived(expected));
    // F9 is no macro key.
    QTest::keyClick(Fkeys->Edit[4], Qt::Key_F9);
    QTest::qWait(100);
    QCOMPARE(board.received(), expected);
    // A character no byte holds: nothing is sent, and the box says why.
    Fkeys->Edit[5]->setText(QStringLiteral("\u65e5 dup"));
    Fkeys->Button[5]->click();
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 1);
    QVERIFY(app.texts(Asker::Kind::Error)[0].contains(QStringLiteral("F6")));
    QTest::qWait(100);
    QCOMPARE(board.received(), expected);
    app.asked.clear();
    Fkeys->Edit[5]->clear();
    // A macro loaded with a line break goes out with it: CR LF CR.
    Fkeys->Edit[1]->setText(bytesToText("\r\n"));
    Fkeys->Button[1]->click();
    expected += "\r\n\r";
    QVERIFY(board.waitReceived(expected));
    QVERIFY(app.asked.isEmpty());
}

void TestFkeysWindow::serialAndTelnetBoth()
{
    BoardSim board(QStringLiteral("esp32"));
    PlainPeer peer;
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    connectSerial(board);
    TELNET->Edit1->setText(QStringLiteral("127.0.0.1"));
    TELNET->Edit2->setText(QString::number(peer.port()));
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTRY_VERIFY(Session->IdTelnet1->connected() && peer.hasClient());
    Fkeys->show();
    Fkeys->Edit[2]->setText(bytesToText("\\ see \xff dup"));
    QTest::keyClick(Fkeys->Edit[2], Qt::Key_F3);
    QVERIFY(board.waitReceived("\r\r\\ see \xff dup\r"));
    // Over Telnet the byte 255 is doubled, as the protocol wants; nothing else changes.
    QTRY_COMPARE(peer.received, QByteArray("\\ see \xff\xff dup\r"));
    // With the serial port closed, Telnet alone.
    Korvex->Disconnect1->trigger();
    QVERIFY(!Session->ComPort1->connected());
    Fkeys->Button[2]->click();
    QTRY_COMPARE(peer.received, QByteArray("\\ see \xff\xff dup\r\\ see \xff\xff dup\r"));
    QCOMPARE(board.received(), QByteArray("\r\r\\ see \xff dup\r"));
    QVERIFY(app.asked.isEmpty());
}

// F1 to F8 released in the main window: the command line's text becomes the macro,
// and with an empty command line the macro is sent; nothing while the window is hidden.
void TestFkeysWindow::mainWindowStoresThenSends()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    connectSerial(board);
    Korvex->Fkeys1->trigger();
    QLineEdit *cl = Korvex->Edit1;
    cl->setText(QStringLiteral("1 2 + ."));
    QTest::keyRelease(cl, Qt::Key_F3);
    QCOMPARE(Fkeys->Edit[2]->text(), QStringLiteral("1 2 + ."));
    QCOMPARE(cl->text(), QString());
    QTest::qWait(100);
    QCOMPARE(board.received(), QByteArray("\r\r")); // stored, not sent
    QTest::keyRelease(cl, Qt::Key_F3);
    QVERIFY(board.waitReceived("\r\r1 2 + .\r"));
    QTest::keyRelease(Korvex->Memo1, Qt::Key_F8, Qt::ControlModifier);
    QVERIFY(board.waitReceived("\r\r1 2 + .\r\r"));
    Fkeys->close();
    cl->setText(QStringLiteral("kept"));
    QTest::keyRelease(cl, Qt::Key_F3);
    QTest::qWait(100);
    QCOMPARE(cl->text(), QStringLiteral("kept"));
    QCOMPARE(Fkeys->Edit[2]->text(), QStringLiteral("1 2 + ."));
    QCOMPARE(board.received(), QByteArray("\r\r1 2 + .\r\r"));
}

void TestFkeysWindow::quitWithoutClosingKeepsFile()
{
    writeFile(macroPath(2), "old");
    AppFixture app;
    app.start();
    Korvex->Fkeys1->trigger();
    Korvex->Edit1->setText(QStringLiteral("new"));
    QTest::keyRelease(Korvex->Edit1, Qt::Key_F2);
    QCOMPARE(Fkeys->Edit[1]->text(), QStringLiteral("new"));
    app.restart(); // the program ends with the window still open
    QCOMPARE(readFile(macroPath(2)), QByteArray("old"));
    QCOMPARE(Fkeys->macro(1), QByteArray("old"));
}

QTEST_MAIN(TestFkeysWindow)
#include "tst_fkeyswindow.moc"
