// The web-links window: "WEBlinks.txt" in the data folder read at each showing and
// written at each closing, refused and failed writes shown, and the addresses handed
// to the browser (caught here by Qt's own URL handlers, so no browser starts).
#include "../terminal/TestFiles.h"
#include "../terminal/AppFixture.h"

#include "common/Bytes.h"
#include "tools/LogWindow.h"
#include "tools/WebLinksFile.h"
#include "tools/WebLinksWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace {

QString linksPath() { return Paths::dataDir() + QStringLiteral("/WEBlinks.txt"); }


QByteArray description(int i) { return textToProbeBytes(WEBlinks->EditT[i]->text()); }
QByteArray address(int i) { return textToProbeBytes(WEBlinks->Edit[i]->text()); }

bool logHas(const QString &text)
{
    for (const QByteArray &l : LOGform->lines())
        if (bytesToText(l).contains(text)) return true;
    return false;
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char *scheme : {"http", "https", "ftp", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char *scheme : {"http", "https", "ftp", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

}

class TestWebLinksWindow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        AppFixture::wipeSettings();
        QDir(Paths::dataDir()).removeRecursively();
    }
    void builtInListThenFile();
    void shortAndLongFiles();
    void fileReadAtEachShowing();
    void halfSignRefused();
    void unreadableAndUnwritable();
    void buttonsAndKeysOpen();
    void descriptionsShownWhole_data();
    void descriptionsShownWhole();
};

// Every description shows whole in its box, in the box's font (the box widens for it),
// and the whole text is also the tooltip.
void TestWebLinksWindow::descriptionsShownWhole_data()
{
    QTest::addColumn<QByteArray>("file"); // WEBlinks.txt, empty for none
    QTest::newRow("the built-in list") << QByteArray();
    QTest::newRow("a long description of the user's")
        << QByteArray("The ESP32-S3 technical reference manual, chapter on the SPI controllers\xbdhttps://a.example/\r\n"
                      "short\xbdhttps://b.example/");
}

void TestWebLinksWindow::descriptionsShownWhole()
{
    QFETCH(QByteArray, file);
    if (!file.isEmpty()) writeFile(linksPath(), file);
    AppFixture app;
    app.start();
    Korvex->WEBlinks1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(WEBlinks));
    for (int i = 0; i < 12; ++i) {
        QLineEdit *box = WEBlinks->EditT[i];
        const QString text = box->text();
        const QMargins m = box->textMargins();
        const int room = box->contentsRect().width() - m.left() - m.right() - 2 * 2; // QLineEdit keeps 2 each side
        const int needed = box->fontMetrics().horizontalAdvance(text);
        QVERIFY2(needed <= room, qPrintable(QStringLiteral("F%1 \"%2\": %3 pixels in %4").arg(i + 1).arg(text).arg(needed).arg(room)));
        QCOMPARE(box->toolTip(), text);
        // The address box beside it, not under it, and inside the window.
        QLineEdit *address = WEBlinks->Edit[i];
        QVERIFY(box->geometry().right() < address->geometry().left());
        QVERIFY(address->geometry().right() < WEBlinks->width());
        QVERIFY(address->width() >= 400);
    }
}

void TestWebLinksWindow::builtInListThenFile()
{
    AppFixture app;
    app.start();
    QVERIFY(!QFileInfo::exists(linksPath())); // not read or written at start
    Korvex->WEBlinks1->trigger();
    QVERIFY(WEBlinks->isVisible());
    const QList<WebLinksFile::Entry> builtIn = WebLinksFile::builtIn();
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(description(i), builtIn[i].description);
        QCOMPARE(address(i), builtIn[i].address);
    }
    WEBlinks->close();
    QVERIFY(!WEBlinks->isVisible());
    const QByteArray written = readFile(linksPath());
    QCOMPARE(written.count("\r\n"), 11);
    QVERIFY(!written.endsWith('\n'));
    QCOMPARE(written.count('\xbd'), 12);
    QVERIFY(written.startsWith("ESP32Forth Glossary\xbdhttps://"));
    QVERIFY(app.asked.isEmpty());
}

void TestWebLinksWindow::shortAndLongFiles()
{
    // Three lines, one without the separator, one with a second separator, bytes of
    // the code page kept.
    writeFile(linksPath(), "Caf\xe9 \x80 docs\xbdhttps://a.example/\r\nno separator\nSplit\xbdhttps://b.example/?q=\xbd");
    AppFixture app;
    app.start();
    Korvex->WEBlinks1->trigger();
    QCOMPARE(description(0), QByteArray("Caf\xe9 \x80 docs"));
    QCOMPARE(address(0), QByteArray("https://a.example/"));
    QCOMPARE(description(1), QByteArray("no separator"));
    QCOMPARE(address(1), QByteArray());
    QCOMPARE(description(2), QByteArray("Split"));
    QCOMPARE(address(2), QByteArray("https://b.example/?q=\xbd"));
    for (int i = 3; i < 12; ++i) {
        QCOMPARE(description(i), QByteArray());
        QCOMPARE(address(i), QByteArray());
    }
    WEBlinks->close();
    QByteArray expected = "Caf\xe9 \x80 docs\xbdhttps://a.example/\r\nno separator\xbd\r\nSplit\xbdhttps://b.example/?q=\xbd";
    for (int i = 3; i < 12; ++i) expected += "\r\n\xbd";
    QCOMPARE(readFile(linksPath()), expected);

    // Fifteen lines: the last three are not shown and are gone after closing.
    QByteArray fifteen;
    for (int i = 1; i <= 15; ++i) fifteen += QByteArray("Link ") + QByteArray::number(i) + "\xbdhttps://l" + QByteArray::number(i) + ".example/" + (i < 15 ? "\r\n" : "");
    writeFile(linksPath(), fifteen);
    Korvex->WEBlinks1->trigger();
    QCOMPARE(description(11), QByteArray("Link 12"));
    WEBlinks->close();
    QCOMPARE(readFile(linksPath()), fifteen.left(fifteen.indexOf("\r\nLink 13")));
}

// Edits made to the file outside the program show at the next opening; edits in the
// window reach the file at closing and come back the same.
void TestWebLinksWindow::fileReadAtEachShowing()
{
    AppFixture app;
    app.start();
    Korvex->WEBlinks1->trigger();
    WEBlinks->EditT[4]->setText(QStringLiteral("My board"));
    WEBlinks->Edit[4]->setText(QStringLiteral("https://board.example/"));
    WEBlinks->close();
    Korvex->WEBlinks1->trigger();
    QCOMPARE(description(4), QByteArray("My board"));
    QCOMPARE(address(4), QByteArray("https://board.example/"));
    WEBlinks->close();
    QByteArray file = readFile(linksPath());
    QVERIFY(file.contains("\r\nMy board\xbdhttps://board.example/\r\n"));
    file.replace("My board", "Edited outside");
    writeFile(linksPath(), file);
    Korvex->WEBlinks1->trigger();
    QCOMPARE(description(4), QByteArray("Edited outside"));
}

// A description with the separator in it would be cut there at the next reading: the
// window says which entry, keeps its text and stays open, and the file is unchanged.
void TestWebLinksWindow::halfSignRefused()
{
    AppFixture app;
    app.start();
    Korvex->WEBlinks1->trigger();
    WEBlinks->close();
    const QByteArray before = readFile(linksPath());
    Korvex->WEBlinks1->trigger();
    WEBlinks->EditT[6]->setText(bytesToText("1\xbd inch"));
    WEBlinks->close();
    QVERIFY(WEBlinks->isVisible());
    const QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(QStringLiteral("F7")), qPrintable(errors[0]));
    QVERIFY(logHas(QStringLiteral("F7")));
    QCOMPARE(readFile(linksPath()), before);
    QCOMPARE(description(6), QByteArray("1\xbd inch"));
    // A character no byte holds is refused the same way.
    WEBlinks->EditT[6]->setText(QStringLiteral("Datasheet \u65e5"));
    WEBlinks->close();
    QVERIFY(WEBlinks->isVisible());
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 2);
    QCOMPARE(readFile(linksPath()), before);
    WEBlinks->EditT[6]->setText(QStringLiteral("1/2 inch"));
    WEBlinks->close();
    QVERIFY(!WEBlinks->isVisible());
    QVERIFY(readFile(linksPath()).contains("\r\n1/2 inch\xbd"));
}

void TestWebLinksWindow::unreadableAndUnwritable()
{
    QVERIFY(QDir().mkpath(linksPath())); // a folder where the file should be
    AppFixture app;
    app.start();
    Korvex->WEBlinks1->trigger();
    QVERIFY(WEBlinks->isVisible());
    QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(linksPath()), qPrintable(errors[0]));
    QVERIFY(logHas(QStringLiteral("WEBlinks.txt was not loaded")));
    QCOMPARE(description(0), WebLinksFile::builtIn()[0].description); // the built-in list
    // Unchanged, the entries do not replace the file that could not be read.
    WEBlinks->close();
    QVERIFY(!WEBlinks->isVisible());
    QVERIFY(QFileInfo(linksPath()).isDir());
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 1);
    // Changed, they are written, and a write that fails keeps the window open.
    Korvex->WEBlinks1->trigger();
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 2);
    WEBlinks->Edit[0]->setText(QStringLiteral("https://kept.example/"));
    WEBlinks->close();
    QVERIFY(WEBlinks->isVisible()); // nothing typed is lost
    errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 3);
    QVERIFY2(errors[2].contains(linksPath()) && errors[2].contains(QStringLiteral("folder")), qPrintable(errors[2]));
    QVERIFY(logHas(QStringLiteral("WEBlinks.txt")));
    QCOMPARE(address(0), QByteArray("https://kept.example/"));
    QVERIFY(QDir(linksPath()).removeRecursively());
    WEBlinks->close();
    QVERIFY(!WEBlinks->isVisible());
    QVERIFY(readFile(linksPath()).startsWith("ESP32Forth Glossary\xbdhttps://kept.example/\r\n"));
}

void TestWebLinksWindow::buttonsAndKeysOpen()
{
    UrlCatcher browser;
    AppFixture app;
    app.start();
    Korvex->WEBlinks1->trigger();
    WEBlinks->Button[0]->click();
    QCOMPARE(browser.urls, QList<QUrl>{QUrl(bytesToText(WebLinksFile::builtIn()[0].address))});
    // F10 opens entry 10, wherever the focus is in the window; modifiers do not matter.
    WEBlinks->Edit[9]->setText(QStringLiteral("www.forth.org"));
    WEBlinks->EditT[2]->setFocus();
    QTest::keyClick(WEBlinks->EditT[2], Qt::Key_F10, Qt::ControlModifier);
    QCOMPARE(browser.urls.size(), 2);
    QCOMPARE(browser.urls[1], QUrl(QStringLiteral("http://www.forth.org")));
    QCOMPARE(WEBlinks->EditT[2]->text(), bytesToText(WebLinksFile::builtIn()[2].description));
    WEBlinks->Edit[11]->setText(QStringLiteral("  https://twelve.example/a-b  "));
    WEBlinks->Edit[11]->setFocus();
    QTest::keyClick(WEBlinks->Edit[11], Qt::Key_F12);
    QCOMPARE(browser.urls.size(), 3);
    QCOMPARE(browser.urls[2], QUrl(QStringLiteral("https://twelve.example/a-b")));
    QVERIFY(app.asked.isEmpty());
    // An empty address opens nothing and says nothing.
    WEBlinks->Edit[3]->clear();
    WEBlinks->Button[3]->click();
    QCOMPARE(browser.urls.size(), 3);
    QVERIFY(app.asked.isEmpty());
    // What is no web address is not handed on; the user is told why.
    WEBlinks->Edit[4]->setText(QStringLiteral("file:///bin/sh"));
    WEBlinks->Button[4]->click();
    WEBlinks->Edit[5]->setText(QStringLiteral("/usr/bin/xterm"));
    WEBlinks->Button[5]->click();
    QCOMPARE(browser.urls.size(), 3);
    const QStringList warnings = app.texts(Asker::Kind::Warning);
    QCOMPARE(warnings.size(), 2);
    QVERIFY(warnings[0].contains(QStringLiteral("file:///bin/sh")));
    QVERIFY(warnings[1].contains(QStringLiteral("/usr/bin/xterm")));
}

QTEST_MAIN(TestWebLinksWindow)
#include "tst_weblinkswindow.moc"
