// A board type is one row of the table: a row added here, and nowhere else, shows in the
// processor-type menu, is stored and chosen again at the next start, and gives the session
// its line end, its prompt wake-up and its status panel.
#include "AppFixture.h"
#include "BoardSim.h"

#include "platform/SettingsStore.h"
#include "session/BoardSession.h"
#include "session/BoardType.h"
#include "session/ComPort.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>

namespace {
const BoardType kTestRow{"testforth", "Test Forth", "TestForth1", "TestForth", false, " MCU: Test Forth",
                         "\n", "\r\n", ReplyRule::Dialect::FlashForth, true, false, false, false, false,
                         false, false, "list\n", WordsFormat::Blanks, {}, true};
}

class TestBoardTypes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { BoardType::add(kTestRow); }
    void init() { AppFixture::wipeSettings(); }
    void storesMatchTheWindow();
    void addedRowIsATypeLikeTheOthers();
};

// Every row has its own id, menu item and key; the stored keys choose the last set row.
void TestBoardTypes::storesMatchTheWindow()
{
    QSet<QByteArray> ids, keys, actions;
    for (const BoardType &t : BoardType::all()) {
        ids << t.id;
        keys << t.storeKey;
        actions << t.actionName;
        QCOMPARE(BoardType::byId(QString::fromLatin1(t.id)), &t);
    }
    QCOMPARE(int(ids.size()), int(BoardType::all().size()));
    QCOMPARE(int(keys.size()), int(BoardType::all().size()));
    QCOMPARE(int(actions.size()), int(BoardType::all().size()));
    QCOMPARE(BoardType::fromStores(Settings::UserKeys())->id, "arduino"); // nothing stored: the default
    Settings::UserKeys().writeBool("MCUtype", "Arduino", false);
    QVERIFY(!BoardType::fromStores(Settings::UserKeys()));
    Settings::UserKeys().writeBool("MCUtype", "ESP32forth", true);
    Settings::UserKeys().writeBool("MCUtype", "TestForth", true);
    QCOMPARE(BoardType::fromStores(Settings::UserKeys())->id, "testforth"); // the last row set wins
}

void TestBoardTypes::addedRowIsATypeLikeTheOthers()
{
    BoardSim board;
    AppFixture app;
    app.start();
    QAction *item = Korvex->findChild<QAction *>(QStringLiteral("TestForth1"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Test Forth"));
    QCOMPARE(Korvex->ProcessorTypeItems.last(), item);
    QVERIFY(Korvex->ProcessorTypeGroup->actions().contains(item));
    item->trigger();
    QVERIFY(item->isChecked() && !Korvex->Arduino1->isChecked());
    QCOMPARE(Korvex->panelText(7), QStringLiteral(" MCU: Test Forth"));
    QCOMPARE(Session->boardType().id, "testforth");
    QVERIFY(Korvex->Panel2->isHidden()); // no command line for this board

    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived("\r\n")); // its own wake-up
    // Enter in the pane sends the line with the row's line end.
    Korvex->Memo1->setFocus();
    QTest::keyClicks(Korvex->Memo1, QStringLiteral("1 2 +"));
    QTest::keyClick(Korvex->Memo1, Qt::Key_Return);
    QVERIFY(board.waitReceived("\r\n1 2 +\n"));

    // Stored at the end like the others, and chosen again at the next start.
    Korvex->close();
    QVERIFY(Settings::UserKeys().readBool("MCUtype", "TestForth", false));
    QVERIFY(!Settings::UserKeys().readBool("MCUtype", "Arduino", true));
    app.restart();
    QVERIFY(Korvex->findChild<QAction *>(QStringLiteral("TestForth1"))->isChecked());
    QCOMPARE(Session->boardType().id, "testforth");
    QCOMPARE(Korvex->panelText(7), QStringLiteral(" MCU: Test Forth"));
}

QTEST_MAIN(TestBoardTypes)
#include "tst_boardtypes.moc"
