// The words list: the tokenizer on captured replies (split into chunks the way the
// receive path hands them over), the list's order, and the text a pick adds.
#include "BoardReplies.h"
#include "tools/WordsList.h"

#include <QtTest>

#include <algorithm>

using Words = QList<QByteArray>;
using Chunks = QList<QByteArray>;

namespace {

// The capture buffer filled chunk by chunk, as the receive path hands them over.
WordsList::Tokens capturedTokens(const Chunks &chunks)
{
    WordsList::Capture capture;
    capture.append("stale");
    capture.clear();
    for (const QByteArray &chunk : chunks)
        capture.append(chunk);
    return capture.tokens();
}

Chunks inPieces(const QByteArray &reply, int size)
{
    Chunks chunks;
    for (qsizetype at = 0; at < reply.size(); at += size)
        chunks << reply.mid(at, size);
    return chunks;
}

// The words of a reply written with single blanks between them.
Words blankSeparated(const QByteArray &list) { return list.split(' '); }

}

class TestWordsList : public QObject {
    Q_OBJECT
private slots:
    void tokenize_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<Words>("words");
        QTest::addColumn<bool>("promptSeen");
        QTest::newRow("chunks end inside dup and inside the prompt; unterminated ok dropped")
            << Chunks{"words du", "p drop --", "> ok"} << Words{"words", "dup", "drop", "-->"} << true;
        QTest::newRow("a line break between two words separates them")
            << Chunks{"dup\r\ndrop "} << Words{"dup", "drop"} << false;
        QTest::newRow("lone CR and lone LF end words too")
            << Chunks{"ab\rcd ef\ngh "} << Words{"ab", "cd", "ef", "gh"} << false;
        QTest::newRow("echo ended by CR LF alone")
            << Chunks{"words\r\nFORTH "} << Words{"words", "FORTH"} << false;
        QTest::newRow("runs of blanks and line breaks give no empty words")
            << Chunks{"   over  \r\n\r\n  swap  "} << Words{"over", "swap"} << false;
        QTest::newRow("last token with nothing after it is dropped")
            << Chunks{"rot nip"} << Words{"rot"} << false;
        QTest::newRow("last token ended by a line break is kept")
            << Chunks{"rot nip\r\n"} << Words{"rot", "nip"} << false;
        QTest::newRow("chunk boundary between CR and LF")
            << Chunks{"rot\r", "\nnip "} << Words{"rot", "nip"} << false;
        QTest::newRow("tabs and control bytes belong to the word")
            << Chunks{"a\tb \x07" "c "} << Words{"a\tb", "\x07" "c"} << false;
        QTest::newRow("bytes above 127 stay as they are")
            << Chunks{"\xe9t\xe9 \xbd "} << Words{"\xe9t\xe9", "\xbd"} << false;
        QTest::newRow("prompt with nothing after it: dropped, capture goes on")
            << Chunks{"x -->"} << Words{"x"} << false;
        QTest::newRow("prompt's blank in the next chunk still counts")
            << Chunks{"x -->", " "} << Words{"x", "-->"} << true;
        QTest::newRow("prompt right after ok and CR LF, as ESP32Forth sends it")
            << Chunks{"7  ok\r\n--> "} << Words{"7", "ok", "-->"} << true;
        QTest::newRow("prompt inside a longer word is no prompt")
            << Chunks{"-->x x--> "} << Words{"-->x", "x-->"} << false;
        QTest::newRow("prompt after the stack")
            << Chunks{"if\r\n ok\r\n134499288 --> "} << Words{"if", "ok", "134499288", "-->"} << true;
        QTest::newRow("text after the prompt is still listed")
            << Chunks{"--> ", "more words "} << Words{"-->", "more", "words"} << true;
        QTest::newRow("nothing captured") << Chunks{} << Words{} << false;
        QTest::newRow("only line breaks") << Chunks{"\r\n", "\n"} << Words{} << false;
        QTest::newRow("same word in both cases, both kept")
            << Chunks{"DUP dup DUP "} << Words{"DUP", "dup", "DUP"} << false;
    }
    void tokenize()
    {
        QFETCH(Chunks, chunks);
        QFETCH(Words, words);
        QFETCH(bool, promptSeen);
        const WordsList::Tokens got = capturedTokens(chunks);
        QCOMPARE(got.words, words);
        QCOMPARE(got.promptSeen, promptSeen);
    }

    // FlashForth's real reply spans lines and has no "-->": every kernel word comes out
    // whole, whatever the chunks, and the capture goes on.
    void flashForthReply_data()
    {
        QTest::addColumn<int>("chunkSize");
        for (int size : {1, 2, 7, 13, 64, 100000})
            QTest::addRow("chunks of %d", size) << size;
    }
    void flashForthReply()
    {
        QFETCH(int, chunkSize);
        const QByteArray reply = flashForthWordsReply();
        const WordsList::Tokens got = capturedTokens(inPieces(reply, chunkSize));

        const qsizetype listStart = reply.indexOf("\r\n") + 2;
        const qsizetype listEnd = reply.indexOf(" \r\nmarker");
        Words expected{"words"};
        expected << blankSeparated(reply.mid(listStart, listEnd - listStart)) << "marker" << "ok<#,ram>";
        QCOMPARE(got.words.size(), 284); // the echo, 282 words, the prompt text
        QCOMPARE(got.words, expected);
        QVERIFY(got.words.contains("abort\""));
        QVERIFY(got.words.contains("\\"));
        QVERIFY(!got.promptSeen);
    }

    // ESP32Forth's reply ends with the prompt: listed, and the capture ends.
    void esp32Reply_data()
    {
        QTest::addColumn<int>("chunkSize");
        for (int size : {1, 3, 16, 100000})
            QTest::addRow("chunks of %d", size) << size;
    }
    void esp32Reply()
    {
        QFETCH(int, chunkSize);
        const WordsList::Tokens got = capturedTokens(inPieces(esp32WordsReply(), chunkSize));
        QVERIFY(got.promptSeen);
        QCOMPARE(got.words.first(), QByteArray("words"));
        QCOMPARE(got.words.at(1), QByteArray("FORTH"));
        QCOMPARE(got.words.last(), QByteArray("-->"));
        QCOMPARE(got.words.at(got.words.size() - 2), QByteArray("ok"));
        QVERIFY(got.words.contains("web-interface"));
        QVERIFY(got.words.contains("default-key?"));
        QCOMPARE(got.words.count("ok"), 2); // the word ok, and the reply's " ok"
        QCOMPARE(got.words.size(), 42);
    }

    // Mecrisp-Stellaris's entries: the names after "Name: ", the listing's end at its " ok.".
    void namedEntries_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<Words>("words");
        QTest::addColumn<bool>("promptSeen");
        const Words recorded{"x", "sq", "2dup", "2drop", ".\"", "Name:"};
        for (int size : {1, 5, 71, 100000})
            QTest::addRow("recorded reply in chunks of %d", size) << inPieces(mecrispWordsReply(), size) << recorded << true;
        QTest::newRow("first entry on the echo's line")
            << Chunks{"words Address: 00115800 Link: 001157D8 Flags: 00008000 Code: 00115808 Name: x\n ok.\n"} << Words{"x"} << true;
        QTest::newRow("ok after the last name, on its line")
            << Chunks{"words \nAddress: 1 Link: 2 Flags: 0 Code: 3 Name: sq\nAddress: 4 Link: 5 Flags: 0 Code: 6 Name: 2dup  ok.\n"}
            << Words{"sq", "2dup"} << true;
        QTest::newRow("listing not yet over") << Chunks{"words \nAddress: 1 Link: 2 Flags: 0 Code: 3 Name: sq\n"} << Words{"sq"} << false;
        QTest::newRow("last line cut off: dropped") << Chunks{"words \nAddress: 1 Link: 2 Flags: 0 Code: 3 Name: 2du"} << Words{} << false;
        QTest::newRow("CR LF line ends") << Chunks{"Address: 1 Link: 2 Flags: 0 Code: 3 Name: sq\r\n ok.\r\n"} << Words{"sq"} << true;
        QTest::newRow("nothing after the ok is looked at")
            << Chunks{"Name: a\n ok.\n", "Name: b\n"} << Words{"a"} << true;
        QTest::newRow("an output line holding ok. is no end") << Chunks{"look.\nName: a\n"} << Words{"a"} << false;
        QTest::newRow("empty name left out") << Chunks{"Address: 1 Name: \n"} << Words{} << false;
        QTest::newRow("a complaint line is skipped") << Chunks{"words zork not found.\n"} << Words{} << false;
        QTest::newRow("nothing captured") << Chunks{} << Words{} << false;
    }
    void namedEntries()
    {
        QFETCH(Chunks, chunks);
        QFETCH(Words, words);
        QFETCH(bool, promptSeen);
        WordsList::Capture capture;
        for (const QByteArray &chunk : chunks)
            capture.append(chunk);
        const WordsList::Tokens got = capture.namedEntries();
        QCOMPARE(got.words, words);
        QCOMPARE(got.promptSeen, promptSeen);
    }

    void insertSorted_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<Words>("listed");
        QTest::addColumn<Words>("added");
        QTest::addColumn<Words>("expected");
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("case is no matter")
            << en << Words{} << Words{"swap", "Drop", "over", "DUP"} << Words{"Drop", "DUP", "over", "swap"};
        QTest::newRow("both cases kept, next to each other, first arrival first")
            << en << Words{} << Words{"dup", "drop", "DUP", "dup"} << Words{"drop", "dup", "DUP", "dup"};
        QTest::newRow("added to a listed list after the equal words already there")
            << en << Words{"dup", "over"} << Words{"DUP", "drop", "dup"} << Words{"drop", "dup", "DUP", "dup", "over"};
        QTest::newRow("a listing added twice: every word twice")
            << en << Words{"a", "b"} << Words{"b", "a"} << Words{"a", "a", "b", "b"};
        QTest::newRow("symbols and digits before letters")
            << en << Words{} << Words{"swap", "1+", "!", "abs"} << Words{"!", "1+", "abs", "swap"};
        // The locale decides where letters with marks go: next to a in German, after z in Swedish.
        QTest::newRow("German")
            << QLocale(QLocale::German, QLocale::Germany) << Words{} << Words{"zebra", "\xe4rger", "Apfel", "arg"}
            << Words{"Apfel", "arg", "\xe4rger", "zebra"};
        QTest::newRow("Swedish")
            << QLocale(QLocale::Swedish, QLocale::Sweden) << Words{} << Words{"zebra", "\xe4rger", "Apfel", "arg"}
            << Words{"Apfel", "arg", "zebra", "\xe4rger"};
        QTest::newRow("nothing added") << en << Words{"x"} << Words{} << Words{"x"};
    }
    void insertSorted()
    {
        QFETCH(QLocale, locale);
        QFETCH(Words, listed);
        QFETCH(Words, added);
        QFETCH(Words, expected);
        WordsList::insertSorted(&listed, added, WordsList::Order(locale));
        QCOMPARE(listed, expected);
    }

    // The whole real list sorts into an order the comparison agrees with, nothing lost.
    void sortsRealList()
    {
        const WordsList::Order order(QLocale(QLocale::English, QLocale::UnitedStates));
        const Words tokens = WordsList::tokenize(flashForthWordsReply()).words;
        Words listed;
        WordsList::insertSorted(&listed, tokens, order);
        QCOMPARE(listed.size(), tokens.size());
        for (int i = 1; i < listed.size(); ++i)
            QVERIFY2(!order.lessThan(listed.at(i), listed.at(i - 1)), listed.at(i - 1) + " before " + listed.at(i));
        Words a = listed, b = tokens;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        QCOMPARE(a, b);
        // The kernel lists words twice: both copies stay, next to each other.
        QCOMPARE(listed.count("words"), 2);
        QCOMPARE(listed.indexOf("words") + 1, listed.lastIndexOf("words"));
    }

    void pickText_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<QByteArray>("added");
        QTest::newRow("empty command line") << QByteArray() << QByteArray("dup") << QByteArray("dup ");
        QTest::newRow("after a word: a blank between") << QByteArray("see") << QByteArray("dup") << QByteArray(" dup ");
        QTest::newRow("after a blank") << QByteArray("see ") << QByteArray("dup") << QByteArray("dup ");
        QTest::newRow("after a tab") << QByteArray("see\t") << QByteArray("dup") << QByteArray("dup ");
        QTest::newRow("pane ending in a line break") << QByteArray("ok<#,ram> \r\n") << QByteArray("over") << QByteArray("over ");
        QTest::newRow("pane ending in the prompt's blank") << QByteArray("--> ") << QByteArray("over") << QByteArray("over ");
        QTest::newRow("word with symbols kept as it is") << QByteArray() << QByteArray("abort\"") << QByteArray("abort\" ");
        QTest::newRow("no selection adds nothing") << QByteArray("see") << QByteArray() << QByteArray();
    }
    void pickText()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, word);
        QFETCH(QByteArray, added);
        QCOMPARE(WordsList::pickText(before, word), added);
    }
    void twoPicksAfterSee()
    {
        QByteArray line = "see";
        line += WordsList::pickText(line, "dup");
        QCOMPARE(line, QByteArray("see dup "));
        line += WordsList::pickText(line, "drop");
        QCOMPARE(line, QByteArray("see dup drop "));
    }
};

QTEST_GUILESS_MAIN(TestWordsList)
#include "tst_wordslist.moc"
