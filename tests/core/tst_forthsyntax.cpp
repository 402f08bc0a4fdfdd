// The Forth line scanner behind the editor's colours: a table of lines and the spans
// they give, each span written as its kind's letter and its text (c comment, s string,
// n number, d definition name, D directive, w word).
#include "source/ForthSyntax.h"

#include <QtTest>

using ForthSyntax::Kind;
using ForthSyntax::LineState;

Q_DECLARE_METATYPE(ForthSyntax::LineState)

namespace {

char letter(Kind k)
{
    switch (k) {
    case Kind::Comment: return 'c';
    case Kind::String: return 's';
    case Kind::Number: return 'n';
    case Kind::DefinitionName: return 'd';
    case Kind::Directive: return 'D';
    case Kind::Word: return 'w';
    }
    return '?';
}

QByteArray describe(const QByteArray &line, const QList<ForthSyntax::Span> &spans)
{
    QByteArray out;
    for (const ForthSyntax::Span &s : spans) {
        if (!out.isEmpty()) out += ' ';
        out += letter(s.kind);
        out += '[' + line.mid(s.start, s.length) + ']';
    }
    return out;
}

LineState state(bool inComment, bool compiling = false, int base = 10, bool ended = false)
{
    LineState s;
    s.ended = ended;
    s.inComment = inComment;
    s.compiling = compiling;
    s.base = base;
    return s;
}

}

class TestForthSyntax : public QObject {
    Q_OBJECT
private slots:
    void scan_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<LineState>("start");
        QTest::addColumn<bool>("includeFile");
        QTest::addColumn<QByteArray>("spans");
        QTest::addColumn<LineState>("end");
        const LineState plain;
        auto row = [&](const char *name, const QByteArray &line, const QByteArray &spans,
                       LineState start = LineState(), LineState end = LineState(), bool includeFile = false) {
            QTest::newRow(name) << line << start << includeFile << spans << end;
        };
        // Definitions and the defining words.
        row("colon definition", ": square dup * ;", "w[:] d[square] w[dup] w[*] w[;]");
        row("open definition carries", ": long dup", "w[:] d[long] w[dup]", plain, state(false, true));
        row("variable", "variable counter", "w[variable] d[counter]");
        row("defining words in capitals", "VARIABLE X 2CONSTANT big", "w[VARIABLE] d[X] w[2CONSTANT] d[big]");
        row("create, value, defer, marker", "create buf 10 value v defer act marker -app",
            "w[create] d[buf] n[10] w[value] d[v] w[defer] d[act] w[marker] d[-app]");
        row("2variable and constant", "2variable pt 3 constant three", "w[2variable] d[pt] n[3] w[constant] d[three]");
        row("a number as a name", ": 2+ 2 + ;", "w[:] d[2+] n[2] w[+] w[;]");
        row("defining word at the line end", "variable", "w[variable]");
        // Comments.
        row("backslash comment", "\\ a comment", "c[\\ a comment]");
        row("backslash after code", "dup \\ rest ( x", "w[dup] c[\\ rest ( x]");
        row("backslash inside a word", "foo\\bar", "w[foo\\bar]");
        row("backslash alone at the end", "drop \\", "w[drop] c[\\]");
        row("paren comment", "( n -- n ) dup", "c[( n -- n )] w[dup]");
        row("paren closed inside a word", "( a b)dup x", "c[( a b)] w[dup] w[x]");
        row("paren glued to a word is a word", "(foo) dup", "w[(foo)] w[dup]");
        row("paren left open", "dup ( open", "w[dup] c[( open]", plain, state(true));
        row("paren at the line end", "(", "c[(]", plain, state(true));
        row("open comment closes", "still ) dup", "c[still )] w[dup]", state(true), plain);
        row("open comment stays open", "all comment", "c[all comment]", state(true), state(true));
        row("open comment, empty line", "", "", state(true), state(true));
        // Strings.
        row("dot-quote", ".\" hello world\" cr", "s[.\" hello world\"] w[cr]");
        row("s-quote in capitals", "S\" x y\" type", "s[S\" x y\"] w[type]");
        row("comma-quote and abort-quote", ",\" abc\" abort\" bad\"", "s[,\" abc\"] s[abort\" bad\"]");
        row("c-quote", "c\" hi\" count", "s[c\" hi\"] w[count]");
        row("string left open", ".\" open ( x", "s[.\" open ( x]");
        row("backslash inside a string", ".\" a \\ b\" cr", "s[.\" a \\ b\"] w[cr]");
        row("paren inside a string", ".\" ( no\" dup", "s[.\" ( no\"] w[dup]");
        row("dot-paren", ".( hi there) 1", "s[.( hi there)] n[1]");
        row("quote glued to a word is a word", "x\" y\"", "w[x\"] w[y\"]");
        // Numbers.
        row("decimal and negative", "123 -5 0", "n[123] n[-5] n[0]");
        row("hex, binary, decimal prefixes", "$ff $FF %101 #12", "n[$ff] n[$FF] n[%101] n[#12]");
        row("doubles", "12. -7. $10.", "n[12.] n[-7.] n[$10.]");
        row("minus before or after the prefix", "-$10 $-10 %-1", "n[-$10] n[$-10] n[%-1]");
        row("not numbers", "$ - . 1.2. %102 12ab $g --1 -", "w[$] w[-] w[.] w[1.2.] w[%102] w[12ab] w[$g] w[--1] w[-]");
        row("hex sets the base", "hex ff 10 decimal ff", "w[hex] n[ff] n[10] w[decimal] w[ff]");
        row("hex carries", "hex ff", "w[hex] n[ff]", plain, state(false, false, 16));
        row("base from the last line", "ff dead", "n[ff] n[dead]", state(false, false, 16), state(false, false, 16));
        row("hex inside a definition sets nothing", ": foo hex ; ff", "w[:] d[foo] w[hex] w[;] w[ff]");
        row("hex between brackets does", ": foo [ hex ] ff ;", "w[:] d[foo] w[[] w[hex] w[]] n[ff] w[;]",
            plain, state(false, false, 16));
        row("binary words", "bin 101 2 binary", "w[bin] n[101] w[2] w[binary]", plain, state(false, false, 2));
        row("character literals", "char A [char] ) emit", "w[char] n[A] w[[char]] n[)] w[emit]");
        row("tab separates words", "dup\tdrop", "w[dup] w[drop]");
        // The upload's directives, by the upload's rule.
        row("include line", "\\ include lib.fs", "D[\\ include lib.fs]");
        row("hash include", "#include <a.fs> zork", "D[#include <a.fs> zork]");
        row("paren include", "( include x.fs ) zork", "D[( include x.fs ) zork]");
        row("include in capitals, after code", "dup \\ INCLUDE x", "D[dup \\ INCLUDE x]");
        row("end of file", "\\ eof", "D[\\ eof]", plain, state(false, false, 10, true));
        row("after the end of file", ": x zork ; ( a", "c[: x zork ; ( a]", state(false, false, 10, true),
            state(false, false, 10, true));
        row("include after the end of file", "\\ include x.fs", "c[\\ include x.fs]", state(false, false, 10, true),
            state(false, false, 10, true));
        row("end of file glued", "\\ EOFnow", "D[\\ EOFnow]", plain, state(false, false, 10, true));
        row("log to the line end", "\\ log hello", "D[\\ log hello]");
        row("log after code", "1 2 + \\ log sum", "n[1] n[2] w[+] D[\\ log sum]");
        row("paren log ends at its paren", "dup ( log x ) drop", "w[dup] D[( log x )] w[drop]");
        row("log needs its blank", "\\ logger", "c[\\ logger]");
        row("clear screen", "\\ cls", "D[\\ cls]");
        row("clear screen after code", "1 \\ cls", "n[1] D[\\ cls]");
        row("clear screen later in an include file is a comment", "1 \\ cls ", "n[1] c[\\ cls ]", plain, plain, true);
        row("clear screen first in an include file", "\\ cls here", "D[\\ cls here]", plain, plain, true);
        row("directive inside an open comment", "x \\ log y", "c[x ] D[\\ log y]", state(true), state(true));
    }
    void scan()
    {
        QFETCH(QByteArray, line);
        QFETCH(LineState, start);
        QFETCH(bool, includeFile);
        QFETCH(QByteArray, spans);
        QFETCH(LineState, end);
        const auto s = ForthSyntax::scanLine(line, start,
                                             includeFile ? Directives::Context::IncludeFile
                                                         : Directives::Context::SourceWindow);
        QCOMPARE(describe(line, s.spans), spans);
        QCOMPARE(s.end.inComment, end.inComment);
        QCOMPARE(s.end.compiling, end.compiling);
        QCOMPARE(s.end.base, end.base);
        QCOMPARE(s.end.ended, end.ended);
        // Spans are in order, inside the line and never overlap.
        int at = 0;
        for (const auto &span : s.spans) {
            QVERIFY(span.start >= at);
            QVERIFY(span.length > 0);
            at = span.start + span.length;
        }
        QVERIFY(at <= line.size());
    }

    // A text block keeps the state as an int; every state must come back as it went.
    void stateAsInt()
    {
        for (bool comment : {false, true})
            for (bool compiling : {false, true})
                for (int base : {2, 8, 10, 16})
                    for (bool ended : {false, true}) {
                        const LineState s = state(comment, compiling, base, ended);
                        QVERIFY(s.toInt() >= 0);
                        QVERIFY(LineState::fromInt(s.toInt()) == s);
                    }
        QVERIFY(LineState::fromInt(-1) == LineState());
    }
};

QTEST_APPLESS_MAIN(TestForthSyntax)
#include "tst_forthsyntax.moc"
