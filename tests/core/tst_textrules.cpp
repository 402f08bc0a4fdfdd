// The shared text rules: splitting, counting, line splitting, and the search of
// FindInMemo on a text counted with two characters per line break.
#include "common/TextRules.h"

#include <QtTest>

using Lines = QList<QByteArray>;

class TestTextRules : public QObject {
    Q_OBJECT
private slots:
    void splitAtText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QByteArray>("right");
        QTest::newRow("first occurrence") << QByteArray("a::b::c") << QByteArray("::") << QByteArray("a") << QByteArray("b::c");
        QTest::newRow("at the start") << QByteArray("=x") << QByteArray("=") << QByteArray("") << QByteArray("x");
        QTest::newRow("at the end") << QByteArray("x=") << QByteArray("=") << QByteArray("x") << QByteArray("");
        QTest::newRow("absent") << QByteArray("abc") << QByteArray("x") << QByteArray("abc") << QByteArray("");
        QTest::newRow("empty separator") << QByteArray("abc") << QByteArray("") << QByteArray("abc") << QByteArray("");
        QTest::newRow("case counts") << QByteArray("aXbxc") << QByteArray("x") << QByteArray("aXb") << QByteArray("c");
        QTest::newRow("high bytes") << QByteArray("\xe9\x80|\xff") << QByteArray("|") << QByteArray("\xe9\x80") << QByteArray("\xff");
    }
    void splitAtText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, separator);
        QFETCH(QByteArray, left);
        QFETCH(QByteArray, right);
        QByteArray l = "stale", r = "stale";
        SplitAtText(text, separator, &l, &r);
        QCOMPARE(l, left);
        QCOMPARE(r, right);
        if (separator.size() == 1) {
            l = r = "stale";
            SplitAtChar(text, separator.at(0), &l, &r);
            QCOMPARE(l, left);
            QCOMPARE(r, right);
        }
        // Callers split a text into itself: "rest := after the separator".
        QByteArray rest = text;
        SplitAtText(rest, separator, &l, &rest);
        QCOMPARE(rest, right);
        QByteArray head = text;
        SplitAtText(head, separator, &head, &r);
        QCOMPARE(head, left);
        QCOMPARE(r, right);
    }

    void countCharInString_data()
    {
        QTest::addColumn<char>("ch");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("quotes") << '"' << QByteArray("\\ include \"a b.fs\" .\" x\"") << 4;
        QTest::newRow("case-sensitive") << 'a' << QByteArray("AaA") << 1;
        QTest::newRow("empty") << 'x' << QByteArray() << 0;
        QTest::newRow("NUL bytes") << '\0' << QByteArray("a\0b\0", 4) << 2;
        QTest::newRow("high byte") << '\xff' << QByteArray("\xff\xfe\xff") << 2;
    }
    void countCharInString()
    {
        QFETCH(char, ch);
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        QCOMPARE(CountCharInString(ch, text), count);
    }

    void splitTextLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("empty") << QByteArray() << Lines{};
        QTest::newRow("no break") << QByteArray("a") << Lines{"a"};
        QTest::newRow("CR LF, final break opens no line") << QByteArray("a\r\nb\r\n") << Lines{"a", "b"};
        QTest::newRow("mixed ends") << QByteArray("a\nb\rc\r\nd") << Lines{"a", "b", "c", "d"};
        QTest::newRow("one empty line") << QByteArray("\r\n") << Lines{""};
        QTest::newRow("CR then CR LF") << QByteArray("a\r\r\n") << Lines{"a", ""};
        QTest::newRow("LF then CR is two breaks") << QByteArray("a\n\rb") << Lines{"a", "", "b"};
        QTest::newRow("empty lines kept") << QByteArray("a\r\n\r\n\r\nb") << Lines{"a", "", "", "b"};
        QTest::newRow("bytes unchanged") << QByteArray("\t x \x80\xff\x1b[0m  \n\x07") << Lines{"\t x \x80\xff\x1b[0m  ", "\x07"};
    }
    void splitTextLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(Lines, lines);
        QCOMPARE(::splitTextLines(text), lines);
    }

    // A file read and written back: the line ends it had are kept when they are all of
    // one kind; a file with none or with mixed ones is written with CR LF.
    void fileLineEnds_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("end"); // LineEnd
        QTest::addColumn<QByteArray>("written");
        const int crlf = int(LineEnd::CrLf), lf = int(LineEnd::Lf), cr = int(LineEnd::Cr);
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << crlf << QByteArray("a\r\nb\r\n");
        QTest::newRow("LF") << QByteArray("a\n\nb\n") << lf << QByteArray("a\n\nb\n");
        QTest::newRow("LF, last line unended") << QByteArray("a\nb") << lf << QByteArray("a\nb\n");
        QTest::newRow("CR") << QByteArray("a\rb\r") << cr << QByteArray("a\rb\r");
        QTest::newRow("CR LF and one LF") << QByteArray("a\r\nb\nc\r\n") << crlf << QByteArray("a\r\nb\r\nc\r\n");
        QTest::newRow("LF and one CR") << QByteArray("a\nb\rc\n") << crlf << QByteArray("a\r\nb\r\nc\r\n");
        QTest::newRow("LF CR is two ends of two kinds") << QByteArray("a\n\rb") << crlf << QByteArray("a\r\n\r\nb\r\n");
        QTest::newRow("CR then CR LF") << QByteArray("a\r\r\n") << crlf << QByteArray("a\r\n\r\n");
        QTest::newRow("no line end") << QByteArray("1 drop") << crlf << QByteArray("1 drop\r\n");
        QTest::newRow("empty") << QByteArray() << crlf << QByteArray();
        QTest::newRow("bytes unchanged") << QByteArray("\x80\xff\t\n\x1b[0m\n") << lf << QByteArray("\x80\xff\t\n\x1b[0m\n");
    }
    void fileLineEnds()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, end);
        QCOMPARE(int(lineEndOf(file)), end);
        QTEST(joinFileLines(::splitTextLines(file), lineEndOf(file)), "written");
    }

    void findInText_data()
    {
        // "Hello World" CR LF "hello again" CR LF "HELLO": the lines start at 0, 13 and 26.
        const QByteArray text("Hello World\r\nhello again\r\nHELLO");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("search");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("hit");
        QTest::newRow("ignore case from the caret") << text << QByteArray("hello") << 1 << 0 << 0 << true << 0;
        QTest::newRow("exact case") << text << QByteArray("hello") << 0 << 0 << 0 << true << 13;
        QTest::newRow("after the selection") << text << QByteArray("hello") << 1 << 0 << 5 << true << 13;
        QTest::newRow("breaks count two") << text << QByteArray("hello") << 1 << 13 << 5 << true << 26;
        QTest::newRow("hit right at the start point") << text << QByteArray("hello") << 1 << 13 << 0 << true << 13;
        QTest::newRow("after the last hit") << text << QByteArray("hello") << 1 << 26 << 5 << false << 0;
        QTest::newRow("wrap") << text << QByteArray("hello") << (1 | 4) << 26 << 5 << true << 0;
        QTest::newRow("from start only") << text << QByteArray("hello") << (1 | 2) << 26 << 5 << true << 0;
        QTest::newRow("from start, exact case") << text << QByteArray("HELLO") << 2 << 13 << 0 << true << 26;
        QTest::newRow("across a line break") << text << QByteArray("d\r\nh") << 0 << 0 << 0 << true << 10;
        QTest::newRow("nowhere, even wrapped") << text << QByteArray("xyz") << (1 | 4) << 0 << 0 << false << 0;
        QTest::newRow("empty search text") << text << QByteArray() << (1 | 4) << 0 << 0 << false << 0;
        QTest::newRow("start past the end, wrap") << text << QByteArray("world") << (1 | 4) << 31 << 5 << true << 6;
        QTest::newRow("only a to z change case") << QByteArray("caf\xe9") << QByteArray("CAF\xc9") << 1 << 0 << 0 << false << 0;
        QTest::newRow("high bytes match themselves") << QByteArray("caf\xe9") << QByteArray("CAF\xe9") << 1 << 0 << 0 << true << 0;
    }
    void findInText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, search);
        QFETCH(int, flags);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(bool, found);
        QFETCH(int, hit);
        const FindResult r = ::findInText(text, search, flags, selStart, selLength);
        QCOMPARE(r.found, found);
        if (found)
            QCOMPARE(r.selStart, hit);
    }
};

QTEST_APPLESS_MAIN(TestTextRules)
#include "tst_textrules.moc"
