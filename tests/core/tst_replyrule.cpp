// The reply rule: when the board has answered a line, from the bytes the real boards send,
// and its watch with a real quiet timer.
#include "session/ReplyRule.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using Chunks = QList<QByteArray>;
using Dialect = ReplyRule::Dialect;
Q_DECLARE_METATYPE(ReplyRule::Dialect)

namespace {

char letter(ReplyRule::Verdict v)
{
    switch (v) {
    case ReplyRule::Verdict::Waiting: return 'W';
    case ReplyRule::Verdict::Quiet: return 'Q';
    case ReplyRule::Verdict::Answered: return 'A';
    }
    return '?';
}

}

class TestReplyRule : public QObject {
    Q_OBJECT
private slots:
    // Chunks as they arrive -> the verdict after each: W waiting, Q quiet (answered if
    // nothing more comes), A answered.
    void verdicts_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QByteArray>("verdicts");
        const Dialect ff = Dialect::FlashForth, esp = Dialect::Esp32, mec = Dialect::Mecrisp;

        QTest::newRow("FF good line") << ff << Chunks{"1 2 + . 3  ok<#,ram> \r\n"} << QByteArray("A");
        QTest::newRow("FF echo in pieces") << ff << Chunks{"1 2 ", "+ . 3 ", " ok<#,", "ram> \r\n"} << QByteArray("WWWA");
        QTest::newRow("FF CR and LF apart") << ff << Chunks{"3  ok<#,ram> \r", "\n"} << QByteArray("QA");
        QTest::newRow("FF empty line") << ff << Chunks{"  ok<#,ram> \r\n"} << QByteArray("A");
        QTest::newRow("FF other markers") << ff << Chunks{"hex  ok<$,flash> \r\n"} << QByteArray("A");
        QTest::newRow("FF eeprom, binary") << ff << Chunks{"bin eeprom  ok<%,eeprom> \r\n"} << QByteArray("A");
        QTest::newRow("FF prompt, no blank after it") << ff << Chunks{" ok<#,ram>\r\n"} << QByteArray("A");
        QTest::newRow("FF LF alone ends the prompt") << ff << Chunks{" ok<#,ram> \n"} << QByteArray("A");
        QTest::newRow("FF CR alone: quiet decides") << ff << Chunks{" ok<#,ram> \r"} << QByteArray("Q");
        QTest::newRow("FF open definition") << ff << Chunks{": baz 1 2 \r\n"} << QByteArray("Q");
        QTest::newRow("FF unknown word") << ff << Chunks{"xyzzy xyzzy ?\x15\r\n"} << QByteArray("A");
        QTest::newRow("FF NAK, line end later") << ff << Chunks{"xyzzy xyzzy ?\x15", "\r\n"} << QByteArray("QA");
        QTest::newRow("FF compile only") << ff << Chunks{"if  COMPILE ONLY\x15\r\n"} << QByteArray("A");
        QTest::newRow("FF error inside a definition") << ff << Chunks{"  tuck modd modd ?\x15\r\n"} << QByteArray("A");
        QTest::newRow("FF already defined: no ok") << ff << Chunks{": foo ;  ALREADY DEFINED\r\n"} << QByteArray("Q");
        QTest::newRow("FF table: rows, then the prompt")
            << ff << Chunks{"3 table 1 2 3 \r\n", "2 4 6 \r\n", "3 6 9", " \r\n ok<#,ram> \r\n"} << QByteArray("QQWA");
        QTest::newRow("FF output goes on after a line end") << ff << Chunks{"a\r\n", "bc"} << QByteArray("QW");
        QTest::newRow("FF words")
            << ff << Chunks{"words \r\np2+ pad pc@ @p", " ddrb portb exit \r\nmarker  ok<#,ram> \r\n"} << QByteArray("WA");
        QTest::newRow("FF ok inside a word") << ff << Chunks{"look<3> \r\n"} << QByteArray("Q");
        QTest::newRow("FF ok glued to a word") << ff << Chunks{"xok<#,ram> \r\n"} << QByteArray("Q");
        QTest::newRow("FF prompt text inside a definition's echo")
            << ff << Chunks{": x .\" ok<#,ram> \" ; \r\n"} << QByteArray("Q");
        QTest::newRow("FF markers too long") << ff << Chunks{" ok<0123456789abcdefghij> \r\n"} << QByteArray("Q");
        QTest::newRow("FF chip reset") << ff << Chunks{"1 0 / . M FlashForth 5 ATmega328 05.03.2026\r\n\r\n"} << QByteArray("Q");
        QTest::newRow("FF ESP32's prompt means nothing") << ff << Chunks{"ok\r\n--> "} << QByteArray("W");
        QTest::newRow("FF once answered, the rest is not looked at")
            << ff << Chunks{" ok<#,ram> \r\n", "more"} << QByteArray("AA");
        QTest::newRow("FF a very long line ends with the prompt")
            << ff << Chunks{QByteArray(10000, 'x'), " ok<#,ram> \r\n"} << QByteArray("WA");

        QTest::newRow("ESP good line: echo, then output and prompt")
            << esp << Chunks{"1 2 + .\r\n", "3  ok\r\n--> "} << QByteArray("WA");
        QTest::newRow("ESP the echo's line end means nothing") << esp << Chunks{" 3 4 + .\r\n"} << QByteArray("W");
        QTest::newRow("ESP stack before the prompt") << esp << Chunks{"if\r\n ok\r\n134499288 --> "} << QByteArray("A");
        QTest::newRow("ESP two values, a negative one") << esp << Chunks{"x\r\n ok\r\n0 -1402 --> "} << QByteArray("A");
        QTest::newRow("ESP hex values") << esp << Chunks{" ok\r\nDEAD ff --> "} << QByteArray("A");
        QTest::newRow("ESP prompt cut before its blank") << esp << Chunks{" ok\r\n-->", " "} << QByteArray("WA");
        QTest::newRow("ESP prompt cut in its arrow") << esp << Chunks{" ok\r\n--", "> "} << QByteArray("WA");
        QTest::newRow("ESP error")
            << esp << Chunks{"xyzzy\r\n\r\nERROR: xyzzy NOT FOUND!\r\n ERROR \r\n ok\r\n--> "} << QByteArray("A");
        QTest::newRow("ESP arrow inside a line") << esp << Chunks{"\\ a --> b\r\n"} << QByteArray("W");
        QTest::newRow("ESP arrow after a comment's echo") << esp << Chunks{"\\ --> "} << QByteArray("W");
        QTest::newRow("ESP FlashForth's prompt means nothing") << esp << Chunks{" ok<#,ram> \r\n"} << QByteArray("W");
        QTest::newRow("ESP NAK means nothing") << esp << Chunks{"x ?\x15\r\n"} << QByteArray("W");

        // Mecrisp-Stellaris, the recorded lines.
        QTest::newRow("MEC definition") << mec << Chunks{": sq dup * ;  ok.\n"} << QByteArray("A");
        QTest::newRow("MEC output") << mec << Chunks{"9 sq . 81  ok.\n"} << QByteArray("A");
        QTest::newRow("MEC unknown word") << mec << Chunks{"zork zork not found.\n"} << QByteArray("A");
        QTest::newRow("MEC compile state answers too") << mec << Chunks{": cube  ok.\n"} << QByteArray("A");
        QTest::newRow("MEC stack underflow") << mec << Chunks{"drop drop Stack underflow\n"} << QByteArray("A");
        QTest::newRow("MEC redefinition: its ok answers")
            << mec << Chunks{": sq dup * ; Redefine sq.", "  ok.\n"} << QByteArray("WA");
        QTest::newRow("MEC unknown word in a definition") << mec << Chunks{": bad zork ; zork not found.\n"} << QByteArray("A");
        QTest::newRow("MEC .s: its line, then ok")
            << mec << Chunks{".s Stack: [0 ]  TOS: 0  *>\n", " ok.\n"} << QByteArray("WA");
        QTest::newRow("MEC empty line") << mec << Chunks{"  ok.\n"} << QByteArray("A");
        QTest::newRow("MEC program printing lines") << mec << Chunks{"t 0 \n1 \n", "2 \n ok.\n"} << QByteArray("WA");
        QTest::newRow("MEC echo in pieces") << mec << Chunks{"9 sq", " . 81 ", " ok.", "\n"} << QByteArray("WWWA");
        QTest::newRow("MEC complaint cut in two") << mec << Chunks{"zork zork not f", "ound.\n"} << QByteArray("WA");
        QTest::newRow("MEC ok without its LF") << mec << Chunks{"1 .  ok."} << QByteArray("W");
        QTest::newRow("MEC CR LF through a link") << mec << Chunks{"1 . 1  ok.\r\n"} << QByteArray("A");
        QTest::newRow("MEC redefinition warning alone") << mec << Chunks{"Redefine sq.\n"} << QByteArray("W");
        QTest::newRow("MEC ok glued to a word") << mec << Chunks{"look.\n"} << QByteArray("W");
        QTest::newRow("MEC not found without a name") << mec << Chunks{" not found.\n"} << QByteArray("W");
        QTest::newRow("MEC banner") << mec << Chunks{"Mecrisp-Stellaris 2.6.5 for STM32F103 by x\n"} << QByteArray("W");
        QTest::newRow("MEC words entries, then ok")
            << mec << Chunks{"words \nAddress: 20000400 Link: 000010E0 Flags: 00008000 Code: 20000408 Name: sq\n",
                             "Address: 00000400 Link: FFFFFFFF Flags: 00000000 Code: 00000408 Name: unloop\n ok.\n"}
            << QByteArray("WA");
        QTest::newRow("MEC a very long line ends with ok") << mec << Chunks{QByteArray(10000, 'x'), "  ok.\n"} << QByteArray("WA");
        QTest::newRow("MEC FlashForth's prompt means nothing") << mec << Chunks{" ok<#,ram> \r\n"} << QByteArray("W");
        QTest::newRow("MEC ESP32's prompt means nothing") << mec << Chunks{" ok\r\n--> "} << QByteArray("W");
        QTest::newRow("FF Mecrisp's ok means nothing") << ff << Chunks{"1 .  ok.\n"} << QByteArray("Q");
    }
    void verdicts()
    {
        QFETCH(Dialect, dialect);
        QFETCH(Chunks, chunks);
        QFETCH(QByteArray, verdicts);
        ReplyRule rule;
        rule.restart();
        QByteArray seen;
        for (const QByteArray &c : chunks)
            seen += letter(rule.feed(c, dialect));
        QCOMPARE(seen, verdicts);
        // Cut into single bytes, the same bytes end the same way.
        ReplyRule bytewise;
        bytewise.restart();
        const QByteArray all = chunks.join();
        ReplyRule::Verdict last = ReplyRule::Verdict::Waiting;
        for (char b : all)
            last = bytewise.feed(QByteArray(1, b), dialect);
        QCOMPARE(letter(last), verdicts.back());
        // A new line forgets the last reply.
        rule.restart();
        QCOMPARE(letter(rule.verdict()), 'W');
    }

    void quietTimeOver()
    {
        ReplyRule rule;
        rule.restart();
        rule.feed(": baz 1 2 \r\n", Dialect::FlashForth);
        rule.quietTimeOver();
        QCOMPARE(letter(rule.verdict()), 'A');
        // Not while the board is in the middle of a line.
        rule.restart();
        rule.feed("1 2 ", Dialect::FlashForth);
        rule.quietTimeOver();
        QCOMPARE(letter(rule.verdict()), 'W');
        // Nor on ESP32, where only the prompt answers, nor on Mecrisp-Stellaris, which
        // answers every line.
        for (const auto &[dialect, bytes] : {std::pair{Dialect::Esp32, QByteArray("1 2 + .\r\n")},
                                             std::pair{Dialect::Mecrisp, QByteArray("t 0 \n1 \n")}}) {
            rule.restart();
            QCOMPARE(letter(rule.feed(bytes, dialect)), 'W');
            rule.quietTimeOver();
            QCOMPARE(letter(rule.verdict()), 'W');
        }
    }

    void firstLineEnd_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("capture");
        QTest::addColumn<bool>("ends");
        QTest::newRow("FF CR") << Dialect::FlashForth << QByteArray("abc \r") << false << true;
        QTest::newRow("FF LF alone") << Dialect::FlashForth << QByteArray("abc\n") << false << false;
        QTest::newRow("FF blank") << Dialect::FlashForth << QByteArray("dup swap") << false << false;
        QTest::newRow("FF blank while capturing") << Dialect::FlashForth << QByteArray("dup swap") << true << true;
        QTest::newRow("ESP LF") << Dialect::Esp32 << QByteArray("1 2 + .\r\n") << false << true;
        QTest::newRow("ESP CR alone") << Dialect::Esp32 << QByteArray("x\r") << false << false;
        QTest::newRow("ESP backspace chunk") << Dialect::Esp32 << QByteArray("12\x08 \x08" "3\n") << false << false;
        QTest::newRow("ESP blank while capturing") << Dialect::Esp32 << QByteArray("dup swap") << true << false;
        QTest::newRow("MEC LF") << Dialect::Mecrisp << QByteArray("1 2 + . 3  ok.\n") << false << true;
        QTest::newRow("MEC CR alone") << Dialect::Mecrisp << QByteArray("x\r") << false << false;
        QTest::newRow("MEC blank while capturing") << Dialect::Mecrisp << QByteArray("Name: dup") << true << false;
    }
    void firstLineEnd()
    {
        QFETCH(Dialect, dialect);
        QFETCH(QByteArray, chunk);
        QFETCH(bool, capture);
        QFETCH(bool, ends);
        QCOMPARE(ReplyRule::endsAtFirstLineEnd(chunk, dialect, capture), ends);
    }

    void quietMs_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<double>("bits");
        QTest::addColumn<int>("ms");
        QTest::newRow("115200 8N1: the floor") << 115200 << 10.0 << 2;
        QTest::newRow("38400 8N1: 1.3 ms, the floor") << 38400 << 10.0 << 2;
        QTest::newRow("9600 8N1: 5.2 ms") << 9600 << 10.0 << 6;
        QTest::newRow("1200 8E2: 5 x 12 bits") << 1200 << 12.0 << 50;
        QTest::newRow("110 baud") << 110 << 10.0 << 455;
        QTest::newRow("no rate known") << 0 << 10.0 << 2;
    }
    void quietMs()
    {
        QFETCH(int, baud);
        QFETCH(double, bits);
        QFETCH(int, ms);
        QCOMPARE(ReplyRule::quietMs(baud, bits), ms);
    }

    // The watch with its real timer, on the real flag holder.
    void watchQuietLineEnd()
    {
        ReplyHolder holder;
        ReplyWatch watch(&holder);
        watch.setQuietMs(40);
        holder.setReplyState(ReplyState::Waiting);
        QElapsedTimer t;
        t.start();
        watch.received(": baz 1 2 \r\n", Dialect::FlashForth, false);
        QCOMPARE(holder.replyState(), ReplyState::Waiting);
        QTRY_COMPARE(holder.replyState(), ReplyState::EndOfLine);
        QVERIFY(t.elapsed() >= 40);
    }

    void watchBytesRestartTheQuietTime()
    {
        ReplyHolder holder;
        ReplyWatch watch(&holder);
        watch.setQuietMs(60);
        holder.setReplyState(ReplyState::Waiting);
        watch.received("row 1\r\n", Dialect::FlashForth, false);
        QTest::qWait(20);
        watch.received("row 2 is longer", Dialect::FlashForth, false); // the board prints on
        QTest::qWait(150);
        QCOMPARE(holder.replyState(), ReplyState::Waiting);
        watch.received("\r\n", Dialect::FlashForth, false);
        QTRY_COMPARE(holder.replyState(), ReplyState::EndOfLine);
    }

    void watchUnreadBytesAreNoQuiet()
    {
        ReplyHolder holder;
        ReplyWatch watch(&holder);
        bool pending = true;
        watch.setInputPending([&pending] { return pending; });
        watch.setQuietMs(10);
        holder.setReplyState(ReplyState::Waiting);
        watch.received("row 1\r\n", Dialect::FlashForth, false);
        QTest::qWait(80);
        QCOMPARE(holder.replyState(), ReplyState::Waiting);
        // The waiting bytes are read: their own line end starts the quiet time again.
        pending = false;
        watch.received("row 2\r\n", Dialect::FlashForth, false);
        QTRY_COMPARE(holder.replyState(), ReplyState::EndOfLine);
    }

    void watchPromptAnswersAtOnce_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("FlashForth") << Dialect::FlashForth << QByteArray("1 2 + . 3  ok<#,ram> \r\n");
        QTest::newRow("FlashForth complaint") << Dialect::FlashForth << QByteArray("xyzzy xyzzy ?\x15\r\n");
        QTest::newRow("ESP32") << Dialect::Esp32 << QByteArray("1 2 + .\r\n3  ok\r\n--> ");
    }
    void watchPromptAnswersAtOnce()
    {
        QFETCH(Dialect, dialect);
        QFETCH(QByteArray, reply);
        ReplyHolder holder;
        ReplyWatch watch(&holder);
        watch.setQuietMs(1000);
        holder.setReplyState(ReplyState::Waiting);
        QSignalSpy changes(&holder, &ReplyHolder::replyStateChanged);
        watch.received(reply, dialect, false);
        QCOMPARE(holder.replyState(), ReplyState::EndOfLine);
        // Told once: later bytes and the quiet time add nothing.
        watch.received("\r\n", dialect, false);
        QTest::qWait(20);
        QCOMPARE(changes.count(), 1);
    }

    void watchNextLineRestarts()
    {
        ReplyHolder holder;
        ReplyWatch watch(&holder);
        watch.setQuietMs(30);
        holder.setReplyState(ReplyState::Waiting);
        watch.received(" ok<#,ram> \r\n", Dialect::FlashForth, false);
        QCOMPARE(holder.replyState(), ReplyState::EndOfLine);
        // The next line goes out: the old prompt no longer counts, nor a line end whose
        // quiet time was running when the line went.
        holder.setReplyState(ReplyState::Waiting);
        watch.received("\r\n", Dialect::FlashForth, false);
        holder.setReplyState(ReplyState::Waiting);
        QTest::qWait(100);
        QCOMPARE(holder.replyState(), ReplyState::Waiting);
        watch.received("2 drop  ok<#,ram> \r\n", Dialect::FlashForth, false);
        QCOMPARE(holder.replyState(), ReplyState::EndOfLine);
    }

    void watchFirstLineEndMode_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QByteArray>("chunk");
        QTest::newRow("FlashForth: the first row of a table") << Dialect::FlashForth << QByteArray("3 table 1 2 3 \r\n");
        QTest::newRow("ESP32: the echo") << Dialect::Esp32 << QByteArray("1 2 + .\r\n");
    }
    void watchFirstLineEndMode()
    {
        QFETCH(Dialect, dialect);
        QFETCH(QByteArray, chunk);
        ReplyHolder holder;
        ReplyWatch watch(&holder);
        watch.setQuietMs(1000);
        holder.setReplyState(ReplyState::Waiting);
        watch.received(chunk, dialect, false);
        QCOMPARE(holder.replyState(), ReplyState::Waiting); // the board's rule waits on
        watch.setFirstLineEnd(true);
        holder.setReplyState(ReplyState::Waiting);
        watch.received(chunk, dialect, false);
        QCOMPARE(holder.replyState(), ReplyState::EndOfLine);
    }
};

QTEST_GUILESS_MAIN(TestReplyRule)
#include "tst_replyrule.moc"
