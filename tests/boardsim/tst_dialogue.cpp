// What each simulated board answers, byte for byte, against the transcripts of the real
// boards. One table per flavour; each row is a fresh board and a list of steps (bytes
// the host sends, bytes it must get back).
#include "SimHost.h"

#include <QtTest>

using Steps = QList<QPair<QByteArray, QByteArray>>;
Q_DECLARE_METATYPE(Steps)

namespace {
const QByteArray kAvrBanner = "P FlashForth 5 ATmega328 05.03.2026\r\n\r\n";
const QByteArray kFfOk = " ok<#,ram> \r\n";
const QByteArray kEspPrompt = " ok\r\n--> ";

// The reply of a fresh ATmega328 to `words`, as recorded.
const QByteArray kAvrWords =
    "words \r\np2+ pad pc@ @p ddrb portb x! x@ hi unused d. ud. d> d< d= d0< d0= dinvert d2* d2/ d- "
    "d+ dabs ?dnegate dnegate s>d rdrop endit next for in, inline repeat while again until begin then "
    "else if pfl xa> >xa x>r dump .s words >pr .id ms ticks r0 s0 latest state bl 2- ['] -@ ; :noname "
    ": ] [ does> postpone create cr [char] ihere ( char ' lit abort\" ?abort ?abort? abort prompt quit "
    "true false >dp dp> .st inlined immediate shb interpret 'source >in tiu tib ti# number? >number "
    "ud/mod ud* sign? digit? find immed? (f) c>n n>c @+ c@+ place cmove word parse \\ /string source "
    "user base hb hp task ulink rsave bin hex decimal . u.r u. sign #> #s # digit <# hold up min max "
    "?negate tuck nip / u*/mod u/ * u/mod um/mod um* 'key? 'key 'emit p++ p+ pc! p! p@ r>p !p>r !p u> "
    "u< > < = 0< 0= <> within +! 2/ 2* >body 2+ 1- 1+ negate invert xor or and - m+ + abs dup r@ r> "
    ">r rot over swap drop allot .\" ,\" s\" (s\" type accept 1 umax umin spaces space 2over 2swap 2dup "
    "2drop 2! 2@ cf, chars char+ cells cell+ aligned align cell c, , here dp ram eeprom flash >< rp@ "
    "sp! sp@ 2constant constant 2variable variable @ex execute key? key emit Fcy mtst scan skip n= "
    "rshift lshift mclr mset ic, i, operator iflush cwd wd- wd+ pause turnkey to is defer value fl+ "
    "fl- c! c@ @ a> ! >a literal int! ;i di ei ver warm empty rx0? rx0 tx0 busy idle exit \r\nmarker "
    " ok<#,ram> \r\n";

// FlashForth echoes the line, then a blank for its CR, then prints.
QByteArray ff(const QByteArray& line, const QByteArray& printed = {}, const QByteArray& end = kFfOk)
{
    return line + ' ' + printed + end;
}

// ESP32Forth echoes the line and a CR LF at once, then prints, then " ok" and its prompt.
QByteArray esp(const QByteArray& line, const QByteArray& printed = {}, const QByteArray& stack = {})
{
    return line + "\r\n" + printed + " ok\r\n" + stack + "--> ";
}

// Mecrisp-Stellaris echoes the line, a blank for its CR, prints, then "  ok." and LF alone.
QByteArray mec(const QByteArray& line, const QByteArray& printed = {})
{
    return line + ' ' + printed + " ok.\n";
}

QByteArray espError(const QByteArray& line, const QByteArray& word)
{
    return line + "\r\n\r\nERROR: " + word + " NOT FOUND!\r\n ERROR \r\n" + kEspPrompt;
}
}  // namespace

class TestDialogue : public QObject {
    Q_OBJECT

private slots:
    void arduino_data();
    void arduino() { converse("arduino"); }
    void scamp2_data();
    void scamp2() { converse("scamp2"); }
    void esp32_data();
    void esp32() { converse("esp32"); }
    void mecrisp_data();
    void mecrisp() { converse("mecrisp"); }
    void scamp2DemoUsesEverySequence();

private:
    void columns();
    void converse(const char* flavour);
    bool readBanner(SimHost& sim, const char* flavour);
};

void TestDialogue::columns()
{
    QTest::addColumn<Steps>("steps");
    // Non-empty: the last reply is read up to this end and compared as a prefix only.
    QTest::addColumn<QByteArray>("until");
}

bool TestDialogue::readBanner(SimHost& sim, const char* flavour)
{
    const QByteArray f(flavour);
    if (f == "arduino")
        return sim.readBytes(kAvrBanner.size()) == kAvrBanner;
    if (f == "mecrisp")
        return sim.readUntil("\n").startsWith("Mecrisp-Stellaris 2.6.5 for ");
    if (f == "scamp2")
        return sim.readUntil("\r\n\r\n").startsWith("P FlashForth 5 ");
    const QByteArray banner = sim.readUntil(kEspPrompt);
    return banner.startsWith("ESP32forth v7.0.8.1 - rev ") && banner.endsWith("\r\n" + kEspPrompt);
}

void TestDialogue::converse(const char* flavour)
{
    QFETCH(Steps, steps);
    QFETCH(QByteArray, until);
    SimHost sim;
    QVERIFY2(sim.start({"--flavour", flavour}), qPrintable(sim.why()));
    QVERIFY2(readBanner(sim, flavour), "power-on banner");
    for (int i = 0; i < steps.size(); ++i) {
        const auto& [send, expected] = steps[i];
        QVERIFY(sim.send(send));
        if (i == steps.size() - 1 && !until.isEmpty()) {
            const QByteArray got = sim.readUntil(until);
            QVERIFY2(got.startsWith(expected) && got.endsWith(until), got.constData());
        } else {
            QCOMPARE(sim.readBytes(expected.size()), expected);
        }
    }
    QVERIFY2(sim.quiet(100), "nothing more after the last reply");
}

void TestDialogue::arduino_data()
{
    columns();
    auto row = [](const char* name, Steps steps, QByteArray until = {}) {
        QTest::newRow(name) << steps << until;
    };
    row("sum", {{"1 2 + .\r", "1 2 + . 3  ok<#,ram> \r\n"}});
    row("empty line", {{"\r", "  ok<#,ram> \r\n"}});
    row("redefinition", {{": foo ;\r", ": foo ;  ok<#,ram> \r\n"},
                         {": foo ;\r", ": foo ;  ALREADY DEFINED\r\n"}});
    row("kernel word redefined", {{": dup ;\r", ": dup ;  ALREADY DEFINED\r\n"}});
    row("unknown word", {{"xyzzy\r", "xyzzy xyzzy ?\x15\r\n"}});
    row("compile-only word outside a definition", {{"if\r", "if  COMPILE ONLY\x15\r\n"}});
    row("open definition: no ok until ;", {{": baz 1 2\r", ": baz 1 2 \r\n"},
                                          {"+ ;\r", ff("+ ;")},
                                          {"baz .\r", ff("baz .", "3 ")}});
    row("division by zero resets, flash definitions stay",
        {{": sq dup * ;\r", ff(": sq dup * ;")},
         {"1 0 / .\r", "1 0 / . M FlashForth 5 ATmega328 05.03.2026\r\n\r\n"},
         {"3 sq .\r", ff("3 sq .", "9 ")}});
    row("LF alone ends a line", {{"1 .\n", ff("1 .", "1 ")}});
    row("CR LF gives one reply", {{"1 .\r\n2 .\r\n", ff("1 .", "1 ") + ff("2 .", "2 ")}});
    row("CR and LF in separate writes", {{"1 .\r", ff("1 .", "1 ")}, {"\n2 .\r", ff("2 .", "2 ")}});
    row("backspace edits the line", {{"12\x08" "3 .\r", "12\x08 \x08" "3 . 13  ok<#,ram> \r\n"}});
    row("backspace on an empty line", {{"\x08" "1 .\r", ff("1 .", "1 ")}});
    row("echo as the bytes arrive", {{"abc", "abc"}, {"\r", " abc ?\x15\r\n"}});
    row("ESC echoed as it is", {{"\x1b\r", "\x1b \x1b ?\x15\r\n"}});
    row("emit", {{"5 emit\r", "5 emit \x05 ok<#,ram> \r\n"}});
    row("words", {{"words\r", kAvrWords}});
    row("words lists definitions first, newest first",
        {{": sq dup * ;\r", ff(": sq dup * ;")},
         {": cube dup sq * ;\r", ff(": cube dup sq * ;")},
         {"words\r", "words \r\ncube sq p2+ pad pc@ "}},
        " \r\nmarker " + kFfOk);
    row("complaint keeps what was printed before it",
        {{"1 . xyzzy 2 .\r", "1 . xyzzy 2 . 1 xyzzy ?\x15\r\n"}});
    row("complaint drops the open definition and the stack",
        {{": bad xyzzy ;\r", ": bad xyzzy ; xyzzy ?\x15\r\n"},
         {"bad\r", "bad bad ?\x15\r\n"},
         {"7 xyzzy\r", "7 xyzzy xyzzy ?\x15\r\n"},
         {".\r", ".  STACK UNDERFLOW\x15\r\n"}});
    row("stack words", {{"1 2 swap . . 1 2 over . . . 1 2 3 rot . . . 4 dup * . 9 8 drop .\r",
                         ff("1 2 swap . . 1 2 over . . . 1 2 3 rot . . . 4 dup * . 9 8 drop .",
                            "1 2 1 2 1 1 3 2 16 9 ")}});
    row("arithmetic", {{"7 3 mod . 7 2 / . 2 5 - . 6 7 * .\r",
                        ff("7 3 mod . 7 2 / . 2 5 - . 6 7 * .", "1 3 -3 42 ")}});
    row("16-bit cells", {{"32767 1 + .\r", ff("32767 1 + .", "-32768 ")}});
    row("if else then", {{": sgn dup 0< if drop -1 else 0= if 0 else 1 then then ;\r",
                          ff(": sgn dup 0< if drop -1 else 0= if 0 else 1 then then ;")},
                         {"-5 sgn . 0 sgn . 7 sgn .\r", ff("-5 sgn . 0 sgn . 7 sgn .", "-1 0 1 ")}});
    row("begin until, begin while repeat, for next",
        {{": cnt 0 begin 1+ dup . dup 3 = until drop ;\r", ff(": cnt 0 begin 1+ dup . dup 3 = until drop ;")},
         {": dn begin dup while dup . 1- repeat drop ;\r", ff(": dn begin dup while dup . 1- repeat drop ;")},
         {": ct 3 for r@ . next ;\r", ff(": ct 3 for r@ . next ;")},
         {"cnt 3 dn ct\r", ff("cnt 3 dn ct", "1 2 3 3 2 1 2 1 0 ")}});
    row("variable and constant",
        {{"variable v 5 v ! 3 v +! v @ . 10 constant ten ten .\r",
          ff("variable v 5 v ! 3 v +! v @ . 10 constant ten ten .", "8 10 ")}});
    row("string in a definition", {{": greet .\" Hello\" cr ;\r", ff(": greet .\" Hello\" cr ;")},
                                   {"greet\r", ff("greet", "Hello\r\n")}});
    row("number base shows in the prompt", {{"hex\r", "hex  ok<$,ram> \r\n"},
                                            {"ff . decimal\r", "ff . decimal FF  ok<#,ram> \r\n"}});
}

void TestDialogue::scamp2_data()
{
    columns();
    auto row = [](const char* name, Steps steps) { QTest::newRow(name) << steps << QByteArray(); };
    row("sum", {{"1 2 + .\r", "1 2 + . 3  ok<#,ram> \r\n"}});
    row("redefinition", {{": foo ;\r", ff(": foo ;")}, {": foo ;\r", ": foo ;  ALREADY DEFINED\r\n"}});
    row("unknown word", {{"xyzzy\r", "xyzzy xyzzy ?\x15\r\n"}});
    row("compile-only word outside a definition", {{"then\r", "then  COMPILE ONLY\x15\r\n"}});
    row("bell", {{"bell\r", "bell \x07 ok<#,ram> \r\n"}});
    row("page clears and homes", {{"page\r", "page \x1b[2J\x1b[H ok<#,ram> \r\n"}});
    row("a program colours its output",
        {{": red 27 emit .\" [31mred\" 27 emit .\" [0m\" ;\r",
          ff(": red 27 emit .\" [31mred\" 27 emit .\" [0m\" ;")},
         {"red\r", "red \x1b[31mred\x1b[0m ok<#,ram> \r\n"}});
}

void TestDialogue::esp32_data()
{
    columns();
    auto row = [](const char* name, Steps steps, QByteArray until = {}) {
        QTest::newRow(name) << steps << until;
    };
    row("sum", {{"1 2 + .\n", "1 2 + .\r\n3  ok\r\n--> "}});
    row("redefinition: no warning", {{": foo ;\n", ": foo ;\r\n ok\r\n--> "},
                                     {": foo ;\n", ": foo ;\r\n ok\r\n--> "}});
    row("unknown word", {{"xyzzy\n", "xyzzy\r\n\r\nERROR: xyzzy NOT FOUND!\r\n ERROR \r\n ok\r\n--> "}});
    row("if outside a definition leaves its address", {{"if\n", "if\r\n ok\r\n134499288 --> "}});
    row("stack shown before the prompt", {{"1 2\n", esp("1 2", {}, "1 2 ")}, {"+\n", esp("+", {}, "3 ")}});
    row("CR, LF and CR LF each end one line",
        {{"1 .\r2 .\n3 .\r\n", esp("1 .", "1 ") + esp("2 .", "2 ") + esp("3 .", "3 ")}});
    row("backspace edits the line", {{"12\x08" "3 .\n", "12\x08 \x08" "3 .\r\n13  ok\r\n--> "}});
    row("ok inside an open definition", {{": baz 1 2\n", esp(": baz 1 2")},
                                         {"+ ;\n", esp("+ ;")},
                                         {"baz .\n", esp("baz .", "3 ")}});
    row("words", {{"words\n", "words\r\nFORTH telnetd registers webui login   web-interface httpd ok "
                              "LED OUTPUT \r\nINPUT HIGH LOW "}},
        "\r\n" + kEspPrompt);
    row("words lists definitions first",
        {{": sq dup * ;\n", esp(": sq dup * ;")}, {"words\n", "words\r\nsq FORTH telnetd "}},
        "\r\n" + kEspPrompt);
    row("complaint empties the stack", {{"1 2 xyzzy\n", espError("1 2 xyzzy", "xyzzy")}});
    row("32-bit cells", {{"2147483647 1 + .\n", esp("2147483647 1 + .", "-2147483648 ")}});
    row("a small program",
        {{": sq dup * ;\n", esp(": sq dup * ;")},
         {": sum 0 swap for r@ sq + next ;\n", esp(": sum 0 swap for r@ sq + next ;")},
         {"4 sum . 0 sum .\n", esp("4 sum . 0 sum .", "14 0 ")}});
    row("ms: the output comes after the wait", {{"50 ms 3 4 + .\n", esp("50 ms 3 4 + .", "7 ")}});
}

void TestDialogue::mecrisp_data()
{
    columns();
    auto row = [](const char* name, Steps steps, QByteArray until = {}) {
        QTest::newRow(name) << steps << until;
    };
    // The recorded session, line by line, on one board.
    row("recorded session",
        {{": sq dup * ;\r", ": sq dup * ;  ok.\n"},
         {"9 sq .\r", "9 sq . 81  ok.\n"},
         {"zork\r", "zork zork not found.\n"},
         {": cube\r", ": cube  ok.\n"},
         {"dup dup\r", "dup dup  ok.\n"},
         {"* * ;\r", "* * ;  ok.\n"},
         {"3 cube .\r", "3 cube . 27  ok.\n"},
         {"1 0 /\r", "1 0 /  ok.\n"},
         {"drop drop\r", "drop drop Stack underflow\n"},
         {": sq dup * ;\r", ": sq dup * ; Redefine sq.  ok.\n"},
         {": bad zork ;\r", ": bad zork ; zork not found.\n"},
         {".s\r", ".s Stack: [0 ]  TOS: 0  *>\n ok.\n"},
         {"\r", "  ok.\n"},
         {": t 3 0 do i . cr loop ;\r", mec(": t 3 0 do i . cr loop ;")},
         {"t\r", "t 0 \n1 \n2 \n ok.\n"}});
    row("abandoned definition is not made", {{": bad zork ;\r", ": bad zork ; zork not found.\n"},
                                            {"bad\r", "bad bad not found.\n"}});
    row("compile state answers ok and the definition goes on over lines",
        {{": baz 1 2\r", mec(": baz 1 2")}, {"+ ;\r", mec("+ ;")}, {"baz .\r", mec("baz .", "3 ")}});
    row("error in compile state leaves it", {{": baz 1\r", mec(": baz 1")},
                                            {"zork\r", "zork zork not found.\n"},
                                            {"2 .\r", mec("2 .", "2 ")}});
    row("complaint keeps what was printed before it and empties the stack",
        {{"1 . 5 zork 2 .\r", "1 . 5 zork 2 . 1 zork not found.\n"}, {".\r", ". Stack underflow\n"}});
    row("kernel word redefined", {{": dup ;\r", ": dup ; Redefine dup.  ok.\n"}});
    row("variable redefined", {{"variable v\r", mec("variable v")},
                               {"variable v\r", "variable v Redefine v.  ok.\n"}});
    row("the new definition is the one found", {{": f 1 ;\r", mec(": f 1 ;")},
                                               {": f 2 ;\r", ": f 2 ; Redefine f.  ok.\n"},
                                               {"f .\r", mec("f .", "2 ")}});
    row("LF alone ends a line", {{"1 .\n", mec("1 .", "1 ")}});
    row("CR LF gives one reply", {{"1 .\r\n2 .\r\n", mec("1 .", "1 ") + mec("2 .", "2 ")}});
    row("echo as the bytes arrive", {{"zo", "zo"}, {"rk\r", "rk zork not found.\n"}});
    row("backspace edits the line", {{"12\x08" "3 .\r", "12\x08 \x08" "3 . 13  ok.\n"}});
    row(".s shows the cells below the top, then the top", {{"1 2 3 .s\r", mec("1 2 3 .s", "Stack: [3 ] 1 2  TOS: 3  *>\n")}});
    row("32-bit cells", {{"2147483647 1 + .\r", mec("2147483647 1 + .", "-2147483648 ")}});
    row("nested do loops", {{": grid 2 0 do 3 0 do j . i . loop loop ;\r", mec(": grid 2 0 do 3 0 do j . i . loop loop ;")},
                            {"grid\r", mec("grid", "0 0 0 1 0 2 1 0 1 1 1 2 ")}});
    row("words: one entry a line, newest first, the divider, the kernel",
        {{": sq dup * ;\r", mec(": sq dup * ;")},
         {"variable x\r", mec("variable x")},
         {"words\r", "words \n"
                      "Address: 20000420 Link: 20000400 Flags: 00008000 Code: 20000428 Name: x\n"
                      "Address: 20000400 Link: 000010E0 Flags: 00008000 Code: 20000408 Name: sq\n"
                      "Address: 000010E0 Link: 000010C0 Flags: 00000000 Code: 000010E8 Name: --- Mecrisp-Stellaris 2.6.5 ---\n"
                      "Address: 000010C0 Link: 000010A0 Flags: 00000000 Code: 000010C8 Name: 2dup\n"
                      "Address: 000010A0 Link: 00001080 Flags: 00000000 Code: 000010A8 Name: 2drop\n"}},
        "Link: FFFFFFFF Flags: 00000000 Code: 00000408 Name: unloop\n ok.\n");
}

void TestDialogue::scamp2DemoUsesEverySequence()
{
    // The escape filter and the console are tried against these: all must be there.
    SimHost sim;
    QVERIFY2(sim.start({"--flavour", "scamp2"}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, "scamp2"));
    QVERIFY(sim.send("demo\r"));
    const QByteArray reply = sim.readUntil(kFfOk);
    QVERIFY(reply.startsWith("demo "));
    QVERIFY(reply.endsWith(kFfOk));
    for (const char* seq : {"\x1b[31m", "\x1b[0m", "\x1b[2J", "\x1b[H", "\x1b[10;5H", "\x1b[?25l", "\x07"})
        QVERIFY2(reply.contains(seq), QByteArray(seq).mid(1).constData());
}

QTEST_GUILESS_MAIN(TestDialogue)
#include "tst_dialogue.moc"
