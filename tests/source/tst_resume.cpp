// Where the board complained, and going on with an upload that stopped: the source
// window against a simulated board on a real pseudo-terminal, with real include files
// in a temporary folder, compared byte for byte with what the board received.
#include "UploadRig.h"

#include "common/Bytes.h"
#include "common/SharedFlags.h"
#include "source/IncludeFrame.h"
#include "source/SourceWindow.h"
#include "session/ComPort.h"
#include "terminal/MainWindow.h"
#include "tools/LogWindow.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>

#include <csignal>

using namespace UploadRig;

namespace {

using Files = QList<QPair<QString, QByteArray>>;

void writeFiles(const QTemporaryDir &dir, const Files &files)
{
    for (const auto &f : files) {
        QFile out(dir.filePath(f.first));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(f.second), f.second.size());
    }
}

// Answers every box: the compile question with `yes`, everything else with OK; runs
// `atQuestion` while the question is open.
void answerQuestions(bool yes, std::function<void()> atQuestion = {})
{
    Asker::setHook([yes, atQuestion](const Asker::Request &r) {
        Asker::Answer a;
        if (r.kind == Asker::Kind::Question) {
            if (atQuestion) atQuestion();
            a.accepted = yes;
        }
        return a;
    });
}

QByteArray lines(const QList<int> &numbers)
{
    QByteArray out;
    for (int n : numbers) out += QByteArray::number(n) + " drop\n";
    return out;
}

QByteArray sent(const QList<int> &numbers)
{
    QByteArray out;
    for (int n : numbers) out += QByteArray::number(n) + " drop\r";
    return out;
}

QList<int> range(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i) out << i;
    return out;
}

// A tree three levels deep. c.fs is included inside a.fs and again (skipped by the
// duplicate guard) from main.fs after a.fs is done.
Files tree()
{
    return Files{
        {"main.fs", lines({1}) + "\\ include a.fs\n" + lines({2}) + "\\ include c.fs\n" + lines({3})},
        {"a.fs", lines({101}) + "\\ include c.fs\n" + lines({102}) + "\\ include b.fs\n" + lines({103})},
        {"b.fs", lines(range(201, 212))},
        {"c.fs", lines({301, 302})},
    };
}
// What the board receives from an upload of tree(), line by line.
const QList<int> kTreeOrder = QList<int>{1, 101, 301, 302, 102} + range(201, 212) + QList<int>{103, 2, 3};

QByteArray afterFirst(const QList<int> &order, int line)
{
    return sent(order.mid(order.indexOf(line)));
}
QByteArray upTo(const QList<int> &order, int line)
{
    return sent(order.mid(0, order.indexOf(line) + 1));
}

bool hasView(int level, const QString &name)
{
    auto *v = SourceFile->IncludeFrame1->findChild<QPlainTextEdit *>(QStringLiteral("MemoLevel%1").arg(level));
    return v && v->accessibleName() == name;
}

} // namespace

class TestResume : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        AppFixture::wipeSettings();
        QDir::setCurrent(QDir::homePath());
        SharedFlags::UploadActive = false;
    }
    void complaintLine_data();
    void complaintLine();
    void complaintOutsideAnUpload();
    void resumeAfterCancelInAnInclude();
    void resumeAfterNoRetriesTheLine();
    void resumeWithTheEditorsText();
    void resumeASelection();
    void figuresLeaveOutTheQuestion();
    void resumeAfterAFix_data();
    void resumeAfterAFix();
    void resumeAfterThePortWasLost();
};

void TestResume::complaintLine_data()
{
    QTest::addColumn<QByteArray>("main");
    QTest::addColumn<Files>("files");
    QTest::addColumn<int>("firstSelected"); // editor lines sent (from 0); -1: the whole text
    QTest::addColumn<int>("lastSelected");
    QTest::addColumn<int>("complainAt");    // the board's received line, the connect's two counted
    QTest::addColumn<QString>("file");      // empty: the editor's file
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("level");

    const QByteArray comment = "\\ a comment, not sent\n";
    QTest::newRow("editor line, comments skipped before it")
        << comment + lines({1, 2}) + comment + comment + lines({3, 4}) << Files{} << -1 << -1 << 5
        << QString() << 6 << QByteArray("3 drop") << 0;
    QTest::newRow("selection: the editor's line, not the staged one")
        << lines(range(1, 10)) << Files{} << 4 << 8 << 4 << QString() << 6 << QByteArray("6 drop") << 0;
    // b.fs's line 50 lies far below what its view shows.
    QTest::newRow("nested include, level 2, scrolled to")
        << lines({1}) + "\\ include a.fs\n" + lines({2})
        << Files{{"a.fs", lines({101}) + "\\ include b.fs\n" + lines({102})}, {"b.fs", lines(range(201, 260))}}
        << -1 << -1 << 2 + 2 + 50 << QStringLiteral("b.fs") << 50 << QByteArray("250 drop") << 2;
    // The view of level 2 is gone, and the include frame was put away with it.
    QTest::newRow("level 1 after its include ended")
        << lines({1}) + "\\ include a.fs\n" + lines({2})
        << Files{{"a.fs", lines({101}) + "\\ include b.fs\n" + lines({102})}, {"b.fs", lines({201, 202})}}
        << -1 << -1 << 7 << QStringLiteral("a.fs") << 3 << QByteArray("102 drop") << 1;
    QTest::newRow("the include directive line itself, sent")
        << lines({1}) + "( include a.fs ) \\ sent from an include file\n"
        << Files{{"a.fs", lines({101}) + "( include b.fs )\n" + lines({102})}, {"b.fs", lines({201})}}
        << -1 << -1 << 5 << QStringLiteral("a.fs") << 2 << QByteArray("( include b.fs )") << 1;
}

void TestResume::complaintLine()
{
    QFETCH(QByteArray, main);
    QFETCH(Files, files);
    QFETCH(int, firstSelected);
    QFETCH(int, lastSelected);
    QFETCH(int, complainAt);
    QFETCH(QString, file);
    QFETCH(int, line);
    QFETCH(QByteArray, text);
    QFETCH(int, level);

    QTemporaryDir dir;
    writeFiles(dir, files + Files{{"main.fs", main}});
    BoardSim board(QStringLiteral("arduino"), {"--complain-at", QString::number(complainAt)});
    AppFixture app;
    app.start();
    connectTo(board);
    openByDialog(app, dir.filePath("main.fs"));
    if (firstSelected >= 0) {
        QTextDocument *doc = SourceFile->Memo1->document();
        QTextCursor c(doc);
        c.setPosition(doc->findBlockByNumber(firstSelected).position());
        c.setPosition(doc->findBlockByNumber(lastSelected + 1).position(), QTextCursor::KeepAnchor);
        SourceFile->Memo1->setTextCursor(c);
    }

    // What the window shows while the question is open.
    int questions = 0;
    QList<QByteArray> logAtQuestion;
    QString selected;
    bool frameShown = false, onTop = false, inView = false;
    answerQuestions(true, [&] {
        ++questions;
        logAtQuestion = logMessages();
        frameShown = !SourceFile->IncludeFrame1->isHidden();
        QPlainTextEdit *memo = SourceFile->Memo1;
        if (level > 0) {
            // The view of that level that shows the file.
            memo = nullptr;
            for (auto *v : SourceFile->IncludeFrame1->findChildren<QPlainTextEdit *>(QStringLiteral("MemoLevel%1").arg(level)))
                if (v->accessibleName() == file && !v->isHidden()) memo = v;
            QVERIFY(memo);
            QWidget *atCentre = SourceFile->IncludeFrame1->childAt(memo->geometry().center());
            onTop = atCentre && (atCentre == memo || memo->isAncestorOf(atCentre));
        }
        selected = memo->textCursor().selectedText();
        inView = memo->viewport()->rect().contains(memo->cursorRect());
        if (level == 2) QVERIFY(memo->verticalScrollBar()->value() > 0);
    });
    if (firstSelected >= 0) SourceFile->Button2->click();
    else SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    QCOMPARE(questions, 1);

    const QByteArray where = file.isEmpty() ? QFile::encodeName(dir.filePath("main.fs")) : QFile::encodeName(dir.filePath(file));
    const QByteArray expected = "Complaint at " + where + " line " + QByteArray::number(line) + ": " + text;
    // Right after the main window's warning line.
    QVERIFY(logAtQuestion.size() >= 2);
    QCOMPARE(logAtQuestion.last(), expected);
    QVERIFY(LOGform->lines().value(logAtQuestion.size() - 2).endsWith(" Warning during compile"));
    QCOMPARE(logMessages().count(expected), 1);
    QCOMPARE(selected, QString::fromLatin1(text));
    QVERIFY(inView);
    QCOMPARE(frameShown, level > 0); // the frame would hide an editor line
    if (level > 0) QVERIFY(onTop);
    // Yes went on to the end.
    QCOMPARE(logMessages().last(), QByteArray("Sourcefile parsing completed"));
}

void TestResume::complaintOutsideAnUpload()
{
    BoardSim board(QStringLiteral("arduino"), {"--complain-at", "4"});
    AppFixture app;
    app.start();
    connectTo(board);
    setMemoBytes(SourceFile->Memo1, lines({1}));
    SourceFile->Button1->click(); // received line 3: no complaint
    QVERIFY(waitUploadEnd());
    SourceFile->Memo1->moveCursor(QTextCursor::End);
    int questions = 0;
    answerQuestions(true, [&] { ++questions; });
    Session->ComPort1->writeStr("5 drop\r"); // typed in the terminal: line 4
    QTRY_COMPARE(questions, 1);
    QTest::qWait(100);
    QVERIFY(LOGform->lines().last().endsWith(" Warning during compile"));
    for (const QByteArray &l : logMessages()) QVERIFY2(!l.startsWith("Complaint at"), l.constData());
    QVERIFY(!SourceFile->Memo1->textCursor().hasSelection());
    QVERIFY(!SourceFile->btResume->isEnabled());
}

// Cancelled inside b.fs, two include levels deep: the resumed upload sends exactly what
// an uninterrupted upload of the same tree would have sent after that point.
void TestResume::resumeAfterCancelInAnInclude()
{
    QTemporaryDir dir;
    writeFiles(dir, tree());
    const QByteArray whole = sent(kTreeOrder);
    const QString skipped = QStringLiteral("Include File c.fs already included! SKIPPING it now!");

    AppFixture app;
    app.start();
    QCOMPARE(SourceFile->btResume->objectName(), QStringLiteral("btResume"));
    QCOMPARE(SourceFile->btResume->accessibleName(), QStringLiteral("Resume upload"));
    QVERIFY(!SourceFile->btResume->isEnabled());
    {
        // The reference: the same tree without a stop.
        BoardSim reference;
        connectTo(reference);
        openByDialog(app, dir.filePath("main.fs"));
        SourceFile->Button1->click();
        QVERIFY(waitUploadEnd());
        QVERIFY(reference.waitReceived(kConnect + whole));
        QCOMPARE(app.texts(Asker::Kind::Warning), QStringList{skipped});
        QVERIFY(!SourceFile->btResume->isEnabled()); // a completed upload leaves nothing to resume
        Korvex->Disconnect1->trigger();
    }
    app.asked.clear();

    BoardSim board(QStringLiteral("arduino"), {"--delay-ms", "200"});
    connectTo(board);
    SourceFile->Button1->click();
    QVERIFY(board.waitReceived(kConnect + upTo(kTreeOrder, 205), 10000));
    QVERIFY(!SourceFile->btResume->isEnabled()); // not while it runs
    SourceFile->btCancel->click();
    QVERIFY(waitUploadEnd());
    QCOMPARE(board.received(), kConnect + upTo(kTreeOrder, 205));
    QList<QByteArray> log = logMessages();
    QCOMPARE(log.mid(log.size() - 4, 2), (QList<QByteArray>{"File \"b.fs\" upload CANCELED! ", "File \"a.fs\" upload CANCELED! "}));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ lines in \\d+\\.\\d s")).match(QString::fromLatin1(log.value(log.size() - 2))).hasMatch(),
             log.value(log.size() - 2).constData()); // the summary
    QCOMPARE(log.last(), QByteArray("Sourcefile parsing CANCELED!"));
    QVERIFY(SourceFile->IncludeFrame1->findChildren<QPlainTextEdit *>().isEmpty());
    QVERIFY(SourceFile->btResume->isEnabled());

    const QSignalSpy ended(SourceFile->Engine, &UploadEngine::finished);
    SourceFile->btResume->click();
    QVERIFY(SourceFile->Engine->isRunning());
    // Back inside both include files, with the names the guard had seen.
    QCOMPARE(logMessages().value(log.size()), "Upload resumed at " + QFile::encodeName(dir.filePath("b.fs")) + " line 6");
    QCOMPARE(SourceFile->lbIncludeLevel->text(), QStringLiteral("(Include level: 2)"));
    QVERIFY(hasView(1, QStringLiteral("a.fs")));
    QVERIFY(hasView(2, QStringLiteral("b.fs")));
    QCOMPARE(memoBytes(SourceFile->MemoSourceFileList), QByteArray("a.fs\nc.fs\nb.fs"));
    QVERIFY(!SourceFile->btResume->isEnabled());
    QVERIFY(!SourceFile->Button1->isEnabled());
    QVERIFY(waitUploadEnd());
    QVERIFY(board.waitReceived(kConnect + whole));
    QTest::qWait(300);
    QCOMPARE(board.received(), kConnect + whole);
    // c.fs was not sent again, and its second include was still skipped.
    QCOMPARE(app.texts(Asker::Kind::Warning), QStringList{skipped});
    log = logMessages();
    QCOMPARE(log.last(), QByteArray("Sourcefile parsing completed"));
    QCOMPARE(log.count("File \"b.fs\" parsed "), 2); // the reference's and the resumed one's
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("All text send to processor"));
    QCOMPARE(SourceFile->lbIncludeLevel->text(), QStringLiteral("(Include level: 0)"));
    QVERIFY(!SourceFile->btResume->isEnabled()); // done: nothing left to resume
    QVERIFY(SourceFile->Button1->isEnabled());
}

// "No" at the compile question: the resumed upload sends the line the board complained
// about again (the user has put the board right meanwhile), then the rest.
void TestResume::resumeAfterNoRetriesTheLine()
{
    QTemporaryDir dir;
    writeFiles(dir, tree());
    // Received line 10 is b.fs's third line.
    BoardSim board(QStringLiteral("arduino"), {"--complain-at", "10", "--delay-ms", "50"});
    AppFixture app;
    app.start();
    connectTo(board);
    openByDialog(app, dir.filePath("main.fs"));
    answerQuestions(false);
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    QTest::qWait(200);
    const QByteArray first = kConnect + upTo(kTreeOrder, 203);
    QCOMPARE(board.received(), first);
    const QByteArray bPath = QFile::encodeName(dir.filePath("b.fs"));
    QVERIFY(logMessages().contains("Complaint at " + bPath + " line 3: 203 drop"));
    QCOMPARE(logMessages().last(), QByteArray("Sourcefile parsing CANCELED!"));
    QVERIFY(SourceFile->btResume->isEnabled());

    const qsizetype logged = LOGform->lines().size();
    SourceFile->btResume->click();
    QCOMPARE(logMessages().value(logged), "Upload resumed at " + bPath + " line 3");
    QVERIFY(waitUploadEnd());
    const QByteArray all = first + afterFirst(kTreeOrder, 203);
    QVERIFY(board.waitReceived(all));
    QTest::qWait(200);
    QCOMPARE(board.received(), all);
    QCOMPARE(logMessages().last(), QByteArray("Sourcefile parsing completed"));
}

// The offer stays through edits, and a resume takes the editor's text at the press:
// lines after the stop may change, lines before it may not.
void TestResume::resumeWithTheEditorsText()
{
    QTemporaryDir dir;
    writeFiles(dir, Files{{"other.fs", lines({7})}});
    BoardSim board(QStringLiteral("arduino"), {"--delay-ms", "200"});
    AppFixture app;
    app.start();
    connectTo(board);
    const QByteArray text = lines(range(1, 6));
    auto stopAfterSecondLine = [&] {
        const QByteArray before = board.received();
        SourceFile->Button1->click();
        QCOMPARE(SourceFile->panelText(2), QStringLiteral("Upload running"));
        QVERIFY(board.waitReceived(before + sent({1, 2})));
        SourceFile->btCancel->click();
        QVERIFY(waitUploadEnd());
        QCOMPARE(SourceFile->panelText(2), QStringLiteral("Upload CANCELED!"));
        QVERIFY(SourceFile->btResume->isEnabled());
    };

    // An edit undone leaves the offer; an edit after the stop is sent as it is now.
    setMemoBytes(SourceFile->Memo1, text);
    stopAfterSecondLine();
    QTest::keyClick(SourceFile->Memo1, Qt::Key_X);
    QTest::keyClick(SourceFile->Memo1, Qt::Key_Backspace);
    QVERIFY(SourceFile->btResume->isEnabled());
    QTextCursor c(SourceFile->Memo1->document()->findBlockByNumber(3)); // "4 drop"
    c.insertText(QStringLiteral("4"));
    SourceFile->Memo1->setTextCursor(c);
    QVERIFY(SourceFile->btResume->isEnabled());
    const QByteArray stopped = board.received();
    const qsizetype logged = LOGform->lines().size();
    SourceFile->btResume->click();
    QVERIFY(SourceFile->Engine->isRunning());
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("Upload resumed")); // not the cancel's text
    QCOMPARE(logMessages().value(logged), QByteArray("Upload resumed at Input-filename line 3; Input-filename "
                                                     "changed since the stop: its new text is sent"));
    QVERIFY(waitUploadEnd());
    QVERIFY(board.waitReceived(stopped + "3 drop\r44 drop\r5 drop\r6 drop\r"));
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("All text send to processor"));

    // A line before the stop changed, even one put in without the editor telling: refused
    // with a box that names the line; nothing is sent and the offer stays.
    setMemoBytes(SourceFile->Memo1, text);
    stopAfterSecondLine();
    {
        const QSignalBlocker quiet(SourceFile->Memo1->document());
        const QSignalBlocker quietToo(SourceFile->Memo1);
        SourceFile->Memo1->setPlainText(QStringLiteral("99 drop\n") + QString::fromLatin1(lines(range(2, 6))));
    }
    const QByteArray refusedAt = board.received();
    app.asked.clear();
    SourceFile->btResume->click();
    QVERIFY(!SourceFile->Engine->isRunning());
    const QString why = QStringLiteral(
        "Upload not resumed: Input-filename line 1 changed since the upload stopped at Input-filename line 3; send the text again");
    QCOMPARE(logMessages().last(), why.toLatin1());
    QCOMPARE(app.texts(Asker::Kind::Warning), QStringList{why});
    QVERIFY(SourceFile->btResume->isEnabled());
    QTest::qWait(300);
    QCOMPARE(board.received(), refusedAt);
    QVERIFY(!SourceFile->lbUploadRate->text().isEmpty());
    QVERIFY(SourceFile->ProgressBar1->value() > 0); // a cancel leaves the bar where it stopped

    // Another file opened: the last upload's figures go; sending anew works.
    openByDialog(app, dir.filePath("other.fs"));
    QCOMPARE(SourceFile->lbUploadRate->text(), QString());
    QCOMPARE(SourceFile->ProgressBar1->value(), 0);
    SourceFile->btResume->click(); // another file is no edit of the one sent
    QVERIFY(!SourceFile->Engine->isRunning());
    QCOMPARE(logMessages().last(), "Upload not resumed: the editor holds " + QFile::encodeName(dir.filePath("other.fs"))
                                       + " now, the upload was of Input-filename; send the text again");
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    QVERIFY(board.waitReceived(refusedAt + "7 drop\r"));
}

// An upload of a selection goes on within the selection as it stands at the press: an edit
// inside it after the stop is sent, the lines below it are not.
void TestResume::resumeASelection()
{
    BoardSim board(QStringLiteral("arduino"), {"--delay-ms", "200"});
    AppFixture app;
    app.start();
    connectTo(board);
    setMemoBytes(SourceFile->Memo1, lines(range(1, 8)));
    QTextDocument *doc = SourceFile->Memo1->document();
    QTextCursor selection(doc);
    selection.setPosition(doc->findBlockByNumber(2).position()); // lines 3 to 6
    selection.setPosition(doc->findBlockByNumber(6).position(), QTextCursor::KeepAnchor);
    SourceFile->Memo1->setTextCursor(selection);
    SourceFile->Button2->click();
    QVERIFY(board.waitReceived(kConnect + sent({3, 4})));
    SourceFile->btCancel->click();
    QVERIFY(waitUploadEnd());
    QCOMPARE(board.received(), kConnect + sent({3, 4}));

    // A line above the selection and one inside it after the stop are changed.
    QTextCursor edit(doc->findBlockByNumber(5)); // "6 drop"
    edit.insertText(QStringLiteral("6"));
    QTextCursor above(doc->findBlockByNumber(0));
    above.insertText(QStringLiteral("0 drop\n")); // the selection now starts at line 4
    SourceFile->Memo1->moveCursor(QTextCursor::End);
    const qsizetype logged = LOGform->lines().size();
    SourceFile->btResume->click();
    QCOMPARE(logMessages().value(logged),
             QByteArray("Upload resumed at Input-filename line 6; Input-filename changed since the stop: its new text is sent"));
    QVERIFY(waitUploadEnd());
    const QByteArray all = kConnect + sent({3, 4}) + "5 drop\r66 drop\r";
    QVERIFY(board.waitReceived(all));
    QTest::qWait(400);
    QCOMPARE(board.received(), all);
}

// The compile question stays open for a second and a half before Yes: the figures are
// the board's, not the user's.
void TestResume::figuresLeaveOutTheQuestion()
{
    BoardSim board(QStringLiteral("arduino"), {"--complain-at", "4"});
    AppFixture app;
    app.start();
    connectTo(board);
    setMemoBytes(SourceFile->Memo1, lines(range(1, 5)));
    answerQuestions(true, [] { QThread::msleep(1500); });
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    const QList<QByteArray> log = logMessages();
    QCOMPARE(log.last(), QByteArray("Sourcefile parsing completed"));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^5 lines in (\\d+\\.\\d) s")).match(QString::fromLatin1(log.value(log.size() - 2)));
    QVERIFY2(m.hasMatch(), log.value(log.size() - 2).constData());
    QVERIFY2(m.captured(1).toDouble() < 1.0, log.value(log.size() - 2).constData());
    QCOMPARE(SourceFile->lbUploadRate->text(), QString::fromLatin1(log.value(log.size() - 2)));
}

// The board complains about a line, the user answers No and puts the line right, in the
// include file on disk or in the editor; "Resume upload" sends the line as it is now.
void TestResume::resumeAfterAFix_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<int>("complainAt"); // the board's received line, the connect's two counted
    QTest::addColumn<QString>("fixIn");  // a file on disk; empty: the editor
    QTest::addColumn<QByteArray>("fixed");
    QTest::addColumn<QString>("place");  // where the resume goes on
    QTest::addColumn<QByteArray>("rest"); // what the resume sends
    QTest::newRow("in the include file on disk")
        << Files{{"p2.fs", lines({1}) + "\\ include q2.fs\n" + lines({2})},
                 {"q2.fs", lines({3, 4}) + "5 dorp\n" + lines({6})}}
        << 6 << QStringLiteral("q2.fs") << QByteArray(lines({3, 4, 5, 6})) << QStringLiteral("q2.fs line 3")
        << QByteArray(sent({5, 6, 2}));
    QTest::newRow("in the editor")
        << Files{{"p2.fs", lines({1}) + "2 dorp\n" + lines({3})}} << 4 << QString() << QByteArray("2 drop")
        << QStringLiteral("p2.fs line 2") << QByteArray(sent({2, 3}));
}

void TestResume::resumeAfterAFix()
{
    QFETCH(Files, files);
    QFETCH(int, complainAt);
    QFETCH(QString, fixIn);
    QFETCH(QByteArray, fixed);
    QFETCH(QString, place);
    QFETCH(QByteArray, rest);
    QTemporaryDir dir;
    writeFiles(dir, files);
    BoardSim board(QStringLiteral("arduino"), {"--complain-at", QString::number(complainAt)});
    AppFixture app;
    app.start();
    connectTo(board);
    openByDialog(app, dir.filePath("p2.fs"));
    answerQuestions(false);
    SourceFile->Button1->click();
    QVERIFY(waitUploadEnd());
    QVERIFY(SourceFile->btResume->isEnabled());
    const QByteArray stopped = board.received();

    QByteArray changed;
    if (fixIn.isEmpty()) {
        // Typed over the complained line.
        QTextCursor line(SourceFile->Memo1->document()->findBlockByNumber(1));
        line.select(QTextCursor::LineUnderCursor);
        QCOMPARE(line.selectedText(), QStringLiteral("2 dorp"));
        SourceFile->Memo1->setTextCursor(line);
        QTest::keyClicks(SourceFile->Memo1, QString::fromLatin1(fixed));
        changed = QFile::encodeName(dir.filePath("p2.fs"));
    } else {
        writeFiles(dir, Files{{fixIn, fixed}});
        changed = QFile::encodeName(dir.filePath(fixIn));
    }
    QVERIFY(SourceFile->btResume->isEnabled());
    const qsizetype logged = LOGform->lines().size();
    SourceFile->btResume->click();
    QCOMPARE(logMessages().value(logged), "Upload resumed at " + QFile::encodeName(dir.filePath(place)) + "; " + changed
                                              + " changed since the stop: its new text is sent");
    QVERIFY(waitUploadEnd());
    QVERIFY(board.waitReceived(stopped + rest));
    QTest::qWait(200);
    QCOMPARE(board.received(), stopped + rest);
    QCOMPARE(logMessages().last(), QByteArray("Sourcefile parsing completed"));
}

// The board goes away while a line of an include file waits for its reply: once it is
// back (reconnected by itself), the resumed upload sends that line again and the rest.
void TestResume::resumeAfterThePortWasLost()
{
    QTemporaryDir dir;
    writeFiles(dir, tree());
    const QString link = QDir::homePath() + QStringLiteral("/ttyRESUME");
    BoardSim board(QStringLiteral("arduino"), {"--link", link, "--delay-ms", "400"});
    AppFixture app;
    app.start();
    QVERIFY(Korvex->ReconnectAutomatically1->isChecked());
    connectTo(board, link);
    openByDialog(app, dir.filePath("main.fs"));
    SourceFile->Button1->click();
    const QByteArray first = kConnect + upTo(kTreeOrder, 102);
    QVERIFY(board.waitReceived(first, 10000));
    board.signal(SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT(!Session->ComPort1->connected(), 5000);
    QVERIFY(!SourceFile->Engine->isRunning());
    QVERIFY2(logMessages().contains("File \"a.fs\" upload CANCELED! "), logMessages().join('\n').constData());
    QVERIFY(!SourceFile->btResume->isEnabled()); // the port is closed
    SourceFile->btResumeClick();
    QVERIFY(!SourceFile->Engine->isRunning());

    board.signal(SIGUSR2);
    QTRY_VERIFY_WITH_TIMEOUT(Session->ComPort1->connected(), 5000);
    QTRY_VERIFY(Korvex->paneText().endsWith("FlashForth 5 ATmega328 05.03.2026\r\n\r\n")); // booted
    QVERIFY(SourceFile->btResume->isEnabled());
    const QByteArray before = board.received();
    QCOMPARE(before, first); // nothing went to the board that came back
    const qsizetype logged = LOGform->lines().size();
    SourceFile->btResume->click();
    QCOMPARE(logMessages().value(logged), "Upload resumed at " + QFile::encodeName(dir.filePath("a.fs")) + " line 3");
    QVERIFY(hasView(1, QStringLiteral("a.fs")));
    QVERIFY(waitUploadEnd());
    const QByteArray all = first + afterFirst(kTreeOrder, 102);
    QVERIFY(board.waitReceived(all, 15000));
    QTest::qWait(200);
    QCOMPARE(board.received(), all);
    QCOMPARE(logMessages().last(), QByteArray("Sourcefile parsing completed"));
}

QTEST_MAIN(TestResume)
#include "tst_resume.moc"
