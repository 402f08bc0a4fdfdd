// The source window's ESP32-SDCard menu against the simulated ESP32 board, whose SD card
// is a real folder: the lines on the wire byte for byte, the files they make, the log
// texts, the double-quote refusal, the closed port, and the bounded prompt wait.
#include "UploadRig.h"

#include "source/SourceWindow.h"
#include "session/ComPort.h"
#include "terminal/MainWindow.h"
#include "tools/LogWindow.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace UploadRig;

namespace {
const QByteArray kTimeout = "Source upload had a (5 sec) TIMEOUT - did not get a CR from MCU";

// A FlashForth board does not know the SD words and complains about each line; the
// compile question that follows is the receive path's (and answered Yes here).
QList<QByteArray> withoutCompileWarnings(QList<QByteArray> log)
{
    log.removeAll("Warning during compile");
    return log;
}

QByteArray fileIn(const QString &dir, const QString &name)
{
    QFile f(dir + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A board with its card folder (only the ESP32 has one), the windows started with the processor type given and
// the serial port open.
struct CardRig {
    QTemporaryDir card;
    BoardSim board;
    QByteArray sent; // what the board received up to the last mark()

    explicit CardRig(AppFixture &app, const char *type = "ESP32", const QString &flavour = QStringLiteral("esp32"),
                     const QStringList &extra = {})
        : board(flavour, (flavour == QLatin1String("esp32") ? QStringList{"--sdcard", card.path()} : QStringList{}) + extra)
    {
        app.start();
        Korvex->findChild<QAction *>(QLatin1String(type))->trigger();
        Session->ComPort1->setPort(board.path());
        Korvex->Connect1->trigger();
        board.waitReceived("\r\r");
        QTest::qWait(100); // the board's answers to the connect are in
        mark();
    }
    void mark() { sent = board.received(); }
    QByteArray since() const { return board.received().mid(sent.size()); }
};

void setName(AppFixture &app, const QString &name, bool accepted = true)
{
    Asker::Answer a;
    a.accepted = accepted;
    a.text = accepted ? name : QString();
    app.answers.push_back(a);
    SourceFile->SetSDCardfilename1->trigger();
}

// Runs the event loop until the command's last line is done.
bool waitDone(int ms = 15000)
{
    if (!SourceFile->Engine->isRunning()) return true;
    QSignalSpy done(SourceFile->Engine, &UploadEngine::linesFinished);
    return done.wait(ms);
}
}

class TestSdCard : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void saveThreeLines();
    void saveOneLineAndEmpty_data();
    void saveOneLineAndEmpty();
    void doubleQuoteRefused();
    void fileNameAndPanel();
    void beginDirReadDelete();
    void closedPortDoesNothing();
    void boardWithoutPrompt_data();
    void boardWithoutPrompt();
    void cancelDuringPromptWait();
    void saveAtTheBoardsSpeed();
};

void TestSdCard::saveThreeLines()
{
    AppFixture app;
    CardRig rig(app);
    setName(app, QStringLiteral("T.TXT"));
    SourceFile->SDbegin1->trigger();
    QVERIFY(waitDone());
    rig.mark();
    SourceFile->Memo1->setPlainText(QStringLiteral(": sq dup * ;\n\n  5 sq ."));
    SourceFile->SavetoSDcard1->trigger();
    QVERIFY(SourceFile->Engine->isRunning()); // the window goes on meanwhile
    QVERIFY(waitDone());
    QCOMPARE(rig.since(), QByteArray("S\" : sq dup * ;\" \n"
                                     "S>Zcrlf Z\" /T.TXT\" SDwriteF DROP\n"
                                     "S\" \" S>Zcrlf Z\" /T.TXT\" SDappendF DROP\n"
                                     "S\"   5 sq .\" S>Zcrlf Z\" /T.TXT\" SDappendF DROP\n"));
    QCOMPARE(fileIn(rig.card.path(), "T.TXT"), QByteArray(": sq dup * ;\r\n\r\n  5 sq .\r\n"));
    const QList<QByteArray> log = logMessages();
    QVERIFY(log.contains("Trying a \"SDbegin\" word to ESP32Forth "));
    const qsizetype at = log.indexOf("Write file to SDcard: T.TXT");
    QVERIFY(at >= 0);
    QCOMPARE(log.mid(at), (QList<QByteArray>{"Write file to SDcard: T.TXT", "File written to SDcard: T.TXT"}));
    QVERIFY(app.asked.size() == 1); // the name's input box only
}

void TestSdCard::saveOneLineAndEmpty_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("one line") << "1 2 +" << QByteArray("S\" 1 2 +\" \nS>Zcrlf Z\" /A.F\" SDwriteF DROP\n")
                              << QByteArray("1 2 +\r\n");
    QTest::newRow("empty editor") << "" << QByteArray("S\" \" \nS>Zcrlf Z\" /A.F\" SDwriteF DROP\n") << QByteArray("\r\n");
}

void TestSdCard::saveOneLineAndEmpty()
{
    QFETCH(QString, editor);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, file);
    AppFixture app;
    CardRig rig(app);
    setName(app, QStringLiteral("A.F"));
    SourceFile->SDbegin1->trigger();
    QVERIFY(waitDone());
    rig.mark();
    SourceFile->Memo1->setPlainText(editor);
    SourceFile->SavetoSDcard1->trigger();
    QVERIFY(waitDone());
    QCOMPARE(rig.since(), wire);
    QCOMPARE(fileIn(rig.card.path(), "A.F"), file);
    QCOMPARE(logMessages().mid(logMessages().size() - 2),
             (QList<QByteArray>{"Write file to SDcard: A.F", "File written to SDcard: A.F"}));
}

void TestSdCard::doubleQuoteRefused()
{
    AppFixture app;
    CardRig rig(app);
    setName(app, QStringLiteral("Q.F"));
    const qsizetype logged = LOGform->lines().size();
    SourceFile->Memo1->setPlainText(QStringLiteral("1 2 +\n\\ a comment with a \" in it\n3 4 +"));
    SourceFile->SavetoSDcard1->trigger();
    QCOMPARE(app.texts(Asker::Kind::Warning), QStringList{QStringLiteral("Sorry-Not possible to save files containing: \"")});
    QVERIFY(!SourceFile->Engine->isRunning());
    QTest::qWait(200);
    QCOMPARE(rig.since(), QByteArray());
    QCOMPARE(LOGform->lines().size(), logged);
    // The refusal comes before the port test.
    Korvex->Disconnect1->trigger();
    SourceFile->SavetoSDcard1->trigger();
    QCOMPARE(app.texts(Asker::Kind::Warning).size(), 2);
}

void TestSdCard::fileNameAndPanel()
{
    AppFixture app;
    app.start();
    QCOMPARE(SourceFile->panelText(3), QStringLiteral("[ SD-Card Filename ]"));
    setName(app, QStringLiteral("Abcd1234.txt"));
    QCOMPARE(app.asked.last().kind, Asker::Kind::Input);
    QCOMPARE(app.asked.last().caption, QStringLiteral("Define a valid filename to be used on the SD-Card"));
    QCOMPARE(app.asked.last().text, QStringLiteral("8.3 format, e.g.: \"Abcd1234.txt\""));
    QCOMPARE(app.asked.last().proposal, QString());
    QCOMPARE(SourceFile->SDFileName, QByteArray("Abcd1234.txt"));
    QCOMPARE(SourceFile->panelText(3), QStringLiteral("SD-Filename[Abcd1234.txt]"));
    // Not checked against the 8.3 rule.
    setName(app, QStringLiteral("a long name.text"));
    QCOMPARE(SourceFile->panelText(3), QStringLiteral("SD-Filename[a long name.text]"));
    // Cancel empties the name.
    setName(app, QString(), false);
    QCOMPARE(SourceFile->SDFileName, QByteArray());
    QCOMPARE(SourceFile->panelText(3), QStringLiteral("SD-Filename[]"));
}

void TestSdCard::beginDirReadDelete()
{
    AppFixture app;
    CardRig rig(app);
    {
        QFile f(rig.card.path() + QStringLiteral("/OLD.TXT"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept text\r\n");
    }
    setName(app, QStringLiteral("OLD.TXT"));
    struct Step {
        QAction *item;
        QByteArray line;
        QByteArray logged; // empty: no log line
    };
    const QList<Step> steps{
        {SourceFile->SDbegin1, "SDbegin\n", "Trying a \"SDbegin\" word to ESP32Forth "},
        {SourceFile->DIRfromSDcard1, "SDdir\n", "Trying a \"SDdir\" word to ESP32Forth "},
        {SourceFile->ReadfromSDcard1, "z\" /OLD.TXT\" SDreadF \n", "Read a file from SDcard "},
        {SourceFile->DeleteFileonSDcard1, "z\" /OLD.TXT\" SDdeleteF\n", ""},
    };
    for (const Step &s : steps) {
        rig.mark();
        const qsizetype logged = LOGform->lines().size();
        Korvex->clearPane();
        s.item->trigger();
        QVERIFY(waitDone());
        QCOMPARE(rig.since(), s.line);
        const QList<QByteArray> log = logMessages().mid(logged);
        QCOMPARE(log, s.logged.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{s.logged});
        if (s.item == SourceFile->DIRfromSDcard1) QTRY_VERIFY(Korvex->paneText().contains("OLD.TXT 11"));
        if (s.item == SourceFile->ReadfromSDcard1) QTRY_VERIFY(Korvex->paneText().contains("kept text"));
    }
    QVERIFY(!QFile::exists(rig.card.path() + QStringLiteral("/OLD.TXT")));
}

void TestSdCard::closedPortDoesNothing()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    Session->ComPort1->setPort(board.path());
    setName(app, QStringLiteral("X.F"));
    SourceFile->Memo1->setPlainText(QStringLiteral("1\n2"));
    const qsizetype logged = LOGform->lines().size();
    for (QAction *a : {SourceFile->SDbegin1, SourceFile->DIRfromSDcard1, SourceFile->ReadfromSDcard1,
                       SourceFile->SavetoSDcard1, SourceFile->DeleteFileonSDcard1})
        a->trigger();
    QVERIFY(!SourceFile->Engine->isRunning());
    QTest::qWait(200);
    QCOMPARE(board.received(), QByteArray());
    QCOMPARE(LOGform->lines().size(), logged);
    QCOMPARE(app.asked.size(), 1); // the name's input box only
}

void TestSdCard::boardWithoutPrompt_data()
{
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("timeouts"); // reply timeouts logged before the stop
    // A FlashForth board answers every line but never shows "-->".
    QTest::newRow("answers, no prompt") << "arduino" << "Arduino1" << QStringList{} << 0;
    // A board that has hung: every line runs into the reply timeout, then the prompt wait.
    QTest::newRow("silent board") << "esp32" << "ESP32" << QStringList{"--silent"} << 3;
}

void TestSdCard::boardWithoutPrompt()
{
    QFETCH(QString, flavour);
    QFETCH(QString, type);
    QFETCH(QStringList, extra);
    QFETCH(int, timeouts);
    AppFixture app;
    CardRig rig(app, type.toLatin1().constData(), flavour, extra);
    SourceFile->Engine->setReplyTimeoutMs(400); // the bound of every wait, the prompt's included
    setName(app, QStringLiteral("N.F"));
    const qsizetype logged = LOGform->lines().size();
    SourceFile->Memo1->setPlainText(QStringLiteral("a\nb\nc"));
    SourceFile->SavetoSDcard1->trigger();
    QVERIFY(waitDone());
    const QByteArray end = type == "ESP32" ? "\n" : "\r";
    // The string, the creating line and the first appending line; the rest is not sent.
    QCOMPARE(rig.since(), "S\" a\" " + end + "S>Zcrlf Z\" /N.F\" SDwriteF DROP" + end
                              + "S\" b\" S>Zcrlf Z\" /N.F\" SDappendF DROP" + end);
    QList<QByteArray> expected{"Write file to SDcard: N.F"};
    for (int i = 0; i < timeouts; ++i) expected << kTimeout;
    expected << "SD-card save stopped: the board showed no \"-->\" prompt within 0.4 s; the rest of the file was not sent";
    QCOMPARE(withoutCompileWarnings(logMessages().mid(logged)), expected);
    QTest::qWait(600);
    QCOMPARE(rig.since().count("SDappendF"), 1);
}

void TestSdCard::cancelDuringPromptWait()
{
    AppFixture app;
    CardRig rig(app, "Arduino1", QStringLiteral("arduino")); // answers, never a "-->"
    setName(app, QStringLiteral("C.F"));
    SourceFile->Memo1->setPlainText(QStringLiteral("a\nb\nc"));
    const qsizetype logged = LOGform->lines().size();
    SourceFile->SavetoSDcard1->trigger();
    QTRY_VERIFY(rig.since().contains("SDappendF")); // waiting for the prompt now
    QTest::qWait(100);
    QTest::mouseClick(SourceFile->btCancel, Qt::LeftButton);
    // Stopped by the button, not by the 5 s bound.
    QVERIFY(waitDone(3000));
    QCOMPARE(withoutCompileWarnings(logMessages().mid(logged)), (QList<QByteArray>{"Write file to SDcard: C.F",
                                                           "SD-card save stopped by \"Cancel upload\": the rest of the file "
                                                           "was not sent"}));
    QCOMPARE(rig.since().count("SDappendF"), 1);
}

// A board at its real speed sends its prompt in pieces ("--" and "> " apart): the save
// still waits for the whole prompt after every line and writes every line to the card.
void TestSdCard::saveAtTheBoardsSpeed()
{
    AppFixture app;
    CardRig rig(app, "ESP32", QStringLiteral("esp32"), {"--baud", "115200"});
    Session->ComPort1->setBaudRate(QStringLiteral("115200"));
    setName(app, QStringLiteral("P.TXT"));
    SourceFile->SDbegin1->trigger();
    QVERIFY(waitDone());
    SourceFile->Memo1->setPlainText(QStringLiteral("1 drop\n2 drop\n3 drop\n4 drop\n5 drop"));
    SourceFile->SavetoSDcard1->trigger();
    QVERIFY(waitDone(30000));
    QVERIFY2(!logMessages().join('\n').contains("stopped"), logMessages().join('\n').constData());
    QCOMPARE(fileIn(rig.card.path(), "P.TXT"), QByteArray("1 drop\r\n2 drop\r\n3 drop\r\n4 drop\r\n5 drop\r\n"));
    QVERIFY(logMessages().contains("File written to SDcard: P.TXT"));
}

QTEST_MAIN(TestSdCard)
#include "tst_sdcard.moc"
