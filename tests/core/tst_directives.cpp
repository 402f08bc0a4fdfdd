// The directive rules: include names, the duplicate guard, and what each kind of line
// does in the source window and in an include file, run through the upload engine
// against a scripted board.
#include "ScriptedBoard.h"
#include "source/Directives.h"

#include <QSignalSpy>
#include <QtTest>

class TestDirectives : public QObject {
    Q_OBJECT
private slots:
    void getParseFilename_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("applies");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("quoted, blank and capitals kept") << QByteArray("\\ include \"My Dir/Big File.FS\"") << true << QByteArray("My Dir/Big File.FS");
        QTest::newRow("quotes win over brackets") << QByteArray("\\ include \"x.fs\" <y.fs>") << true << QByteArray("x.fs");
        QTest::newRow("two quotes elsewhere on the line") << QByteArray("\\ include a.fs .\" hi\"") << true << QByteArray(" hi");
        QTest::newRow("empty quotes") << QByteArray("\\ include \"\"") << true << QByteArray("");
        QTest::newRow("angle brackets") << QByteArray("#include <Lib/Foo.FS>") << true << QByteArray("Lib/Foo.FS");
        QTest::newRow("third quote falls back to the word") << QByteArray("\\ include \"My File.fs\" \\ a \"quote") << true << QByteArray("\"my");
        QTest::newRow("brackets the wrong way round") << QByteArray("\\ include >x< y") << true << QByteArray(">x<");
        QTest::newRow("two opening brackets") << QByteArray("\\ include <a> <b>") << true << QByteArray("<a>");
        QTest::newRow("unquoted name lower-cased") << QByteArray("\\ INCLUDE MixedCase.Fs") << true << QByteArray("mixedcase.fs");
        QTest::newRow("up to the next blank") << QByteArray("( include dir/x.fs )") << true << QByteArray("dir/x.fs");
        QTest::newRow("second blank: empty name") << QByteArray("\\ include  x.fs") << true << QByteArray("");
        QTest::newRow("leading tab removed") << QByteArray("\\ include \t\x01x.fs y") << true << QByteArray("x.fs");
        QTest::newRow("tab after the name stays") << QByteArray("\\ include x.fs\t\\ note here") << true << QByteArray("x.fs\t\\");
        QTest::newRow("first include word") << QByteArray("#include a.fs \\ include b.fs") << true << QByteArray("a.fs");
        QTest::newRow("only A to Z lower-cased") << QByteArray("\\ include \xc9T\xc9.FS") << true << QByteArray("\xc9t\xc9.fs");
        QTest::newRow("no rule: name unchanged") << QByteArray("\\ include") << false << QByteArray("previous");
    }
    void getParseFilename()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, applies);
        QFETCH(QByteArray, name);
        QByteArray got("previous");
        QCOMPARE(GetParseFilename(line, &got), applies);
        QCOMPARE(got, name);
    }

    void duplicateGuard_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QList<QByteArray>>("included");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<bool>("listed");
        using L = QList<QByteArray>;
        QTest::newRow("new name") << QByteArray("b.fs") << L{"a.fs"} << QByteArray("/src/main.fs") << false;
        QTest::newRow("same name, other case") << QByteArray("mylib.FS") << L{"MyLib.fs"} << QByteArray() << true;
        QTest::newRow("tail of an earlier name") << QByteArray("lib.fs") << L{"core.fs", "mylib.fs"} << QByteArray() << true;
        QTest::newRow("inside the editor's file name") << QByteArray("main.fs") << L{} << QByteArray("/home/u/Forth/Main.fs") << true;
        QTest::newRow("empty name never listed") << QByteArray() << L{""} << QByteArray("x") << false;
        QTest::newRow("longer than any entry") << QByteArray("a.fsx") << L{"a.fs"} << QByteArray() << false;
    }
    void duplicateGuard()
    {
        QFETCH(QByteArray, name);
        QFETCH(QList<QByteArray>, included);
        QFETCH(QByteArray, current);
        QFETCH(bool, listed);
        QCOMPARE(includeAlreadyListed(name, included, current), listed);
    }

    // One line L in the source window (staging: L, "next") or in an include file
    // (staging: "\ include inc.fs", inc.fs: L, "next"). "there.fs" holds "t1", so a
    // followed directive naming it sends t1. A line that ends its file keeps "next"
    // from being sent.
    void directiveTable_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("inInclude");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<int>("sent");   // how often L itself was sent
        QTest::addColumn<int>("logged"); // how often L itself was logged
        QTest::addColumn<bool>("followed");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<bool>("endsFile");
        const bool S = false, I = true;
        auto row = [](const char *name, const QByteArray &l, bool inc, bool acc, bool skp, int sent, int logged, bool fol, bool clr, bool ends) {
            QTest::newRow(name) << l << inc << acc << skp << sent << logged << fol << clr << ends;
        };
        //   name                                  line                           where acc skip sent log  fol  clr  ends
        row("S forth line",                       "1 2 + .",                      S, true, true,  1, 0, false, false, false);
        row("S empty line",                       "",                             S, true, false, 0, 0, false, false, false);
        row("S blank line",                       "   ",                          S, true, true,  1, 0, false, false, false);
        row("S comment skipped",                  "\\ comment",                   S, true, true,  0, 0, false, false, false);
        row("S comment sent",                     "\\ comment",                   S, true, false, 1, 0, false, false, false);
        row("S blanks before the backslash",      "   \\ comment",                S, true, true,  1, 0, false, false, false);
        row("S log, skipped",                     "\\ log text",                  S, true, true,  0, 1, false, false, false);
        row("S log, sent",                        "\\ log text",                  S, true, false, 1, 1, false, false, false);
        row("S paren log always sent",            "( LOG text )",                 S, true, true,  1, 1, false, false, false);
        row("S log without blank",                "\\log x",                      S, true, false, 1, 0, false, false, false);
        row("S cls at the end",                   ": x ; \\ cls",                 S, true, true,  1, 0, false, true,  false);
        row("S cls alone",                        "\\ CLS",                       S, true, true,  0, 0, false, true,  false);
        row("S include, skipped",                 "\\ include there.fs",          S, true, true,  0, 1, true,  false, false);
        row("S include, sent first",              "\\ include there.fs",          S, true, false, 1, 1, true,  false, false);
        row("S include not accepted",             "\\ include there.fs",          S, false, false, 0, 0, false, false, false);
        row("S hash include",                     "#include <there.fs>",          S, true, false, 0, 1, true,  false, false);
        row("S paren include not sent",           "( include there.fs )",         S, true, false, 0, 1, true,  false, false);
        row("S include word without blank",       "\\ includethere.fs",           S, true, false, 0, 0, false, false, false);
        row("S hash include, not accepted",       "#include",                     S, false, false, 0, 0, false, false, false);
        row("S log and include",                  "\\ log \\ include there.fs",   S, true, true,  0, 2, true,  false, false);
        row("S eof inside code",                  ".\" x \\ eof\"",               S, true, false, 0, 0, false, false, true);
        row("S hash eof",                         "#EOF",                         S, true, false, 0, 0, false, false, true);
        row("S paren eof",                        "( eof )",                      S, true, false, 0, 0, false, false, true);
        row("I forth line",                       "1 2 + .",                      I, true, true,  1, 0, false, false, false);
        row("I empty line",                       "",                             I, true, false, 0, 0, false, false, false);
        row("I comment skipped",                  "\\ comment",                   I, true, true,  0, 0, false, false, false);
        row("I comment sent",                     "\\ comment",                   I, true, false, 1, 0, false, false, false);
        row("I log, skipped",                     "\\ log text",                  I, true, true,  0, 1, false, false, false);
        row("I cls at the end does not clear",    ": x ; \\ cls",                 I, true, true,  1, 0, false, false, false);
        row("I cls needs its blank",              "\\ cls",                       I, true, false, 1, 0, false, false, false);
        row("I cls at the start",                 "\\ CLS page",                  I, true, false, 1, 0, false, true,  false);
        row("I include, skipped",                 "\\ include there.fs",          I, true, true,  0, 1, true,  false, false);
        row("I include, sent first",              "\\ include there.fs",          I, true, false, 1, 1, true,  false, false);
        row("I include without accept",           "\\ include there.fs",          I, false, true, 0, 1, true,  false, false);
        row("I paren include sent",               "( include there.fs )",         I, true, true,  1, 1, true,  false, false);
        row("I hash include never sent",          "#include <there.fs>",          I, true, false, 0, 1, true,  false, false);
        row("I include word without blank",       "( includes )",                 I, true, false, 0, 0, false, false, false);
        row("I eof, skipped",                     "\\ eof",                       I, true, true,  0, 1, false, false, true);
        row("I eof, sent",                        "\\ EOF",                       I, true, false, 1, 1, false, false, true);
        row("I hash eof never sent",              "#eof",                         I, true, false, 0, 1, false, false, true);
        row("I paren eof sent",                   "( eof )",                      I, true, false, 1, 1, false, false, true);
        row("I paren eof, skipped",               "( eof )",                      I, true, true,  0, 1, false, false, true);
        row("I paren line sent",                  "( comment )",                  I, true, true,  1, 0, false, false, false);
    }
    void directiveTable()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, inInclude);
        QFETCH(bool, accept);
        QFETCH(bool, skip);
        QFETCH(int, sent);
        QFETCH(int, logged);
        QFETCH(bool, followed);
        QFETCH(bool, cleared);
        QFETCH(bool, endsFile);

        writeFile(QStringLiteral("there.fs"), "t1\r\n");
        ScriptedBoard board;
        board.skip = skip;
        QList<QByteArray> staging;
        if (inInclude) {
            // The source window must follow its own directive; the include file ignores cb1.
            writeFile(QStringLiteral("inc.fs"), line + "\r\nnext\r\n");
            staging = {"\\ include inc.fs"};
            board.accept = true;
        } else {
            staging = {line, "next"};
            board.accept = accept;
        }
        if (inInclude) // from here on "Accept  INCLUDE files" must not matter
            board.onViewOpened = [&board, accept](int) { board.accept = accept; };
        UploadEngine engine(&board, &board.port, &board.cancelButton);
        QSignalSpy done(&engine, &UploadEngine::finished);
        QVERIFY(engine.start(staging));
        QVERIFY(done.count() == 1 || done.wait(5000));
        QCOMPARE(done.at(0).at(0).toBool(), false);

        const QList<QByteArray> lines = board.sentLines();
        QCOMPARE(int(lines.count(line)), sent);
        QCOMPARE(int(board.logs.count(line)), logged);
        QCOMPARE(lines.contains("t1"), followed);
        QCOMPARE(board.clears > 0, cleared);
        QCOMPARE(lines.contains("next"), !endsFile);
        QCOMPARE(engine.includeLevel(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDirectives)
#include "tst_directives.moc"
