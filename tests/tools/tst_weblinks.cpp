// WEBlinks.txt: reading a file's text into the twelve entries, writing them back byte
// for byte, what cannot be stored, the built-in list, and saving to real files.
#include "tools/ToolFiles.h"
#include "tools/WebAddress.h"
#include "tools/WebLinksFile.h"

#include <QTemporaryDir>
#include <QtTest>

using WebLinksFile::Entry;
using Entries = QList<Entry>;

namespace {

const char S = '\xbd'; // the separator byte

QByteArray line(const QByteArray &description, const QByteArray &address) { return description + S + address; }

Entries withFirst(const Entries &first)
{
    Entries all = first;
    while (all.size() < WebLinksFile::kEntries)
        all << Entry{};
    return all;
}

QByteArray readBack(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

}

class TestWebLinks : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Entries>("entries");
        QTest::newRow("three lines: the rest empty")
            << QByteArray(line("A", "http://a") + "\r\n" + line("B", "http://b") + "\r\n" + line("C", "http://c"))
            << withFirst({{"A", "http://a"}, {"B", "http://b"}, {"C", "http://c"}});
        QByteArray fifteen;
        Entries firstTwelve;
        for (int i = 1; i <= 15; ++i) {
            const QByteArray n = QByteArray::number(i);
            fifteen += (i > 1 ? "\r\n" : "") + line("d" + n, "a" + n);
            if (i <= 12)
                firstTwelve << Entry{"d" + n, "a" + n};
        }
        QTest::newRow("fifteen lines: the last three not read") << fifteen << firstTwelve;
        QTest::newRow("no separator: all description")
            << QByteArray("just a note") << withFirst({{"just a note", ""}});
        QTest::newRow("a typed one-half sign in a description cuts it there")
            << QByteArray("SD 1" + QByteArray(1, S) + " inch" + S + "http://x")
            << withFirst({{"SD 1", " inch" + QByteArray(1, S) + "http://x"}});
        QTest::newRow("separator first: empty description")
            << QByteArray(1, S) + "http://only" << withFirst({{"", "http://only"}});
        QTest::newRow("separator alone: both empty") << QByteArray(1, S) << withFirst({});
        QTest::newRow("empty line in the middle gives an empty entry")
            << QByteArray(line("A", "x") + "\r\n\r\n" + line("C", "z")) << withFirst({{"A", "x"}, {}, {"C", "z"}});
        QTest::newRow("lone LF and lone CR end lines too")
            << QByteArray(line("A", "x") + "\n" + line("B", "y") + "\r" + line("C", "z"))
            << withFirst({{"A", "x"}, {"B", "y"}, {"C", "z"}});
        QTest::newRow("a line break after the last line opens no entry")
            << QByteArray(line("A", "x") + "\r\n") << withFirst({{"A", "x"}});
        QTest::newRow("empty file") << QByteArray() << withFirst({});
        QTest::newRow("other bytes kept as they are")
            << QByteArray(line("\xe9t\xe9 \x80", "http://x/?a=1&b=\xff")) << withFirst({{"\xe9t\xe9 \x80", "http://x/?a=1&b=\xff"}});
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(Entries, entries);
        const Entries got = WebLinksFile::parse(text);
        QCOMPARE(got.size(), WebLinksFile::kEntries);
        for (int i = 0; i < WebLinksFile::kEntries; ++i) {
            QCOMPARE(got.at(i).description, entries.at(i).description);
            QCOMPARE(got.at(i).address, entries.at(i).address);
        }
    }

    void format_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QByteArray>("text");
        Entries twelve;
        QByteArray expected;
        for (int i = 1; i <= 12; ++i) {
            const QByteArray n = QByteArray::number(i);
            twelve << Entry{"d" + n, "a" + n};
            expected += (i > 1 ? "\r\n" : "") + line("d" + n, "a" + n);
        }
        QTest::newRow("twelve lines, CR LF between, none after the last") << twelve << expected;
        QTest::newRow("empty entries are the separator alone")
            << withFirst({{"A", "x"}, {"B", "y"}, {"C", "z"}})
            << QByteArray(line("A", "x") + "\r\n" + line("B", "y") + "\r\n" + line("C", "z")
                          + QByteArray("\r\n\xbd").repeated(9));
        QTest::newRow("a description without address keeps its separator")
            << withFirst({{"only", ""}}) << QByteArray("only\xbd" + QByteArray("\r\n\xbd").repeated(11));
        QTest::newRow("fewer than twelve entries given: the rest written empty")
            << Entries{{"A", "x"}} << QByteArray(line("A", "x") + QByteArray("\r\n\xbd").repeated(11));
    }
    void format()
    {
        QFETCH(Entries, entries);
        QFETCH(QByteArray, text);
        QCOMPARE(WebLinksFile::format(entries), text);
    }

    // What a file becomes after one opening and closing of the window.
    void rewrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("three lines grow to twelve")
            << QByteArray("A\xbdx\r\nB\xbdy\r\nC\xbdz") << QByteArray("A\xbdx\r\nB\xbdy\r\nC\xbdz" + QByteArray("\r\n\xbd").repeated(9));
        QByteArray fifteen, twelve;
        for (int i = 1; i <= 15; ++i) {
            const QByteArray l = "d" + QByteArray::number(i) + S + "a";
            fifteen += (i > 1 ? "\r\n" : "") + l;
            if (i <= 12)
                twelve += (i > 1 ? "\r\n" : "") + l;
        }
        QTest::newRow("lines 13 to 15 are gone") << fifteen << twelve;
        QTest::newRow("a line without separator gets one")
            << QByteArray("note") << QByteArray("note\xbd" + QByteArray("\r\n\xbd").repeated(11));
        QTest::newRow("LF line ends become CR LF")
            << QByteArray("A\xbdx\nB\xbdy") << QByteArray("A\xbdx\r\nB\xbdy" + QByteArray("\r\n\xbd").repeated(10));
    }
    void rewrite()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, written);
        QCOMPARE(WebLinksFile::format(WebLinksFile::parse(file)), written);
    }

    void storeProblem_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QString>("names"); // what the message must name; empty: no problem
        QTest::newRow("ordinary entries") << WebLinksFile::builtIn() << QString();
        QTest::newRow("one-half sign in a description")
            << withFirst({{}, {}, {"1\xbd inch", "http://x"}}) << QStringLiteral("F3");
        QTest::newRow("one-half sign in an address reads back unchanged")
            << withFirst({{"d", "http://x/\xbd"}}) << QString();
        QTest::newRow("line break in an address") << withFirst({{"d", "http://x\r\n"}}) << QStringLiteral("F1");
        QTest::newRow("LF in the twelfth description")
            << Entries(11) + Entries{{"a\nb", ""}} << QStringLiteral("F12");
    }
    void storeProblem()
    {
        QFETCH(Entries, entries);
        QFETCH(QString, names);
        const QString problem = WebLinksFile::storeProblem(entries);
        if (names.isEmpty()) {
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        } else {
            QVERIFY(problem.contains(names));
            // Whatever is refused really would not come back as it was.
            QVERIFY(WebLinksFile::parse(WebLinksFile::format(entries)) != entries);
        }
        if (problem.isEmpty())
            QCOMPARE(WebLinksFile::parse(WebLinksFile::format(entries)), entries);
    }

    void builtInList()
    {
        const Entries list = WebLinksFile::builtIn();
        QCOMPARE(list.size(), 12);
        const QList<QByteArray> fixed{"ESP32Forth Glossary", "ESP32 Forth Download Install info", {},
                                      "ESP32 Pinout Reference", "ESP32Forth Glossary ALTERNATIVE",
                                      "ESP32 Technical Referense - WEB alternative", {},
                                      "SD Card HW info (SW Arduino)", "SD card SW info Arduino",
                                      "esp32_datasheet_en.pdf", "23017 16 bit I2C expander data",
                                      "I2C Communication Protocol"};
        for (int i = 0; i < 12; ++i) {
            if (!fixed.at(i).isNull())
                QCOMPARE(list.at(i).description, fixed.at(i));
            QVERIFY(!list.at(i).description.isEmpty());
            QVERIFY2(list.at(i).address.startsWith("https://"), list.at(i).address.constData());
            QVERIFY(!list.at(i).address.contains(' '));
        }
    }

    void saveAndRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = WebLinksFile::filePath(dir.path() + "/new/folder");
        QVERIFY(path.endsWith("/WEBlinks.txt"));
        QCOMPARE(WebLinksFile::save(path, WebLinksFile::builtIn()), QString()); // folder made as needed
        const QByteArray bytes = readBack(path);
        QCOMPARE(bytes, WebLinksFile::format(WebLinksFile::builtIn()));
        QCOMPARE(bytes.count("\r\n"), 11);
        QVERIFY(!bytes.endsWith('\n'));
        QByteArray again;
        QString error;
        QCOMPARE(ToolFiles::readWholeFile(path, &again, &error), ToolFiles::ReadOutcome::Read);
        QCOMPARE(WebLinksFile::parse(again), WebLinksFile::builtIn());
    }

    void refusedSaveLeavesTheFile()
    {
        QTemporaryDir dir;
        const QString path = WebLinksFile::filePath(dir.path());
        QCOMPARE(WebLinksFile::save(path, WebLinksFile::builtIn()), QString());
        Entries edited = WebLinksFile::builtIn();
        edited[4].description = "Glossary \xbd";
        const QString error = WebLinksFile::save(path, edited);
        QVERIFY(error.contains("WEBlinks.txt"));
        QVERIFY(error.contains("F5"));
        QCOMPARE(readBack(path), WebLinksFile::format(WebLinksFile::builtIn()));
    }

    void saveFailures_data()
    {
        QTest::addColumn<QString>("blocker"); // made before saving, relative to the temporary folder
        QTest::addColumn<QString>("target");
        QTest::newRow("a folder where the file should be") << "WEBlinks.txt/" << "WEBlinks.txt";
        QTest::newRow("a file where the folder should be") << "data" << "data/WEBlinks.txt";
    }
    void saveFailures()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, target);
        QTemporaryDir dir;
        if (blocker.endsWith('/')) {
            QVERIFY(QDir(dir.path()).mkpath(blocker));
        } else {
            QFile f(dir.filePath(blocker));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString error = WebLinksFile::save(dir.filePath(target), WebLinksFile::builtIn());
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(QDir::toNativeSeparators(dir.filePath(target))), qPrintable(error));
    }

    // What an address box or a double-clicked help line hands to the browser.
    void webAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        const int nothing = int(WebAddress::Kind::Nothing), web = int(WebAddress::Kind::Web),
                  notWeb = int(WebAddress::Kind::NotWeb);
        QTest::newRow("https") << QStringLiteral("https://flashforth.com/") << web << "https://flashforth.com/";
        QTest::newRow("http with a path holding hyphens")
            << QStringLiteral("http://hackaday.io/page/9468-scamp-a-forth") << web << "http://hackaday.io/page/9468-scamp-a-forth";
        QTest::newRow("ftp") << QStringLiteral("ftp://ftp.example.org/pub") << web << "ftp://ftp.example.org/pub";
        QTest::newRow("www without a scheme is http") << QStringLiteral("www.forth.org") << web << "http://www.forth.org";
        QTest::newRow("blanks around it") << QStringLiteral("  https://a.example/ \t") << web << "https://a.example/";
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://A.EXAMPLE/") << web << "https://a.example/";
        QTest::newRow("characters no byte holds are fine in an address")
            << QStringLiteral("https://example.org/wiki/日本") << web << QStringLiteral("https://example.org/wiki/日本");
        QTest::newRow("empty") << QString() << nothing << "";
        QTest::newRow("blanks only") << QStringLiteral("   ") << nothing << "";
        QTest::newRow("a local program") << QStringLiteral("/usr/bin/xterm") << notWeb << "";
        QTest::newRow("a file address") << QStringLiteral("file:///etc/passwd") << notWeb << "";
        QTest::newRow("a script") << QStringLiteral("javascript:alert(1)") << notWeb << "";
        QTest::newRow("a whole help line with words around the address")
            << QStringLiteral("see https://x.example/a-b for more") << notWeb << "";
    }
    void webAddress()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, url);
        const WebAddress::Result r = WebAddress::classify(text);
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.url.toString(), url);
        if (r.kind == WebAddress::Kind::NotWeb)
            QVERIFY(WebAddress::refusal(text).contains(text.trimmed()));
    }
};

QTEST_GUILESS_MAIN(TestWebLinks)
#include "tst_weblinks.moc"
