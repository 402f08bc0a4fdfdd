// The unknown-word rule: a table of texts (with include files on disk) and the words
// the board would not know in them, and edits that must leave the check where a fresh
// check of the edited text would be.
#include "common/TextRules.h"
#include "source/WordCheck.h"

#include <QTemporaryDir>
#include <QtTest>

using Files = QMap<QString, QByteArray>;
using Words = QList<QByteArray>;

namespace {

QByteArray describe(const QList<WordCheck::Unknown> &unknown)
{
    QByteArray out;
    for (const auto &u : unknown) {
        if (!out.isEmpty()) out += ' ';
        out += QByteArray::number(u.line) + ':' + u.word;
    }
    return out;
}

// The check as the editor sets it up: the text, then what its include files define.
void loadIncludes(WordCheck *check, const QByteArray &mainFile)
{
    const IncludeTree tree = readIncludeTree(check->includeNames(), mainFile);
    Words defined;
    for (const IncludedFile &f : tree.files)
        defined += definitionsIn(f.lines, Directives::Context::IncludeFile);
    check->setOtherDefinitions(defined);
}

const Words kBoard = {"dup", "drop", "swap", "+", "*", ".", ":", ";", "cr", "emit", "hex", "decimal", "variable",
                      "constant", "create", "allot", "!", "@", "type", "s\"", ".\"", "char"};

}

class TestWordCheck : public QObject {
    Q_OBJECT
private slots:
    void unknown_data()
    {
        QTest::addColumn<Words>("board");
        QTest::addColumn<bool>("exactCase");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Files>("files");
        QTest::addColumn<QByteArray>("unknown");
        auto row = [](const char *name, const QByteArray &text, const QByteArray &unknown, Files files = {},
                      bool exact = false, Words board = kBoard) {
            QTest::newRow(name) << board << exact << text << files << unknown;
        };
        row("a misspelt word", "1 2 + .\ndup zork drop", "2:zork");
        row("every use is counted", "zork zork\nzork", "1:zork 1:zork 2:zork");
        row("defined before", ": sq dup * ;\n3 sq .", "");
        row("defined later in the file", "3 sq .\n: sq dup * ;", "");
        row("variable, constant, create", "variable v 1 constant c create b 2 allot\nv @ c b", "");
        row("the name itself is no use", ": new zork ;", "1:zork");
        row("a number in hex", "$ff %101 #10 -3 12. .", "");
        row("a bare hex number after hex", "hex ff dead decimal", "");
        row("a bare hex number in decimal", "ff", "1:ff");
        row("the base carries to the next line", "hex\nff decimal\nff", "3:ff");
        row("a word in a backslash comment", "dup \\ zork", "");
        row("a word in a paren comment", "( zork ) dup", "");
        row("a comment over lines", "( start\nzork\nend ) blah", "3:blah");
        row("a word in a string", ".\" zork\" s\" zork\" type", "");
        row("a character literal", "char Q emit", "");
        row("a directive line", "\\ log zork\n\\ eof zork", "");
        row("after the end of file", "dup\n\\ eof\nzork", "");
        row("a definition after the end of file", "sq\n\\ eof\n: sq dup * ;", "1:sq");
        row("case on FlashForth", ": Sq DUP * ;\n2 sq CR Dup", "");
        row("case on a board that keeps it", "DUP Cr dup", "1:DUP 1:Cr", {}, true);
        row("defined in another case, exact", ": Sq dup * ;\nsq", "2:sq", {}, true);
        row("no board words: nothing to check", "zork blah", "", {}, false, {});
        row("defined in an include", "\\ include lib.fs\nbar baz", "2:baz", {{"lib.fs", ": bar ;\r\n"}});
        row("include named in quotes", "\\ include \"my lib.fs\"\nbar", "", {{"my lib.fs", "variable bar\n"}});
        row("nested include", "#include a.fs\nbar", "", {{"a.fs", "\\ include b.fs\n"}, {"b.fs", ": bar ;"}});
        row("include file missing", "\\ include gone.fs\nbar", "2:bar");
        row("only definitions count, not uses", "\\ include lib.fs\nzork", "2:zork", {{"lib.fs", "zork\n"}});
        row("an include file's comment defines nothing", "\\ include lib.fs\nbar", "2:bar",
            {{"lib.fs", "\\ : bar ;\n( : bar ; )\n"}});
        row("include after eof in the include file", "\\ include a.fs\nbar", "2:bar",
            {{"a.fs", "\\ eof\n: bar ;"}});
    }
    void unknown()
    {
        QFETCH(Words, board);
        QFETCH(bool, exactCase);
        QFETCH(QByteArray, text);
        QFETCH(Files, files);
        QFETCH(QByteArray, unknown);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QFile f(dir.filePath(it.key()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
        WordCheck check(exactCase ? WordCheck::CaseRule::Exact : WordCheck::CaseRule::IgnoreCase);
        check.setBoardWords(board);
        check.setText(splitTextLines(text));
        loadIncludes(&check, QFile::encodeName(dir.filePath("main.fs")));
        QCOMPARE(describe(check.unknownWords()), unknown);
        QCOMPARE(check.unknownCount(), int(check.unknownWords().size()));
        QCOMPARE(check.unknownWords(1).size(), qMin<qsizetype>(1, check.unknownWords().size()));
    }

    // An edit rescans its lines (and those whose start state moved); what it leaves must
    // be what a fresh check of the edited text finds.
    void edit_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QByteArray>("added");
        QTest::addColumn<QByteArray>("unknown");
        QTest::addColumn<int>("scanned");
        QTest::newRow("typing a misspelt word") << QByteArray("dup\ndrop\nswap") << 1 << 1 << QByteArray("drpo") << QByteArray("2:drpo") << 1;
        QTest::newRow("fixing it") << QByteArray("dup\ndrpo\nswap") << 1 << 1 << QByteArray("drop") << QByteArray("") << 1;
        QTest::newRow("removing a definition") << QByteArray(": sq dup * ;\nsq\nsq") << 0 << 1 << QByteArray() << QByteArray("1:sq 2:sq") << 0;
        QTest::newRow("adding one after the uses") << QByteArray("sq\nsq") << 2 << 0 << QByteArray(": sq dup * ;") << QByteArray("") << 1;
        QTest::newRow("renaming one") << QByteArray(": sq dup * ;\nsq") << 0 << 1 << QByteArray(": sqr dup * ;") << QByteArray("2:sq") << 1;
        QTest::newRow("opening a comment hides the lines after")
            << QByteArray("dup\nzork\nblah\n) cr") << 0 << 1 << QByteArray("( dup") << QByteArray("") << 4;
        QTest::newRow("closing it shows them again")
            << QByteArray("( dup\nzork\nblah\n) cr") << 0 << 1 << QByteArray("dup") << QByteArray("2:zork 3:blah 4:)") << 4;
        QTest::newRow("hex reaches the lines after") << QByteArray("decimal\nff\nab") << 0 << 1 << QByteArray("hex") << QByteArray("") << 3;
        QTest::newRow("splitting a line") << QByteArray("dup zork drop") << 0 << 1 << QByteArray("dup\nzork\ndrop") << QByteArray("2:zork") << 3;
        QTest::newRow("joining lines") << QByteArray("dup\nzork\ndrop") << 0 << 3 << QByteArray("dup zork drop") << QByteArray("1:zork") << 1;
        QTest::newRow("an end of file hides the rest") << QByteArray("dup\nzork\nblah") << 1 << 0 << QByteArray("\\ eof") << QByteArray("") << 3;
        QTest::newRow("removing the lines that closed a comment")
            << QByteArray("( open\nx\n) dup\nzork") << 1 << 2 << QByteArray("y") << QByteArray("") << 2;
        QTest::newRow("removing the last lines") << QByteArray("dup\nzork\nblah") << 1 << 2 << QByteArray() << QByteArray("") << 0;
    }
    void edit()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, first);
        QFETCH(int, removed);
        QFETCH(QByteArray, added);
        QFETCH(QByteArray, unknown);
        QFETCH(int, scanned);
        WordCheck check;
        check.setBoardWords(kBoard);
        check.setText(splitTextLines(before));
        const quint64 known = check.knownGeneration();
        const Words addedLines = added.isEmpty() ? Words() : added.split('\n');
        QCOMPARE(check.replaceLines(first, removed, addedLines), scanned);
        QCOMPARE(describe(check.unknownWords()), unknown);
        QCOMPARE(check.unknownCount(), int(check.unknownWords().size()));

        Words after = splitTextLines(before);
        after.remove(first, removed);
        for (int i = 0; i < addedLines.size(); ++i)
            after.insert(first + i, addedLines.at(i));
        WordCheck fresh;
        fresh.setBoardWords(kBoard);
        fresh.setText(after);
        QCOMPARE(describe(check.unknownWords()), describe(fresh.unknownWords()));
        QCOMPARE(check.lineCount(), fresh.lineCount());
        // A definition that came or went changes what is known elsewhere: whoever shows
        // the words again must hear of it.
        if (fresh.definedWords() != definitionsIn(splitTextLines(before), Directives::Context::SourceWindow))
            QVERIFY(check.knownGeneration() != known);
    }

    // A keystroke in a long file rescans its own line only.
    void longFileEdit()
    {
        Words lines;
        for (int i = 0; i < 10000; ++i)
            lines.append(QByteArray(": w") + QByteArray::number(i) + " dup * ; \\ line");
        WordCheck check;
        check.setBoardWords(kBoard);
        check.setText(lines);
        QCOMPARE(check.replaceLines(5000, 1, {": w5000 dup * zork ;"}), 1);
        QCOMPARE(describe(check.unknownWords()), QByteArray("5001:zork"));
        QCOMPARE(check.lineCount(), 10000);
    }

    void caseRuleChange()
    {
        WordCheck check;
        check.setBoardWords({"DUP"});
        check.setText({"dup Dup"});
        QCOMPARE(check.unknownCount(), 0);
        check.setCaseRule(WordCheck::CaseRule::Exact);
        QCOMPARE(describe(check.unknownWords()), QByteArray("1:dup 1:Dup"));
        check.setCaseRule(WordCheck::CaseRule::IgnoreCase);
        QCOMPARE(check.unknownCount(), 0);
    }

    void wordFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Words>("words");
        QTest::newRow("blanks and line ends") << QByteArray("dup drop\r\nswap\n\nover\trot  ") << Words{"dup", "drop", "swap", "over", "rot"};
        QTest::newRow("last word without a line end") << QByteArray("a b") << Words{"a", "b"};
        QTest::newRow("symbols stay") << QByteArray(".\" s\" ( \\ ; ") << Words{".\"", "s\"", "(", "\\", ";"};
        QTest::newRow("empty") << QByteArray("\r\n ") << Words{};
    }
    void wordFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Words, words);
        QCOMPARE(parseWordFile(bytes), words);
    }
};

QTEST_APPLESS_MAIN(TestWordCheck)
#include "tst_wordcheck.moc"
