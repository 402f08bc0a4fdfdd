// The help window: the built-in text and "MyHelp.txt", Search, Search Again and Home,
// and a double click on an address (caught by Qt's own URL handlers: no browser starts).
#include "../terminal/AppFixture.h"

#include "common/Bytes.h"
#include "tools/HelpText.h"
#include "tools/HelpWindow.h"
#include "tools/LogWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QUrl>

namespace {

QString myHelpPath() { return Paths::dataDir() + QStringLiteral("/MyHelp.txt"); }

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// The selection as the control counts it: start (line breaks as two) and text.
struct Selection {
    int start;
    QByteArray text;
};
Selection selection()
{
    const QTextCursor c = Form3->Memo1->textCursor();
    const int start = c.selectionStart();
    const QTextDocument *doc = Form3->Memo1->document();
    return {start + doc->findBlock(start).blockNumber(), textToProbeBytes(c.selectedText())};
}

// Where every occurrence of word (any case) starts in text (line breaks as CR LF).
QList<int> occurrences(const QByteArray &text, const QByteArray &word)
{
    const QByteArray up = asciiUpper(text), w = asciiUpper(word);
    QList<int> out;
    for (qsizetype at = up.indexOf(w); at >= 0; at = up.indexOf(w, at + 1)) out << int(at);
    return out;
}

void doubleClickAt(int line, int column)
{
    QPlainTextEdit *m = Form3->Memo1;
    QTextCursor c(m->document()->findBlockByNumber(line));
    c.setPosition(c.block().position() + column);
    m->setTextCursor(c);
    m->ensureCursorVisible();
    const QRect r = m->cursorRect(c);
    // Just right of the caret: on the character at that column.
    QTest::mouseDClick(m->viewport(), Qt::LeftButton, {}, QPoint(r.center().x() + 3, r.center().y()));
}

}

class TestHelpWindow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        AppFixture::wipeSettings();
        QDir(Paths::dataDir()).removeRecursively();
    }
    void builtInAndMyHelp();
    void tipNamesTheFolder_data();
    void tipNamesTheFolder();
    void searchAndSearchAgain();
    void searchBeforeFirstShow();
    void searchDoesNothing_data();
    void searchDoesNothing();
    void home();
    void doubleClick_data();
    void doubleClick();
    void unreadableMyHelp();
};

void TestHelpWindow::builtInAndMyHelp()
{
    AppFixture app;
    app.start();
    Korvex->Help1->trigger();
    QVERIFY(Form3->isVisible());
    QCOMPARE(Form3->windowTitle(), QStringLiteral("Help FlashForth GLOSSARY"));
    QCOMPARE(Form3->helpText(), HelpText::builtIn());
    QVERIFY(Form3->Memo1->isReadOnly());
    QVERIFY(!Form3->Label2->isHidden());
    QCOMPARE(Korvex->focusWidget(), static_cast<QWidget *>(Korvex->Memo1)); // the pane keeps the keyboard
    Form3->Close1->trigger();
    QVERIFY(!Form3->isVisible());

    writeFile(myHelpPath(), "My own help\rline two\nline three\r\n\xe9t\xe9 \x80");
    Korvex->Help1->trigger();
    QCOMPARE(Form3->helpText(), QByteArray("My own help\r\nline two\r\nline three\r\n\xe9t\xe9 \x80"));
    QVERIFY(Form3->Label2->isHidden());
    Form3->close();
    // Gone again: the last text stays, the tip shows.
    QVERIFY(QFile::remove(myHelpPath()));
    Korvex->Help1->trigger();
    QCOMPARE(Form3->helpText(), QByteArray("My own help\r\nline two\r\nline three\r\n\xe9t\xe9 \x80"));
    QVERIFY(!Form3->Label2->isHidden());
    QVERIFY(app.asked.isEmpty());
}

// The tip says where MyHelp.txt goes on this machine, whole and readable in the strip, and
// a file put where it says is the one shown.
void TestHelpWindow::tipNamesTheFolder_data()
{
    QTest::addColumn<bool>("underHome"); // the data folder lies in the home folder
    QTest::newRow("the usual data folder") << true;
    QTest::newRow("XDG_DATA_HOME elsewhere") << false;
}

void TestHelpWindow::tipNamesTheFolder()
{
    QFETCH(bool, underHome);
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (underHome) qputenv("XDG_DATA_HOME", QFile::encodeName(QDir::homePath() + QStringLiteral("/.local/share")));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    const QString folder = Paths::dataDir();
    AppFixture app;
    app.start();
    Korvex->Help1->trigger();
    QVERIFY(Form3->isVisible());
    QLabel *tip = Form3->Label2;
    const QString text = tip->text();
    const QString shown = underHome ? QStringLiteral("~/.local/share/Korvexterm") : folder;
    QCOMPARE(text, QStringLiteral("( TIP: This is the default help text.  Make your own: Place a file \"MyHelp.txt\" in %1  )")
                       .arg(shown));
    QVERIFY(tip->toolTip().contains(folder + QStringLiteral("/MyHelp.txt")));
    QVERIFY2(tip->fontMetrics().horizontalAdvance(text) <= tip->contentsRect().width(),
             qPrintable(QStringLiteral("%1 of %2 pixels").arg(tip->fontMetrics().horizontalAdvance(text)).arg(tip->contentsRect().width())));
    Form3->close();
    writeFile(folder + QStringLiteral("/MyHelp.txt"), "where the tip said");
    Korvex->Help1->trigger();
    QCOMPARE(Form3->helpText(), QByteArray("where the tip said"));
    QVERIFY(tip->isHidden());
}

void TestHelpWindow::searchAndSearchAgain()
{
    AppFixture app;
    app.start();
    Korvex->Help1->trigger();
    const QByteArray text = Form3->helpText();
    const QList<int> hits = occurrences(text, "SWAP");
    QVERIFY(hits.size() >= 2);
    Form3->Edit1->setText(QStringLiteral("SWAP"));
    QTest::keyClick(Form3->Edit1, Qt::Key_Return); // Enter in the box runs Search
    Selection s = selection();
    QCOMPARE(s.start, hits[0]);
    QCOMPARE(s.text, text.mid(hits[0], 4)); // as the text writes it
    QVERIFY(s.text.contains("swap"));
    QCOMPARE(Form3->focusWidget(), static_cast<QWidget *>(Form3->Memo1));
    for (int i = 1; i < hits.size(); ++i) {
        Form3->SearhAgain1->trigger();
        QCOMPARE(selection().start, hits[i]);
    }
    // After the last one, Search Again leaves the selection where it is.
    Form3->SearhAgain1->trigger();
    QCOMPARE(selection().start, hits.last());
    // Search starts from the top again.
    Form3->Search1->trigger();
    QCOMPARE(selection().start, hits[0]);
    // A failed Search leaves the caret at the top of the text.
    Form3->Edit1->setText(QStringLiteral("no such word anywhere"));
    Form3->Search1->trigger();
    QCOMPARE(Form3->Memo1->textCursor().position(), 0);
    QVERIFY(!Form3->Memo1->textCursor().hasSelection());
}

// The built-in text is put in when first needed: a search in the never-shown window finds
// its words, and the first show then keeps the text and the selection as they are.
void TestHelpWindow::searchBeforeFirstShow()
{
    AppFixture app;
    app.start();
    QVERIFY(!Form3->isVisible());
    Form3->Edit1->setText(QStringLiteral("SWAP"));
    Form3->Search1->trigger();
    const QList<int> hits = occurrences(HelpText::builtIn(), "SWAP");
    QVERIFY(!hits.isEmpty());
    QCOMPARE(selection().start, hits[0]);
    Korvex->Help1->trigger();
    QVERIFY(Form3->isVisible());
    QCOMPARE(Form3->helpText(), HelpText::builtIn());
    QCOMPARE(selection().start, hits[0]);
    QCOMPARE(selection().text.toUpper(), QByteArray("SWAP"));
}

void TestHelpWindow::searchDoesNothing_data()
{
    QTest::addColumn<QByteArray>("myHelp"); // empty: the built-in text
    QTest::addColumn<QString>("search");
    QTest::newRow("empty search box") << QByteArray() << "";
    QTest::newRow("help text of 20 characters") << QByteArray("dup drops\r\nswap over") << "swap";
}

void TestHelpWindow::searchDoesNothing()
{
    QFETCH(QByteArray, myHelp);
    QFETCH(QString, search);
    if (!myHelp.isEmpty()) writeFile(myHelpPath(), myHelp);
    AppFixture app;
    app.start();
    Korvex->Help1->trigger();
    QTextCursor c = Form3->Memo1->textCursor();
    c.setPosition(5);
    Form3->Memo1->setTextCursor(c);
    Form3->Edit1->setText(search);
    Form3->Search1->trigger();
    QCOMPARE(Form3->Memo1->textCursor().position(), 5);
    QVERIFY(!Form3->Memo1->textCursor().hasSelection());
    // One character more and the search runs.
    if (!myHelp.isEmpty()) {
        writeFile(myHelpPath(), myHelp + "e");
        Form3->close();
        Korvex->Help1->trigger();
        Form3->Search1->trigger();
        QCOMPARE(selection().text, QByteArray("swap"));
    }
}

void TestHelpWindow::home()
{
    AppFixture app;
    app.start();
    Korvex->Help1->trigger();
    Form3->Edit1->setText(QStringLiteral("SCAMP2 MCU"));
    Form3->Search1->trigger();
    QVERIFY(selection().start > 1000);
    Korvex->Memo1->setFocus();
    Form3->Home1->trigger();
    QCOMPARE(Form3->Memo1->textCursor().position(), 0);
    QVERIFY(!Form3->Memo1->textCursor().hasSelection());
    QCOMPARE(Form3->focusWidget(), static_cast<QWidget *>(Form3->Memo1));
    QCOMPARE(Form3->Memo1->verticalScrollBar()->value(), 0);
}

void TestHelpWindow::doubleClick_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("opened"); // empty: nothing
    QTest::addColumn<bool>("refused");   // the user is told it is no web address
    QTest::newRow("address alone on its line")
        << 0 << 12 << "https://flashforth.com/" << false;
    QTest::newRow("address in a sentence: the blank-delimited word")
        << 1 << 10 << "http://www.forth.org/fd" << false;
    QTest::newRow("www word without a scheme") << 2 << 2 << "http://www.example.org" << false;
    QTest::newRow("hyphen on the line: the whole line, though the word is cut there")
        << 3 << 30 << "https://hackaday.io/page/9468-scamp-a-forth" << false;
    QTest::newRow("hyphen and an address among words: the whole line is no address")
        << 4 << 1 << "" << true;
    QTest::newRow("hyphen but no address") << 5 << 1 << "" << false;
    QTest::newRow("glossary word") << 6 << 1 << "" << false;
    QTest::newRow("a file address is not handed on") << 7 << 3 << "" << true;
    QTest::newRow("blank between words: the word before") << 1 << 3 << "" << false;
}

void TestHelpWindow::doubleClick()
{
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, opened);
    QFETCH(bool, refused);
    writeFile(myHelpPath(), "https://flashforth.com/\r\n"
                            "see http://www.forth.org/fd for more\r\n"
                            "www.example.org\r\n"
                            "https://hackaday.io/page/9468-scamp-a-forth\r\n"
                            "see https://x.example/ - it is good\r\n"
                            "a-b c-d\r\n"
                            "dup             ( x -- x x )\r\n"
                            "file:///etc/passwd\r\n");
    UrlCatcher browser;
    AppFixture app;
    app.start();
    Korvex->Help1->trigger();
    doubleClickAt(line, column);
    QCOMPARE(browser.urls.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty()) QCOMPARE(browser.urls[0], QUrl(opened));
    QCOMPARE(app.texts(Asker::Kind::Warning).size(), refused ? 1 : 0);
    // The double click selects the blank-delimited word under the pointer.
    if (line == 1 && column == 10) QCOMPARE(selection().text, QByteArray("http://www.forth.org/fd"));
}

void TestHelpWindow::unreadableMyHelp()
{
    QVERIFY(QDir().mkpath(myHelpPath()));
    AppFixture app;
    app.start();
    Korvex->Help1->trigger();
    const QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(myHelpPath()), qPrintable(errors[0]));
    QCOMPARE(Form3->helpText(), HelpText::builtIn()); // the text shown stays
    bool logged = false;
    for (const QByteArray &l : LOGform->lines()) logged = logged || l.contains("MyHelp.txt");
    QVERIFY(logged);
}

QTEST_MAIN(TestHelpWindow)
#include "tst_helpwindow.moc"
