// The words window against simulated boards on real pseudo-terminals: the `words`
// reply captured and listed in order, picking into the command line or the pane, the
// first-letter search, closing and asking again.
#include "../terminal/AppFixture.h"
#include "../terminal/BoardSim.h"

#include "common/Bytes.h"
#include "common/SharedFlags.h"
#include "session/ComPort.h"
#include "tools/WordsList.h"
#include "tools/WordsWindow.h"

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

namespace {

void connectTo(AppFixture &app, BoardSim &board, const QString &type)
{
    app.start();
    Korvex->findChild<QAction *>(type)->trigger();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(Session->ComPort1->connected());
    QVERIFY(board.waitReceived("\r\r"));
    // The connect's replies are in before the capture starts.
    QTRY_VERIFY(Korvex->paneText().endsWith(type == QLatin1String("ESP32") ? "--> " : "ok<#,ram> \r\n"));
    QTest::qWait(100);
}

// What the board answered to `words`, as it came: everything from the echo on, up to
// and with the reply's end (the prompt line).
bool replyComplete(const QByteArray &captured)
{
    return captured.endsWith("ok<#,ram> \r\n") || captured.endsWith("\r\n--> ");
}

QList<QByteArray> listed()
{
    QList<QByteArray> out;
    for (int i = 0; i < Words->ListBox1->count(); ++i) out << textToProbeBytes(Words->ListBox1->item(i)->text());
    return out;
}

// The reply's words, told apart by blanks and line ends, in the order they came.
QList<QByteArray> wordsOf(const QByteArray &reply)
{
    QByteArray flat = reply;
    flat.replace('\r', ' ').replace('\n', ' ');
    QList<QByteArray> out;
    for (const QByteArray &w : flat.split(' '))
        if (!w.isEmpty()) out << w;
    return out;
}

QListWidgetItem *itemFor(const char *word)
{
    const QList<QListWidgetItem *> hits = Words->ListBox1->findItems(QString::fromLatin1(word), Qt::MatchExactly);
    return hits.isEmpty() ? nullptr : hits.first();
}

void doubleClick(QListWidgetItem *item)
{
    Words->ListBox1->scrollToItem(item);
    const QPoint at = Words->ListBox1->visualItemRect(item).center();
    QTest::mouseDClick(Words->ListBox1->viewport(), Qt::LeftButton, {}, at);
}

}

class TestWordsWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void listing_data();
    void listing();
    void mecrispEntries();
    void portClosedDoesNothing();
    void askingAgainDoesNotListAgain();
    void closeEmptiesAndButtonListsAgain();
    void closedBeforeListingKeepsButton();
    void pickIntoCommandLine();
    void pickIntoPane();
    void firstLetterSearch();
};

void TestWordsWindow::listing_data()
{
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("promptEnds"); // ESP32Forth's "-->" ends the capture
    QTest::newRow("FlashForth, many lines") << "arduino" << "Arduino1" << false;
    QTest::newRow("ESP32Forth, ended by the prompt") << "esp32" << "ESP32" << true;
}

void TestWordsWindow::listing()
{
    QFETCH(QString, flavour);
    QFETCH(QString, type);
    QFETCH(bool, promptEnds);
    BoardSim board(flavour);
    AppFixture app;
    connectTo(app, board, type);
    Korvex->Words1->trigger();
    QVERIFY(Words->isVisible());
    QCOMPARE(wordsCaptureStateOf(Words), WordsCaptureState::On);
    QVERIFY(board.waitReceived("\r\rwords \r"));
    QTRY_VERIFY(replyComplete(Words->Memo1.bytes()));
    // Listed once, a second after the window showed.
    QTRY_VERIFY_WITH_TIMEOUT(Words->ListBox1->count() > 0, 5000);
    QVERIFY(Words->Button1->isHidden());

    const QByteArray reply = Words->Memo1.bytes();
    QVERIFY2(reply.startsWith("words "), reply.left(40).constData());
    QVERIFY(Korvex->paneText().contains(reply.mid(int(reply.indexOf('\n')) + 1, 60))); // what the pane showed too
    QList<QByteArray> expected = wordsOf(reply);
    QVERIFY(expected.size() > 150);
    QList<QByteArray> got = listed();
    QCOMPARE(got.size(), expected.size()); // duplicates kept, nothing split or joined
    std::sort(expected.begin(), expected.end());
    QList<QByteArray> sortedGot = got;
    std::sort(sortedGot.begin(), sortedGot.end());
    QCOMPARE(sortedGot, expected);
    // In the user's order, without regard to case: never a word after one it precedes.
    const WordsList::Order order;
    for (int i = 1; i < got.size(); ++i)
        QVERIFY2(!order.lessThan(got[i], got[i - 1]), (got[i - 1] + " before " + got[i]).constData());
    // Words of letters alone are in alphabetical order whatever the case.
    QList<QByteArray> letters;
    for (const QByteArray &w : got)
        if (std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
            letters << asciiLower(w);
    QVERIFY(letters.size() > 50);
    QVERIFY(std::is_sorted(letters.begin(), letters.end()));
    for (const char *w : {"words", "dup", "drop", "swap"}) QVERIFY2(got.contains(w), w);
    QCOMPARE(got.contains("-->"), promptEnds);
    QCOMPARE(wordsCaptureStateOf(Words), promptEnds ? WordsCaptureState::Off : WordsCaptureState::On);
    // The first word is selected and the list has the focus.
    QCOMPARE(Words->ListBox1->currentRow(), 0);
    QVERIFY(Words->ListBox1->currentItem()->isSelected());
    QCOMPARE(Words->focusWidget(), static_cast<QWidget *>(Words->ListBox1));
    QCOMPARE(board.received(), QByteArray("\r\rwords \r"));
}

// Mecrisp-Stellaris lists one entry a line: the window lists the names after "Name: ", not
// the addresses, and the " ok." after the listing ends the capture.
void TestWordsWindow::mecrispEntries()
{
    BoardSim board(QStringLiteral("mecrisp"));
    AppFixture app;
    app.start();
    Korvex->findChild<QAction *>(QStringLiteral("MecrispStellaris1"))->trigger();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived("\r"));
    QTRY_VERIFY(Korvex->paneText().endsWith("  ok.\r\n"));
    Session->ComPort1->writeStr(": sq dup * ;\r");
    QTRY_VERIFY(Korvex->paneText().endsWith(": sq dup * ;  ok.\r\n"));
    QTest::qWait(100);
    Korvex->Words1->trigger();
    QVERIFY(board.waitReceived("\r: sq dup * ;\rwords \r"));
    QTRY_VERIFY(Words->Memo1.bytes().endsWith("\n ok.\n"));
    QTRY_VERIFY_WITH_TIMEOUT(Words->ListBox1->count() > 0, 5000);
    QCOMPARE(wordsCaptureStateOf(Words), WordsCaptureState::Off);

    // The names as the reply's lines give them, by another road.
    QList<QByteArray> expected;
    for (const QByteArray &line : Words->Memo1.bytes().split('\n')) {
        const qsizetype at = line.indexOf(" Name: ");
        if (at >= 0 && line.startsWith("Address: ") && !line.mid(at + 7).contains(' ')) expected << line.mid(at + 7);
    }
    QVERIFY(expected.size() > 50);
    QCOMPARE(expected.first(), QByteArray("sq"));
    QList<QByteArray> got = listed();
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expected);
    for (const char *w : {"sq", "2dup", "2drop", "dup", "words"}) QVERIFY2(listed().contains(w), w);
    for (const QByteArray &w : listed()) QVERIFY2(!w.startsWith("Address") && !w.contains("---") && w != "ok.", w.constData());
}

void TestWordsWindow::portClosedDoesNothing()
{
    AppFixture app;
    app.start();
    Korvex->Words1->trigger();
    QVERIFY(!Words->isVisible());
    QCOMPARE(wordsCaptureStateOf(Words), WordsCaptureState::Off);
    QVERIFY(app.asked.isEmpty());
}

// "Words" while the window shows sends again and refills the buffer, but lists nothing
// more and leaves the list as it is.
void TestWordsWindow::askingAgainDoesNotListAgain()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    connectTo(app, board, QStringLiteral("ESP32"));
    Korvex->Words1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Words->ListBox1->count() > 0, 5000);
    const QList<QByteArray> first = listed();
    Korvex->Words1->trigger();
    QVERIFY(board.waitReceived("\r\rwords \rwords \r"));
    QTRY_VERIFY(replyComplete(Words->Memo1.bytes()));
    QVERIFY(Words->Memo1.bytes().startsWith("words ")); // emptied, then filled again
    QTest::qWait(TWords::kListingDelayMs + 300);
    QCOMPARE(listed(), first);
}

// Esc closes and empties the window; after "Words" again, "List and Sort WORDS" lists
// the buffer, and the timer's listing then adds every word a second time.
void TestWordsWindow::closeEmptiesAndButtonListsAgain()
{
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    Korvex->Words1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Words->ListBox1->count() > 0, 5000);
    const int n = Words->ListBox1->count();
    QTest::keyClick(Words->ListBox1, Qt::Key_Escape);
    QVERIFY(!Words->isVisible());
    QCOMPARE(Words->ListBox1->count(), 0);
    QVERIFY(Words->Memo1.bytes().isEmpty());
    QCOMPARE(wordsCaptureStateOf(Words), WordsCaptureState::Off);
    QVERIFY(!Words->Button1->isHidden());

    Korvex->Words1->trigger();
    QVERIFY(Words->Button1->isVisible());
    QTRY_VERIFY(replyComplete(Words->Memo1.bytes()));
    QTest::mouseClick(Words->Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Words->ListBox1->count(), 2 * n, 5000);
    const QList<QByteArray> got = listed();
    for (int i = 0; i < got.size(); i += 2) QCOMPARE(got[i], got[i + 1]); // each twice, side by side
    QTest::qWait(TWords::kListingDelayMs + 300);
    QCOMPARE(Words->ListBox1->count(), 2 * n); // the timer lists once per showing
}

// Closed before the listing's second is up: nothing is listed later, and the next
// showing offers "List and Sort WORDS" again.
void TestWordsWindow::closedBeforeListingKeepsButton()
{
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    Korvex->Words1->trigger();
    Words->close();
    QTest::qWait(TWords::kListingDelayMs + 300);
    QCOMPARE(Words->ListBox1->count(), 0);
    QVERIFY(!Words->Button1->isHidden());
    QVERIFY(Words->Memo1.bytes().isEmpty()); // nothing captured while hidden
}

void TestWordsWindow::pickIntoCommandLine()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    connectTo(app, board, QStringLiteral("ESP32"));
    QVERIFY(Korvex->Panel2->isVisible());
    Korvex->Words1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Words->ListBox1->count() > 0, 5000);
    const QByteArray sent = board.received();
    Korvex->Edit1->setText(QStringLiteral("see"));
    Words->ListBox1->setCurrentItem(itemFor("dup"));
    QTest::keyClick(Words->ListBox1, Qt::Key_Return);
    QCOMPARE(Korvex->Edit1->text(), QStringLiteral("see dup "));
    QCOMPARE(Korvex->Edit1->cursorPosition(), 8);
    doubleClick(itemFor("drop"));
    QCOMPARE(Korvex->Edit1->text(), QStringLiteral("see dup drop "));
    QCOMPARE(Korvex->Edit1->cursorPosition(), 13);
    QVERIFY(Words->isVisible());
    QCOMPARE(Words->focusWidget(), static_cast<QWidget *>(Words->ListBox1));
    QTest::qWait(100);
    QCOMPARE(board.received(), sent); // nothing goes to the board
}

void TestWordsWindow::pickIntoPane()
{
    BoardSim board;
    AppFixture app;
    connectTo(app, board, QStringLiteral("Arduino1"));
    QVERIFY(!Korvex->Panel2->isVisible());
    Korvex->Words1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Words->ListBox1->count() > 0, 5000);
    const QByteArray sent = board.received();
    const QByteArray before = Korvex->paneText();
    QVERIFY(before.endsWith("\r\n"));
    Words->ListBox1->setCurrentItem(itemFor("over"));
    QTest::keyClick(Words->ListBox1, Qt::Key_Enter);
    QCOMPARE(Korvex->paneText(), before + "over ");
    doubleClick(itemFor("swap"));
    QCOMPARE(Korvex->paneText(), before + "over swap ");
    QVERIFY(Korvex->Memo1->textCursor().atEnd());
    QCOMPARE(Korvex->Edit1->text(), QString());
    QTest::qWait(100);
    QCOMPARE(board.received(), sent);
    // Nothing selected: nothing picked.
    Words->ListBox1->clearSelection();
    QTest::keyClick(Words->ListBox1, Qt::Key_Return);
    QCOMPARE(Korvex->paneText(), before + "over swap ");
}

void TestWordsWindow::firstLetterSearch()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    connectTo(app, board, QStringLiteral("ESP32"));
    Korvex->Words1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Words->ListBox1->count() > 0, 5000);
    const QList<QByteArray> got = listed();
    for (char letter : {'m', 'T'}) {
        QTest::qWait(QApplication::keyboardInputInterval() + 100); // a new search, not a longer one
        QTest::keyClick(Words->ListBox1, letter);
        const char low = char(asciiLower(QByteArray(1, letter)).at(0));
        const auto first = std::find_if(got.begin(), got.end(),
                                        [&](const QByteArray &w) { return asciiLower(w).startsWith(low); });
        QVERIFY(first != got.end());
        QCOMPARE(Words->ListBox1->currentRow(), int(first - got.begin()));
    }
}

QTEST_MAIN(TestWordsWindow)
#include "tst_wordswindow.moc"
