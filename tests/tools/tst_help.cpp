// The help window's rules (double click, search guard) and the built-in help text:
// it loads from the resource, holds the fixed lines in their order, covers the
// kernel's words, and every address in it opens with a double click.
#include "BoardReplies.h"
#include "common/TextRules.h"
#include "tools/HelpRules.h"
#include "tools/HelpText.h"

#include <QRegularExpression>
#include <QtTest>

using Lines = QList<QByteArray>;

namespace {

Lines helpLines() { return splitTextLines(HelpText::builtIn()); }

// The glossary's entry lines: the word, blanks up to column 16 (one blank after a
// longer word), then the stack effect.
bool isEntry(const QByteArray &line, QByteArray *word = nullptr)
{
    static const QRegularExpression entry(QStringLiteral("^(\\S+)( +)(\\(|R:)"));
    const QRegularExpressionMatch m = entry.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return false;
    const qsizetype wordLength = m.capturedLength(1), blanks = m.capturedLength(2);
    if (wordLength + blanks != 16 && !(wordLength >= 16 && blanks == 1))
        return false;
    if (word)
        *word = m.captured(1).toLatin1();
    return true;
}

int findLine(const Lines &lines, const char *pattern)
{
    const QRegularExpression re(QString::fromLatin1(pattern));
    for (int i = 0; i < lines.size(); ++i)
        if (re.match(QString::fromLatin1(lines.at(i))).hasMatch())
            return i;
    return -1;
}

}

class TestHelp : public QObject {
    Q_OBJECT
private slots:
    void linkToOpen_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("selection");
        QTest::addColumn<QByteArray>("opened");
        const QByteArray hyphenated = "https://hackaday.io/page/9468-scamp-a-forth-based-embedded-computer";
        QTest::newRow("address with a hyphen: the whole line, whatever was selected")
            << hyphenated << QByteArray("scamp") << hyphenated;
        QTest::newRow("hyphen and www.") << QByteArray("see www.a-b.com") << QByteArray("see") << QByteArray("see www.a-b.com");
        QTest::newRow("hyphen and WWW.") << QByteArray("WWW.A-B.COM") << QByteArray("B.COM") << QByteArray("WWW.A-B.COM");
        QTest::newRow("hyphenated line kept untrimmed") << QByteArray("  www.a-b.com  ") << QByteArray() << QByteArray("  www.a-b.com  ");
        QTest::newRow("hyphen but no address: a glossary line")
            << QByteArray("dup             ( x -- x x )") << QByteArray("dup") << QByteArray();
        QTest::newRow("line of dashes") << QByteArray(83, '-') << QByteArray(83, '-') << QByteArray();
        QTest::newRow("no hyphen: the selected address")
            << QByteArray("see https://flashforth.com/ now") << QByteArray("https://flashforth.com/") << QByteArray("https://flashforth.com/");
        QTest::newRow("no hyphen, selection without address")
            << QByteArray("see https://flashforth.com/ now") << QByteArray("see") << QByteArray();
        QTest::newRow("www. in the selection") << QByteArray("www.forth.org") << QByteArray("www.forth.org") << QByteArray("www.forth.org");
        QTest::newRow("tests are case-sensitive") << QByteArray("Www.forth.org") << QByteArray("Www.forth.org") << QByteArray();
        QTest::newRow("any scheme with ://") << QByteArray("ftp://x") << QByteArray("ftp://x") << QByteArray("ftp://x");
        QTest::newRow("glossary word") << QByteArray("    Copies the top item.") << QByteArray("Copies") << QByteArray();
        QTest::newRow("empty line") << QByteArray() << QByteArray() << QByteArray();
    }
    void linkToOpen()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, selection);
        QFETCH(QByteArray, opened);
        QCOMPARE(HelpRules::linkToOpen(line, selection), opened);
    }

    void doubleClickWord_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QByteArray>("word");
        const QByteArray l = "see https://flashforth.com/ now";
        QTest::newRow("inside an address: all of it") << l << 14 << QByteArray("https://flashforth.com/");
        QTest::newRow("on its first character") << l << 4 << QByteArray("https://flashforth.com/");
        QTest::newRow("just after its last character") << l << 27 << QByteArray("https://flashforth.com/");
        QTest::newRow("first word") << l << 0 << QByteArray("see");
        QTest::newRow("end of the line") << l << int(l.size()) << QByteArray("now");
        QTest::newRow("between two blanks: nothing") << QByteArray("a  b") << 2 << QByteArray();
        QTest::newRow("tab separates") << QByteArray("x\thttp://y\tz") << 5 << QByteArray("http://y");
        QTest::newRow("empty line") << QByteArray() << 0 << QByteArray();
        QTest::newRow("column out of range") << QByteArray("abc") << 9 << QByteArray();
        QTest::newRow("negative column") << QByteArray("abc") << -1 << QByteArray();
    }
    void doubleClickWord()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, column);
        QFETCH(QByteArray, word);
        QCOMPARE(HelpRules::doubleClickWord(line, column), word);
    }

    void searchRuns_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("search");
        QTest::addColumn<bool>("runs");
        QTest::newRow("20 characters: too short") << 20 << QByteArray("dup") << false;
        QTest::newRow("21 characters") << 21 << QByteArray("dup") << true;
        QTest::newRow("empty search text") << 5000 << QByteArray() << false;
        QTest::newRow("empty help text") << 0 << QByteArray("x") << false;
    }
    void searchRuns()
    {
        QFETCH(int, count);
        QFETCH(QByteArray, search);
        QFETCH(bool, runs);
        QCOMPARE(HelpRules::searchRuns(count, search), runs);
    }

    void myHelpPath() { QCOMPARE(HelpRules::myHelpPath("/d"), QStringLiteral("/d/MyHelp.txt")); }

    void resourceBytes()
    {
        const QByteArray text = HelpText::builtIn();
        QVERIFY(!text.isEmpty());
        QCOMPARE(HelpText::builtIn(), text); // a second call reads the same
        // CR LF line ends only, printable ASCII otherwise.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const uchar c = uchar(text.at(i));
            if (c == '\r') {
                QVERIFY2(i + 1 < text.size() && text.at(i + 1) == '\n', "lone CR");
            } else if (c == '\n') {
                QVERIFY2(i > 0 && text.at(i - 1) == '\r', "lone LF");
            } else {
                QVERIFY2(c >= 0x20 && c < 0x7f, qPrintable(QStringLiteral("byte %1 at %2").arg(c).arg(i)));
            }
        }
        const int lines = int(helpLines().size());
        QVERIFY2(lines >= 1150 && lines <= 1350, qPrintable(QString::number(lines)));
    }

    void fixedHeader()
    {
        const Lines lines = helpLines();
        QCOMPARE(lines.at(0), QByteArray("OBS: A double click on one of these WEB addresses"));
        QCOMPARE(lines.at(1), QByteArray("will open that page in your browser."));
        QCOMPARE(lines.at(2), QByteArray(83, '-'));
        int at = 3;
        const QList<QPair<QByteArray, int>> groups{{"Korvex related:", 2}, {"FlashForth related:", 5}, {"SCAMP2 related:", 5}};
        for (const auto &group : groups) {
            QCOMPARE(lines.at(at++), group.first);
            for (int i = 0; i < group.second; ++i, ++at)
                QVERIFY2(lines.at(at).startsWith("https://") && !lines.at(at).contains(' '), lines.at(at).constData());
            QCOMPARE(lines.at(at++), QByteArray());
        }
        QCOMPARE(at, 21);
    }

    // The built-in text tells nothing that holds only on another system.
    void namesNothingOfAnotherSystem_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("anyCase");
        QTest::newRow("a program file") << QByteArray(".exe") << true;
        QTest::newRow("the program's DIR") << QByteArray(" DIR ") << false;
        QTest::newRow("a drive") << QByteArray("drive path") << true;
        QTest::newRow("a drive letter") << QByteArray("C:\\") << true;
        QTest::newRow("Notepad") << QByteArray("notepad") << true;
        QTest::newRow("a COM port") << QByteArray("COM3") << true;
        QTest::newRow("the registry") << QByteArray("HKEY_") << true;
    }
    void namesNothingOfAnotherSystem()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, anyCase);
        const QByteArray help = HelpText::builtIn();
        const qsizetype at = anyCase ? help.toLower().indexOf(text.toLower()) : help.indexOf(text);
        if (at < 0) return;
        const qsizetype from = help.lastIndexOf('\n', at) + 1;
        QFAIL(help.mid(from, help.indexOf('\r', at) - from).constData()); // the line that names it
    }

    void directivesBlock()
    {
        const Lines expected{
            "OBS: Korvex currently accepts these directives in a Sourcefile:",
            QByteArray(103, '-'),
            "\\ include \"any filename and possibly folder path here\"",
            "\\ eof",
            "",
            "eof and include can have any case but must be at 1 space after the \\",
            "",
            "OBS: You can use include files nested/recursively!",
            "",
            "Include and eof directieves can use an alternative syntax in order",
            "to be compatible with other shells:",
            "",
            "#include filename",
            "#include <filename>",
            "#include \"filename\"",
            "#eof",
            "",
            "If you will log your own messages in the Log window during ",
            "an include/upload session, you can use this special comment line:",
            "\\ log ............................................................   e.g.:",
            "\\ log Hello this is my own comment into the log window!",
            "\\ LOG will work too",
            "",
            "All directives are case IN-sensitive.  Also the ones with the # prefix.",
            "They work alike for every processor type: Arduino FlashForth, SCAMP2 FORTH, ESP32 FORTH and Mecrisp-Stellaris.",
            "",
        };
        const Lines lines = helpLines();
        QCOMPARE(lines.mid(21, 26), expected);
        QCOMPARE(lines.at(47), QByteArray(81, '*'));
        QCOMPARE(lines.at(48), QByteArray());
    }

    void sectionsInOrder()
    {
        const Lines lines = helpLines();
        const int assembler = int(lines.indexOf("PIC24-30-33 assembler (partial)"));
        const int scamp = int(lines.indexOf("All words below this line are special for the SCAMP2 MCU:"));
        QVERIFY(assembler > 47);
        QVERIFY(scamp > assembler);
        // Standard words before the assembler, assembler words in their section, board words last.
        const int dup = findLine(lines, "^dup +\\(");
        QVERIFY(dup > 47 && dup < assembler);
        const int bset = findLine(lines, "^bset, +\\(");
        QVERIFY(bset > assembler && bset < scamp);
        QVERIFY(findLine(lines, "^ledon +\\(") > scamp);
    }

    // Every entry line is followed by at least one indented line of description.
    void glossaryLayout()
    {
        const Lines lines = helpLines();
        int entries = 0;
        for (int i = 48; i < lines.size(); ++i) {
            if (!isEntry(lines.at(i)))
                continue;
            ++entries;
            QVERIFY2(i + 1 < lines.size() && lines.at(i + 1).startsWith("    ") && lines.at(i + 1).trimmed().size() > 0,
                     lines.at(i).constData());
        }
        QVERIFY(entries > 300);
    }

    // Each word a real FlashForth board lists has its entry, but for the few whose
    // behaviour is not documented well enough to describe.
    void coversTheKernelWords()
    {
        QSet<QByteArray> described;
        for (const QByteArray &line : helpLines()) {
            QByteArray word;
            if (isEntry(line, &word))
                described.insert(word);
        }
        const QByteArray reply = flashForthWordsReply();
        const qsizetype start = reply.indexOf("\r\n") + 2;
        QList<QByteArray> kernel = reply.mid(start, reply.indexOf(" \r\nmarker") - start).split(' ');
        kernel << "marker";
        const QSet<QByteArray> leftOut{"unused", "lit", "hb", "n=", "wd-", "wd+"};
        QStringList missing;
        for (const QByteArray &w : kernel)
            if (!described.contains(w) && !leftOut.contains(w))
                missing << QString::fromLatin1(w);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(' ')));
        for (const QByteArray &w : leftOut)
            QVERIFY2(kernel.contains(w), w.constData()); // the list is up to date with the board
    }

    // A double click in the middle of an address line opens exactly that address.
    void addressesOpenByDoubleClick()
    {
        int addresses = 0;
        for (const QByteArray &line : helpLines()) {
            if (!line.contains("://") && !line.contains("www."))
                continue;
            ++addresses;
            const QByteArray selection = HelpRules::doubleClickWord(line, int(line.size() / 2));
            QCOMPARE(HelpRules::linkToOpen(line, selection), line);
        }
        QCOMPARE(addresses, 12);
    }

    void glossaryLinesOpenNothing()
    {
        const Lines lines = helpLines();
        for (int i = 48; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            for (int column : {0, int(line.size() / 2), int(line.size())})
                QCOMPARE(HelpRules::linkToOpen(line, HelpRules::doubleClickWord(line, column)), QByteArray());
        }
    }

    // Search with the ignore-case flag finds a word typed in capitals where the
    // glossary writes it in lower case.
    void searchFindsGlossaryWordInCapitals()
    {
        const QByteArray text = HelpText::builtIn();
        const FindResult hit = findInText(text, "MARKER ", FindIgnoreCase, 0, 0);
        QVERIFY(hit.found);
        QCOMPARE(text.mid(hit.selStart, 7), QByteArray("marker "));
        const FindResult next = findInText(text, "MARKER ", FindIgnoreCase, hit.selStart, 7);
        QVERIFY(next.found);
        QVERIFY(next.selStart > hit.selStart);
    }
};

QTEST_GUILESS_MAIN(TestHelp)
#include "tst_help.moc"
