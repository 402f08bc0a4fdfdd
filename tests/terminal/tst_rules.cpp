// The toolkit-free rules of the terminal core: settings values, the INI file, the
// escape filter, line breaks in the pane, the command history.
#include "platform/PrivateProfile.h"
#include "terminal/CommandHistory.h"
#include "session/EscapeFilter.h"
#include "session/PaneText.h"
#include "platform/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestRules : public QObject {
    Q_OBJECT
private slots:
    void promptCutFromPaneLine_data();
    void promptCutFromPaneLine();
    void pastedLines_data();
    void pastedLines();
    void iniInteger_data();
    void iniInteger();
    void userKeyInteger_data();
    void userKeyInteger();
    void profileFile();
    void profileWriteFails();
    void escapeFilter_data();
    void escapeFilter();
    void escapeFilterBatches();
    void escapeFilterBound();
    void lineBreaks_data();
    void lineBreaks();
    void compileComplaint_data();
    void compileComplaint();
    void historyRecall_data();
    void historyRecall();
    void boardComplaintTexts_data();
    void boardComplaintTexts();
    void history();
};

void TestRules::iniInteger_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    const int def = -77;
    QTest::newRow("decimal") << QByteArray("65535") << 65535;
    QTest::newRow("leading blanks and sign") << QByteArray("   -12") << -12;
    QTest::newRow("plus sign") << QByteArray("+7") << 7;
    QTest::newRow("0x hexadecimal") << QByteArray("0xFF") << 255;
    QTest::newRow("0X hexadecimal") << QByteArray("0X1f") << 31;
    QTest::newRow("0x alone is two characters, not hex") << QByteArray("0x") << def;
    QTest::newRow("dollar hexadecimal") << QByteArray("$10") << 16;
    QTest::newRow("system colour as hex wraps negative") << QByteArray("$FF000008") << -16777208;
    QTest::newRow("system colour as decimal") << QByteArray("-16777208") << -16777208;
    QTest::newRow("no integer") << QByteArray("abc") << def;
    QTest::newRow("trailing garbage") << QByteArray("12a") << def;
    QTest::newRow("empty") << QByteArray("") << def;
    QTest::newRow("decimal overflow") << QByteArray("2147483648") << def;
    QTest::newRow("smallest int") << QByteArray("-2147483648") << int(-2147483647 - 1);
}

void TestRules::iniInteger()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QCOMPARE(Settings::iniInteger(text, -77), expected);
}

void TestRules::userKeyInteger_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("asInteger");
    QTest::addColumn<bool>("asBoolDefaultTrue");
    QTest::newRow("missing gives default") << QByteArray() << false << 300 << true;
    QTest::newRow("zero is false") << QByteArray("0") << true << 0 << false;
    QTest::newRow("two is true") << QByteArray("2") << true << 2 << true;
    QTest::newRow("yes is no integer") << QByteArray("yes") << true << 300 << true;
    QTest::newRow("0x is not read as hex here") << QByteArray("0x10") << true << 300 << true;
}

void TestRules::userKeyInteger()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, present);
    QFETCH(int, asInteger);
    QFETCH(bool, asBoolDefaultTrue);
    QFile::remove(Settings::userKeysFileName());
    Settings::UserKeys keys;
    if (present) keys.writeString("Window", "Top", stored);
    QCOMPARE(keys.readInteger("window", "top", 300), asInteger);
    QCOMPARE(keys.readBool("WINDOW", "TOP", true), asBoolDefaultTrue);
}

void TestRules::profileFile()
{
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("x.ini"));
    // Raw values: commas, backslashes and quotes stay as written.
    QVERIFY(PrivateProfile::writeString(f, "Source", "Filename", "C:\\forth\\a,b \"c\".fs"));
    QVERIFY(PrivateProfile::writeString(f, "Window", "Top", "10"));
    QVERIFY(PrivateProfile::writeString(f, "source", "TOP", "5")); // same section, any case
    QVERIFY(PrivateProfile::writeString(f, "Window", "top", "11")); // replaces, not adds
    QCOMPARE(PrivateProfile::readString(f, "SOURCE", "filename", "-"), QByteArray("C:\\forth\\a,b \"c\".fs"));
    QCOMPARE(PrivateProfile::readString(f, "Window", "Top", "-"), QByteArray("11"));
    QCOMPARE(PrivateProfile::readString(f, "Source", "Top", "-"), QByteArray("5"));
    QCOMPARE(PrivateProfile::readString(f, "Window", "Left", "dflt"), QByteArray("dflt"));
    QFile raw(f);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray all = raw.readAll();
    QCOMPARE(all.count("[Window]"), 1);
    QCOMPARE(all.count("Top=") + all.count("top="), 1);
    QVERIFY(!all.contains("[General]"));
    raw.close();
    // Values are read into a 2048-character buffer.
    QVERIFY(PrivateProfile::writeString(f, "Long", "Value", QByteArray(5000, 'x')));
    QCOMPARE(PrivateProfile::readString(f, "Long", "Value", "").size(), 2047);
}

void TestRules::profileWriteFails()
{
    // A folder where the file should be: the write cannot happen and says so.
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("blocked.ini"));
    QVERIFY(QDir().mkdir(f));
    QString why;
    QVERIFY(!PrivateProfile::writeString(f, "A", "B", "1", &why));
    QVERIFY(!why.isEmpty());
}

void TestRules::escapeFilter_data()
{
    QTest::addColumn<QByteArray>("batch");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QByteArray>("pending");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<bool>("cleared");
    const QByteArray E(1, '\x1b');
    QTest::newRow("colour pair") << "abc" + E + "[31mred" + E + "[0m" << QByteArray("abcred") << QByteArray() << 0 << false;
    QTest::newRow("cut at the end") << "hello" + E + "[" << QByteArray("hello") << QByteArray("[") << 0 << false;
    QTest::newRow("unknown complete sequence goes at once") << "a" + E + "[Kb" << QByteArray("ab") << QByteArray() << 0 << false;
    QTest::newRow("second underline falls to rule 9") << "x" + E + "[4mA" + E + "[4mB" << QByteArray("xA") << QByteArray() << 0 << false;
    QTest::newRow("clear screen") << "ab" + E + "[2Jcd" << QByteArray("abcd") << QByteArray() << 0 << true;
    QTest::newRow("bells") << QByteArray("a\x07" "b\x07") << QByteArray("ab") << QByteArray() << 2 << false;
    QTest::newRow("cursor position") << "x" + E + "[10;5Hy" << QByteArray("xy") << QByteArray() << 0 << false;
    QTest::newRow("home and cursor hide") << E + "[H" + E + "[?25lz" + E + "[?25h" << QByteArray("z") << QByteArray() << 0 << false;
    QTest::newRow("attributes") << E + "[1m" + E + "[7m" + E + "[5mq" << QByteArray("q") << QByteArray() << 0 << false;
    QTest::newRow("lone ESC reaches the pane") << "a" + E + "b" << "a" + E + "b" << QByteArray() << 0 << false;
    QTest::newRow("ESC as last byte stays") << "a" + E << "a" + E << QByteArray() << 0 << false;
    QTest::newRow("cursor marks spread: cut to end") << "p;H" + E + "[12" << QByteArray("p;H") << QByteArray() << 0 << false;
}

void TestRules::escapeFilter()
{
    QFETCH(QByteArray, batch);
    EscapeFilter f;
    const EscapeFilter::Result r = f.run(batch);
    QTEST(r.text, "shown");
    QTEST(f.pending(), "pending");
    QTEST(r.beeps, "beeps");
    QTEST(r.clearPane, "cleared");
    QCOMPARE(r.holding, !f.pending().isEmpty());
}

void TestRules::escapeFilterBatches()
{
    const QByteArray E(1, '\x1b');
    EscapeFilter f;
    QCOMPARE(f.run("hello" + E + "[").text, QByteArray("hello"));
    EscapeFilter::Result r = f.run("31mworld");
    QCOMPARE(r.text, QByteArray("world"));
    QVERIFY(!r.holding);
    // Rule 8 takes ESC[3 with whatever follows, even nothing.
    QCOMPARE(f.run("hello" + E + "[3").text, QByteArray("hello"));
    QCOMPARE(f.run("1mworld").text, QByteArray("1mworld"));
}

void TestRules::escapeFilterBound()
{
    // A sequence that never ends must not hold back the rest of the session.
    const QByteArray E(1, '\x1b');
    EscapeFilter f;
    QByteArray shown = f.run("a" + E + "[1;").text;
    QByteArray parameters(100, '2');
    for (int i = 0; i < 3; ++i) shown += f.run(parameters).text;
    QVERIFY(f.pending().isEmpty());
    QCOMPARE(shown, "a" + E + "[1;" + parameters + parameters + parameters);
    // After the release, filtering works as before.
    QCOMPARE(f.run("c" + E + "[31md").text, QByteArray("cd"));
}

void TestRules::lineBreaks_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QByteArray("a\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QByteArray("a\nb\n");
    QTest::newRow("lone LF") << QByteArray("\na\n") << QByteArray("\na\n");
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\n\nb");
    QTest::newRow("reply line") << QByteArray("1 2 + . 3  ok<#,ram> \r\n") << QByteArray("1 2 + . 3  ok<#,ram> \n");
    QTest::newRow("other bytes unchanged") << QByteArray("\x1b\x07\x08\xff") << QByteArray("\x1b\x07\x08\xff");
}

void TestRules::lineBreaks()
{
    QFETCH(QByteArray, in);
    QTEST(PaneText::normaliseLineBreaks(in), "out");
}

void TestRules::compileComplaint_data()
{
    QTest::addColumn<QByteArray>("lastLine");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<bool>("nakMarksErrors");
    QTest::addColumn<bool>("complaint");
    QTest::addColumn<QByteArray>("shown"); // the appended text as the pane shows it
    QTest::newRow("already defined") << QByteArray(": foo ;  ALREADY DEFINED") << QByteArray(": foo ;  ALREADY DEFINED\r\n") << true << true
                                     << QByteArray(": foo ;  ALREADY DEFINED\r\n");
    QTest::newRow("compile only, NAK not counted")
        << QByteArray("if  COMPILE ONLY") << QByteArray("if  COMPILE ONLY\x15\r\n") << false << true << QByteArray("if  COMPILE ONLY\x15\r\n");
    QTest::newRow("ESP32 error in an earlier line") << QByteArray(" ok") << QByteArray("ERROR: x NOT FOUND!\r\n ok") << false << true
                                                    << QByteArray("ERROR: x NOT FOUND!\r\n ok");
    QTest::newRow("FlashForth unknown word: NAK") << QByteArray("xyzzy xyzzy ?") << QByteArray("xyzzy xyzzy ?\x15\r\n") << true << true
                                                  << QByteArray("xyzzy xyzzy ?\r\n");
    QTest::newRow("NAK alone in the batch") << QByteArray("modd ?") << QByteArray("\x15") << true << true << QByteArray();
    QTest::newRow("NAK where it means nothing") << QByteArray("xyzzy xyzzy ?") << QByteArray("xyzzy xyzzy ?\x15\r\n") << false
                                                << false << QByteArray("xyzzy xyzzy ?\x15\r\n");
    QTest::newRow("a good line") << QByteArray("1 2 + . 3  ok<#,ram> ") << QByteArray("1 2 + . 3  ok<#,ram> \r\n") << true << false
                                 << QByteArray("1 2 + . 3  ok<#,ram> \r\n");
    QTest::newRow("case matters") << QByteArray(" already defined") << QByteArray("error: ") << true << false << QByteArray("error: ");
}

void TestRules::compileComplaint()
{
    QFETCH(QByteArray, lastLine);
    QFETCH(QByteArray, appended);
    QFETCH(bool, nakMarksErrors);
    QTEST(PaneText::isCompileComplaint(lastLine, appended, nakMarksErrors), "complaint");
    QTEST(nakMarksErrors ? PaneText::withoutNak(appended) : appended, "shown");
}

// Up and Down after lines were sent, or after a history file was read at start: the
// first Up shows the newest line, as in a shell.
void TestRules::historyRecall_data()
{
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<bool>("fromFile"); // the lines come from the history file instead
    QTest::addColumn<QByteArray>("keys"); // U for Up, D for Down
    QTest::addColumn<QList<QByteArray>>("shown");
    const QList<QByteArray> abc{"a", "b", "c"};
    QTest::newRow("Up after a send shows the line just sent")
        << QList<QByteArray>{"1 2 + .", ": sq dup * ; 9 sq ."} << false << QByteArray("U")
        << QList<QByteArray>{": sq dup * ; 9 sq ."};
    QTest::newRow("only one line sent") << QList<QByteArray>{"words"} << false << QByteArray("UU")
                                        << QList<QByteArray>{"words", "words"};
    QTest::newRow("a walk through a, b, c") << abc << false << QByteArray("UUUUDDDU")
                                            << QList<QByteArray>{"c", "b", "a", "a", "b", "c", "", "c"};
    QTest::newRow("Down right after a send blanks") << abc << false << QByteArray("DU")
                                                    << QList<QByteArray>{"", "c"};
    QTest::newRow("read from the file at start") << abc << true << QByteArray("UU")
                                                 << QList<QByteArray>{"c", "b"};
}

void TestRules::historyRecall()
{
    QFETCH(QList<QByteArray>, sent);
    QFETCH(bool, fromFile);
    QFETCH(QByteArray, keys);
    QFETCH(QList<QByteArray>, shown);
    CommandHistory h;
    if (fromFile) {
        h.restore(sent.join('\n') + '\n');
    } else {
        for (const QByteArray &l : sent) h.add(l);
    }
    QList<QByteArray> seen;
    for (char k : keys) {
        QByteArray text = "typed";
        QVERIFY(k == 'U' ? h.up(&text) : h.down(&text));
        seen << text;
    }
    QCOMPARE(seen, shown);
    // A line sent after walking back: the next Up shows that line, not the walk's place.
    QByteArray text;
    h.add("again");
    QVERIFY(h.up(&text));
    QCOMPARE(text, QByteArray("again"));
}

// A board type's own complaint texts, handed in: Mecrisp-Stellaris's recorded replies, as the
// receive path hands them over (what came just before, then the new bytes).
void TestRules::boardComplaintTexts_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<bool>("complaint");
    const QList<QByteArray> mec{" not found.", "Stack underflow"};
    QTest::newRow("unknown word") << QByteArray() << QByteArray("zork zork not found.\n") << mec << true;
    QTest::newRow("unknown word in a definition") << QByteArray(": bad") << QByteArray(" zork ; zork not found.\n") << mec << true;
    QTest::newRow("stack underflow") << QByteArray() << QByteArray("drop drop Stack underflow\n") << mec << true;
    QTest::newRow("cut in two: counted at its line end") << QByteArray("zork zork not fo") << QByteArray("und.\n") << mec << true;
    QTest::newRow("cut in two: not yet") << QByteArray("zork zork") << QByteArray(" not found.") << mec << false;
    QTest::newRow("the line before: counted already")
        << QByteArray("p not found.\n") << QByteArray("5 drop  ok.\n") << mec << false;
    QTest::newRow("complaint in an earlier line of the text") << QByteArray() << QByteArray("zork not found.\n1 .  ok.\n") << mec << true;
    QTest::newRow("CR LF through a link") << QByteArray() << QByteArray("drop Stack underflow\r\n") << mec << true;
    QTest::newRow("redefinition is a warning") << QByteArray() << QByteArray(": sq dup * ; Redefine sq.  ok.\n") << mec << false;
    QTest::newRow("good line") << QByteArray() << QByteArray("9 sq . 81  ok.\n") << mec << false;
    QTest::newRow("the echo of a source line holding the text, then ok")
        << QByteArray(": chk .\" Stack underflow\" ; ") << QByteArray(" ok.\n") << mec << false;
    QTest::newRow("comment's echo, then ok") << QByteArray() << QByteArray("\\ zork not found.  ok.\n") << mec << false;
    QTest::newRow("texts of another board type") << QByteArray() << QByteArray("zork zork not found.\n") << QList<QByteArray>{} << false;
    QTest::newRow("an empty text matches nothing") << QByteArray() << QByteArray(" ok.\n") << QList<QByteArray>{""} << false;
}

void TestRules::boardComplaintTexts()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, texts);
    QTEST(PaneText::endsLineWithComplaint(before, text, texts), "complaint");
}

void TestRules::history()
{
    CommandHistory h;
    QByteArray t = "keep";
    QVERIFY(!h.up(&t)); // empty: Up changes nothing
    QCOMPARE(t, QByteArray("keep"));
    QVERIFY(h.down(&t)); // Down blanks the line and sets the flag
    QCOMPARE(t, QByteArray());
    QCOMPARE(h.pastNewest(), 1);
    t = "keep";
    QVERIFY(!h.up(&t)); // no entry at the cursor: flag and text stay
    QCOMPARE(h.pastNewest(), 1);

    // 51 lines: the oldest is gone.
    CommandHistory big;
    for (int i = 0; i < 51; ++i) big.add(QByteArray::number(i));
    QCOMPARE(big.entries().size(), 50);
    QCOMPARE(big.entries().first(), QByteArray("1"));
    QCOMPARE(big.cursor(), 49);

    // The history file: empty entries kept, CR LF read as LF, only the newest 50 taken.
    CommandHistory file;
    file.restore("a\r\n\nb\n");
    QCOMPARE(file.entries(), (QList<QByteArray>{"a", "", "b"}));
    QCOMPARE(file.cursor(), 2);
    QCOMPARE(file.fileBytes(), QByteArray("a\n\nb\n"));
    file.restore(big.fileBytes() + "x\n");
    QCOMPARE(file.entries().size(), 50);
    QCOMPARE(file.entries().first(), QByteArray("2"));
    QCOMPARE(file.entries().last(), QByteArray("x"));
    file.restore(QByteArray());
    QCOMPARE(file.entries().size(), 0);
    QCOMPARE(file.cursor(), -1);
}

// Enter on an earlier pane line sends it without the board's own prompt at its end.
void TestRules::promptCutFromPaneLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("FlashForth prompt") << QByteArray("1 2 + . 3  ok<#,ram>") << QByteArray("1 2 + . 3");
    QTest::newRow("FlashForth prompt, hex, flash, blanks after") << QByteArray("dup  ok<$,flash> ") << QByteArray("dup");
    QTest::newRow("ESP32Forth prompt at the end") << QByteArray("words -->") << QByteArray("words");
    QTest::newRow("Mecrisp-Stellaris") << QByteArray("9 sq . 81  ok.") << QByteArray("9 sq . 81");
    QTest::newRow("the prompt alone") << QByteArray(" ok<#,ram>") << QByteArray("");
    QTest::newRow("no prompt: as it is") << QByteArray(": sq dup * ;  ") << QByteArray(": sq dup * ;  ");
    QTest::newRow("a word that ends in ok.") << QByteArray("look.") << QByteArray("look.");
    QTest::newRow("ok< inside the line stays") << QByteArray("s\" ok<#,ram>\" type") << QByteArray("s\" ok<#,ram>\" type");
}

void TestRules::promptCutFromPaneLine()
{
    QFETCH(QByteArray, line);
    QTEST(PaneText::withoutTrailingPrompt(line), "sent");
}

void TestRules::pastedLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("two lines, LF") << QByteArray("1 drop\n2 drop\n") << QList<QByteArray>{"1 drop", "2 drop"};
    QTest::newRow("CR LF, no break at the end") << QByteArray("1 drop\r\n2 drop") << QList<QByteArray>{"1 drop", "2 drop"};
    QTest::newRow("an empty line between is a line") << QByteArray("a\n\nb\n") << QList<QByteArray>{"a", "", "b"};
    QTest::newRow("lone CRs") << QByteArray("a\rb\r") << QList<QByteArray>{"a", "b"};
    QTest::newRow("nothing") << QByteArray("") << QList<QByteArray>{};
}

void TestRules::pastedLines()
{
    QFETCH(QByteArray, text);
    QTEST(PaneText::pastedLines(text), "lines");
}

QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
