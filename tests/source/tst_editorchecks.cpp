// The source window's Forth checks against simulated boards on real pseudo-terminals:
// the board's words read on request and kept per board type (also from the Words
// window's listing), the count of words the board does not know, the question before an
// upload, and the editor's check items kept over a restart.
#include "UploadRig.h"

#include "../terminal/Typing.h"
#include "source/BoardWords.h"
#include "source/CodeEditor.h"
#include "source/EditorChecks.h"
#include "tools/WordsWindow.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

using namespace UploadRig;

namespace {

void removeWordFiles()
{
    for (const BoardType &t : BoardType::all()) QFile::remove(BoardWords::fileFor(t));
}

QString countText() { return SourceFile->Checks->lbUnknownWords->text(); }

}

class TestEditorChecks : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        AppFixture::wipeSettings();
        removeWordFiles();
        QDir::setCurrent(QDir::homePath());
    }

    // "Check words against the board" sends the word-list command, reads the answer and
    // keeps it: a misspelt word is counted at once, and still after a restart without the board.
    void checkAgainstTheBoard_data()
    {
        QTest::addColumn<QString>("flavour");
        QTest::addColumn<QString>("typeAction");
        QTest::newRow("FlashForth") << "arduino" << "Arduino1";
        QTest::newRow("ESP32Forth") << "esp32" << "ESP32";
        QTest::newRow("Mecrisp-Stellaris") << "mecrisp" << "MecrispStellaris1";
    }
    void checkAgainstTheBoard()
    {
        QFETCH(QString, flavour);
        QFETCH(QString, typeAction);
        auto chooseType = [](const QString &name) { Korvex->findChild<QAction *>(name)->trigger(); };
        BoardSim board(flavour);
        AppFixture app;
        app.start();
        chooseType(typeAction);
        // Connected, and the board's answers to the connect's line ends all in.
        Session->ComPort1->setPort(board.path());
        Korvex->Connect1->trigger();
        QVERIFY(board.waitReceived(Session->boardType().connectWake));
        // One answer with an "ok" for each line end of the connect.
        QTRY_VERIFY(Korvex->paneText().count("ok") >= Session->boardType().connectWake.count('\r'));
        SourceFile->show();
        SourceFile->Memo1->setPlainText(QStringLiteral(": sq DUP * ;\n3 sq dorp ."));
        QCOMPARE(countText(), QString()); // nothing to check against yet
        const QByteArray before = board.received();
        SourceFile->Checks->CheckWords1->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(countText(), QStringLiteral("1 word the board does not know"), 10000);
        QCOMPARE(board.received().mid(before.size()), Session->boardType().wordsCommand);
        const QList<QByteArray> kept = BoardWords::load(Session->boardType());
        QVERIFY(kept.contains("dup"));
        QVERIFY(!kept.contains("dorp"));
        for (const QByteArray &w : kept) QVERIFY2(!w.startsWith("ok<") && w != "-->", w.constData());
        bool logged = false;
        for (const QByteArray &m : logMessages()) logged = logged || m.contains("words of the board read");
        QVERIFY(logged);

        board.stop();
        app.restart();
        chooseType(typeAction);
        SourceFile->show();
        SourceFile->Memo1->setPlainText(QStringLiteral("dorp zork dup"));
        QTRY_COMPARE(countText(), QStringLiteral("2 words the board does not know"));
        // The other type has no words kept: nothing to check against.
        chooseType(flavour == QLatin1String("esp32") ? QStringLiteral("Arduino1") : QStringLiteral("ESP32"));
        SourceFile->Checks->refreshBoardWords();
        QCOMPARE(countText(), QString());
    }

    void checkWithThePortClosed()
    {
        AppFixture app;
        app.start();
        SourceFile->show();
        SourceFile->Checks->CheckWords1->trigger();
        const QStringList warnings = app.texts(Asker::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains("Serial Connect"), qPrintable(warnings.first()));
        QVERIFY(SourceFile->Checks->CheckWords1->isEnabled());
    }

    // The Words window's listing is kept for the board type too.
    void wordsWindowListingIsKept()
    {
        BoardSim board;
        AppFixture app;
        app.start();
        connectTo(board);
        Korvex->Words1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(BoardWords::fileFor(Session->boardType())), 10000);
        const QList<QByteArray> kept = BoardWords::load(Session->boardType());
        QVERIFY(kept.contains("dup"));
        QVERIFY(!kept.contains("ok<#,ram>"));
        SourceFile->show();
        SourceFile->Memo1->setPlainText(QStringLiteral("dup zork"));
        QTRY_COMPARE(countText(), QStringLiteral("1 word the board does not know"));
    }

    // The question before an upload (opt-in): it names the words with their lines and
    // offers to upload anyway, to cancel, or to go to the first.
    void questionBeforeUpload_data()
    {
        QTest::addColumn<bool>("ask");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("button"); // -1: no question expected
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("selected");
        const QString bad = QStringLiteral("1 dup drop\n2 dorp drop\n\\ zork in a comment\n3 Zork");
        QTest::newRow("off by default: no question") << false << bad << -1 << true << QString();
        QTest::newRow("upload anyway") << true << bad << 0 << true << QString();
        QTest::newRow("cancel") << true << bad << 1 << false << QString();
        QTest::newRow("go to the first") << true << bad << 2 << false << QStringLiteral("dorp");
        QTest::newRow("all words known: no question") << true << QStringLiteral("1 dup drop\n: zork ;\nzork") << -1 << true
                                                      << QString();
    }
    void questionBeforeUpload()
    {
        QFETCH(bool, ask);
        QFETCH(QString, text);
        QFETCH(int, button);
        QFETCH(bool, sent);
        QFETCH(QString, selected);
        BoardWords::save(BoardType::fallback(), {"dup", "drop", ":", ";"});
        BoardSim board;
        AppFixture app;
        app.start();
        connectTo(board);
        SourceFile->show();
        SourceFile->Checks->AskBeforeUpload1->setChecked(ask);
        SourceFile->Memo1->setPlainText(text);
        if (button >= 0) {
            Asker::Answer a;
            a.button = button;
            app.answers.push_back(a);
        }
        const QByteArray before = board.received();
        SourceFile->Button1->click();
        QVERIFY(waitUploadEnd());
        QList<Asker::Request> questions;
        for (const Asker::Request &r : app.asked)
            if (r.kind == Asker::Kind::Choice) questions << r;
        QCOMPARE(questions.size(), button >= 0 ? 1 : 0);
        if (button >= 0) {
            QCOMPARE(questions.first().text,
                     QStringLiteral("2 words the board does not know in the text to upload:\n\nline 2: dorp\nline 4: Zork\n\n"
                                    "Upload anyway?\n--\nUpload anyway\nCancel\nGo to the first"));
        }
        if (sent)
            QTRY_VERIFY(board.received().mid(before.size()).startsWith("1 dup drop\r"));
        else
            QCOMPARE(board.received(), before);
        // (After an upload the line the board complained about is selected.)
        if (!sent) QCOMPARE(SourceFile->Memo1->textCursor().selectedText(), selected);
        QCOMPARE(memoRawText(SourceFile->Memo1), text);
    }

    // A selection is asked about for its own lines only.
    void questionForASelection()
    {
        BoardWords::save(BoardType::fallback(), {"dup", "drop"});
        BoardSim board;
        AppFixture app;
        app.start();
        connectTo(board);
        SourceFile->show();
        SourceFile->Checks->AskBeforeUpload1->setChecked(true);
        SourceFile->Memo1->setPlainText(QStringLiteral("zork\n1 dup drop\n2 dup drop\nblah"));
        QTextCursor c(SourceFile->Memo1->document()->findBlockByNumber(1));
        c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        SourceFile->Memo1->setTextCursor(c);
        SourceFile->Button2->click();
        QVERIFY(waitUploadEnd());
        QCOMPARE(app.texts(Asker::Kind::Choice).size(), 0);
    }

    // The check items are the user's: kept over a restart.
    void checkItemsKept()
    {
        {
            AppFixture app;
            app.start();
            auto *editor = qobject_cast<CodeEditor *>(SourceFile->Memo1);
            QVERIFY(editor);
            QVERIFY(SourceFile->Checks->Colours1->isChecked());
            QVERIFY(SourceFile->Checks->LineNumbers1->isChecked());
            QVERIFY(SourceFile->Checks->UnknownWords1->isChecked());
            QVERIFY(!SourceFile->Checks->AskBeforeUpload1->isChecked());
            SourceFile->Checks->Colours1->trigger();
            SourceFile->Checks->LineNumbers1->trigger();
            SourceFile->Checks->AskBeforeUpload1->trigger();
            QVERIFY(!SourceFile->Checks->highlighter()->coloursShown());
            QVERIFY(!editor->lineNumbersShown());
        }
        AppFixture app;
        app.start();
        auto *editor = qobject_cast<CodeEditor *>(SourceFile->Memo1);
        QVERIFY(!SourceFile->Checks->Colours1->isChecked());
        QVERIFY(!SourceFile->Checks->highlighter()->coloursShown());
        QVERIFY(!editor->lineNumbersShown());
        QVERIFY(SourceFile->Checks->AskBeforeUpload1->isChecked());
        QVERIFY(SourceFile->Checks->UnknownWords1->isChecked());
    }

    // The peek into an include file shows it in colours, by the include file's rules; the
    // check item turns them off there too.
    void peekInColours()
    {
        QTemporaryDir dir;
        QFile lib(dir.filePath("lib.fs"));
        QVERIFY(lib.open(QIODevice::WriteOnly));
        lib.write("\\ file lib\r\n: blink ;\r\n");
        lib.close();
        QDir::setCurrent(dir.path());
        AppFixture app;
        app.start();
        SourceFile->show();
        QVERIFY(QTest::qWaitForWindowExposed(SourceFile));
        SourceFile->Memo1->setPlainText(QStringLiteral("\\ include lib.fs"));
        QTextCursor c(SourceFile->Memo1->document());
        c.setPosition(12);
        const QPoint at = SourceFile->Memo1->cursorRect(c).center() + QPoint(3, 0);
        QTest::mouseDClick(SourceFile->Memo1->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(SourceFile->Memo3->isVisible());
        auto colourAt = [](int line, int column) {
            const QTextBlock b = SourceFile->Memo3->document()->findBlockByNumber(line);
            for (const QTextLayout::FormatRange &r : b.layout()->formats())
                if (column >= r.start && column < r.start + r.length) return r.format.foreground().color();
            return QColor();
        };
        const ForthHighlighter *hl = SourceFile->Checks->highlighter();
        QCOMPARE(colourAt(0, 3), hl->formatOf(ForthSyntax::Kind::Comment).foreground().color());
        QCOMPARE(colourAt(1, 3), hl->formatOf(ForthSyntax::Kind::DefinitionName).foreground().color());
        SourceFile->Checks->Colours1->trigger();
        QCOMPARE(colourAt(1, 3), QColor());
    }

    // Loading a file and colouring it is not an edit: the change marker stays hidden, also
    // when the colours are switched and the board's words come in.
    void loadingIsNoEdit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("main.fs");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(": sq dup * ;\r\n( open\r\ncomment )\r\n");
        f.close();
        AppFixture app;
        app.start();
        SourceFile->show();
        openByDialog(app, path);
        QTest::qWait(2 * ForthHighlighter::kPauseMs);
        SourceFile->Checks->Colours1->trigger();
        SourceFile->Checks->Colours1->trigger();
        BoardWords::save(Session->boardType(), {":", "dup", "*", ";"});
        SourceFile->Checks->refreshBoardWords();
        QCOMPARE(countText(), QStringLiteral("All words known to the board"));
        QVERIFY(!SourceFile->Shape1->isVisible());
        QCOMPARE(SourceFile->panelText(2), QString());
    }
};

QTEST_MAIN(TestEditorChecks)
#include "tst_editorchecks.moc"
