// The Forth editor on a 10,000-line file, against a plain text editor holding the same
// text (measured in the same run, taking turns, best of several runs, CPU time of the
// GUI thread): loading the text (colouring and checking every line), the check alone
// without any widget, a keystroke in the middle of the file, a keystroke that defines a
// word (and the rehighlight the pause then brings), and opening a "(" comment at the top
// (every line after it changes colour).
//
//   build/bench/editor_bench [LINES]
#include "common/Bytes.h"
#include "common/TextRules.h"
#include "source/CodeEditor.h"
#include "source/ForthHighlighter.h"
#include "source/WordCheck.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

double cpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A source file as people write them: definitions with stack comments, strings,
// numbers in several bases, comment lines, a few words the board does not know.
QString sourceText(int lines)
{
    QString t;
    for (int i = 0; i < lines; ++i) {
        switch (i % 10) {
        case 0: t += QStringLiteral("\\ section %1: the words of this part\n").arg(i); break;
        case 1: t += QStringLiteral(": w%1 ( n -- n' ) dup * $%2 + ;\n").arg(i).arg(i % 256, 0, 16); break;
        case 2: t += QStringLiteral("variable v%1  %2 constant c%1\n").arg(i).arg(i); break;
        case 3: t += QStringLiteral(": show%1 .\" value: \" v%2 @ . cr ;\n").arg(i).arg(i - 1); break;
        case 4: t += QStringLiteral("  w%1 drop %2 c%3 + drop \\ try it\n").arg(i - 3).arg(i).arg(i - 2); break;
        case 5: t += QStringLiteral("( a longer comment about w%1\n  over two lines )\n").arg(i - 4); ++i; break;
        case 7: t += QStringLiteral(": loop%1 10 0 do i %101 and drop loop ;\n").arg(i); break;
        case 8: t += QStringLiteral("  %1 w%2 dorp%3 drop\n").arg(i).arg(i - 7).arg(i % 50); break;
        default: t += QStringLiteral("decimal 12. 2drop -5 abs drop\n"); break;
        }
    }
    return t;
}

// FlashForth's own words (a fresh ATmega328 board's `words` reply).
const char *const kBoardWords =
    "p2+ pad pc@ @p ddrb portb x! x@ hi unused d. ud. d> d< d= d0< d0= dinvert d2* d2/ d- d+ dabs ?dnegate "
    "dnegate s>d rdrop endit next for in, inline repeat while again until begin then else if pfl xa> >xa x>r "
    "dump .s words >pr .id ms ticks r0 s0 latest state bl 2- ['] -@ ; :noname : ] [ does> postpone create cr "
    "[char] ihere ( char ' lit abort\" ?abort ?abort? abort prompt quit true false >dp dp> .st inlined "
    "immediate shb interpret 'source >in tiu tib ti# number? >number ud/mod ud* sign? digit? find immed? (f) "
    "c>n n>c @+ c@+ place cmove word parse \\ /string source user base hb hp task ulink rsave bin hex "
    "decimal . u.r u. sign #> #s # digit <# hold up min max ?negate tuck nip / u*/mod u/ * u/mod um/mod um* "
    "'key? 'key 'emit p++ p+ pc! p! p@ r>p !p>r !p u> u< > < = 0< 0= <> within +! 2/ 2* >body 2+ 1- 1+ "
    "negate invert xor or and - m+ + abs dup r@ r> >r rot over swap drop allot .\" ,\" s\" (s\" type accept "
    "1 umax umin spaces space 2over 2swap 2dup 2drop 2! 2@ cf, chars char+ cells cell+ aligned align cell c, "
    ", here dp ram eeprom flash >< rp@ sp! sp@ 2constant constant 2variable variable @ex execute key? key emit "
    "Fcy mtst scan skip n= rshift lshift mclr mset ic, i, operator iflush cwd wd- wd+ pause turnkey to is "
    "defer value fl+ fl- c! c@ @ a> ! >a literal int! ;i di ei ver warm empty rx0? rx0 tx0 busy idle exit "
    "marker do loop i";

struct Figures {
    double plain = 1e30, forth = 1e30;
    void keep(double p, double f)
    {
        plain = std::min(plain, p);
        forth = std::min(forth, f);
    }
};

void print(const char *what, const Figures &f)
{
    std::printf("%-46s %9.2f ms %9.2f ms %8.2f\n", what, f.plain, f.forth, f.forth / f.plain);
}

// A keystroke as the user makes it: the key event into the editor, in line `line`.
double keystroke(QPlainTextEdit *editor, int line, char key, bool atStart = false)
{
    QTextCursor c(editor->document()->findBlockByNumber(line));
    if (!atStart) c.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(c);
    const double t = cpuMs();
    QTest::keyClick(editor, key);
    return cpuMs() - t;
}

}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
    const int runs = 7;
    const QString text = sourceText(lines);
    const QList<QByteArray> board = parseWordFile(kBoardWords);
    const QList<QByteArray> byteLines = splitTextLines(textToProbeBytes(text));

    std::printf("Forth editor, %d lines (%lld characters), %d board words; best of %d runs, CPU ms\n", lines,
                (long long)text.size(), int(board.size()), runs);
    std::printf("%-46s %12s %12s %8s\n", "", "plain editor", "Forth editor", "ratio");

    Figures load, keyMid, keyDefine, comment;
    double pause = 1e30;
    double checkOnly = 1e30, scanOnly = 1e30;
    int unknown = 0;
    for (int r = 0; r < runs; ++r) {
        // The check alone: every line scanned, definitions and uses counted.
        double t = cpuMs();
        for (const QByteArray &l : byteLines) (void)ForthSyntax::scanLine(l, ForthSyntax::LineState());
        scanOnly = std::min(scanOnly, cpuMs() - t);
        t = cpuMs();
        WordCheck check;
        check.setBoardWords(board);
        check.setText(byteLines);
        unknown = check.unknownCount();
        checkOnly = std::min(checkOnly, cpuMs() - t);

        QPlainTextEdit plain;
        plain.resize(800, 600);
        plain.show();
        CodeEditor forth;
        forth.resize(800, 600);
        forth.show();
        auto *hl = new ForthHighlighter(forth.document());
        hl->setBoardWords(board, WordCheck::CaseRule::IgnoreCase);
        QApplication::processEvents();

        t = cpuMs();
        plain.setPlainText(text);
        QApplication::processEvents();
        const double tp = cpuMs() - t;
        t = cpuMs();
        forth.setPlainText(text);
        QApplication::processEvents();
        const double tf = cpuMs() - t;
        load.keep(tp, tf);

        plain.setFocus();
        forth.setFocus();
        const double kp = keystroke(&plain, lines / 2, 'x');
        const double kf = keystroke(&forth, lines / 2, 'x');
        keyMid.keep(kp, kf);

        // Typing the name of a new definition: each key defines another word.
        QTextCursor c(forth.document()->findBlockByNumber(lines / 2 + 1));
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertText(QStringLiteral(" : dorp1"));
        QTextCursor cp(plain.document()->findBlockByNumber(lines / 2 + 1));
        cp.movePosition(QTextCursor::EndOfBlock);
        cp.insertText(QStringLiteral(" : dorp1"));
        keyDefine.keep(keystroke(&plain, lines / 2 + 1, '1'), keystroke(&forth, lines / 2 + 1, '1'));
        t = cpuMs();
        hl->settle();
        const double tpause = cpuMs() - t;
        pause = std::min(pause, tpause);

        // A "(" at the very top: the lines up to the next ")" are a comment now.
        QTextCursor top(forth.document());
        top.insertText(QStringLiteral(" "));
        QTextCursor ptop(plain.document());
        ptop.insertText(QStringLiteral(" "));
        const double cpl = keystroke(&plain, 0, '(', true);
        const double cfo = keystroke(&forth, 0, '(', true);
        if (r == 0 && hl->check().lineText(0) != "( \\ section 0: the words of this part") qFatal("the comment was not opened");
        comment.keep(cpl, cfo);
        if (r == 0) std::printf("(the text has %d uses of words the board does not know)\n", unknown);
    }
    print("load 10,000 lines: colour and check all", load);
    print("keystroke in the middle line", keyMid);
    print("keystroke that defines a word", keyDefine);
    std::printf("%-46s %9s    %9.2f ms\n", "  then the pause: every line underlined again", "", pause);
    print("\"(\" at the top (a comment to the next \")\")", comment);
    std::printf("%-46s %9s    %9.2f ms\n", "scan of every line, no widget", "", scanOnly);
    std::printf("%-46s %9s    %9.2f ms\n", "check of every line, no widget", "", checkOnly);
    std::printf("%-46s %9s    %9.2f ms (goal: under 50 ms)\n", "colouring and checking beyond the plain load", "",
                load.forth - load.plain);
    return 0;
}
