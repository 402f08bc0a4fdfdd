// The Forth editor widget: colours and underlines as formats only (the text stays what
// was typed), the check kept in step with typing, the gutter, the current-line mark
// and "Go to line".
#include "../terminal/Typing.h"

#include "common/Asker.h"
#include "common/Bytes.h"
#include "source/CodeEditor.h"
#include "source/ForthHighlighter.h"
#include "source/SourceWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using ForthSyntax::Kind;
// Drives a real CodeEditor with a ForthHighlighter on its document and reads back what the text
// layout shows. The word-check tests hand the highlighter the words of kBoard, change the text by
// keys or cursors, and compare unknownCount() with the wave underlines that formatAt() finds. The
// count is expected to be right straight after an edit, while underlines on other lines may follow
// later, so a test calls settle() or polls before it looks at those. Lines count from 0 in
// formatAt() and in blocks, from 1 in unknownWords() and goToLine().
Q_DECLARE_METATYPE(ForthSyntax::Kind)

namespace {

// The format the highlighter gave the character at `column` of line `line` (from 0).
QTextCharFormat formatAt(const QTextDocument *doc, int line, int column)
{
    // A syntax highlighter keeps its formats in the block's layout, not in the document's own
    // character formats, so they are read from there. The line must exist in the document.
    const QTextBlock b = doc->findBlockByNumber(line);
    // Ranges are half open: one with start 4 and length 6 covers columns 4 to 9.
    for (const QTextLayout::FormatRange &r : b.layout()->formats())
        if (column >= r.start && column < r.start + r.length) return r.format;
    // A default format has neither a foreground brush nor an underline, so a character outside the
    // ranges reads as plain.
    return QTextCharFormat();
}

bool underlined(const QTextDocument *doc, int line, int column)
{
    return formatAt(doc, line, column).underlineStyle() == QTextCharFormat::WaveUnderline;
}

// Words such as zork, dorp, sq, cube and blink are left out on purpose: the tests need them
// unknown until a text or an include defines them.
const QList<QByteArray> kBoard = {"dup", "drop", "*", ":", ";", ".", "cr", "swap", "emit"};

// WCAG's contrast ratio of two colours.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance from 0 (black) to 1 (white): each channel is made linear first, then
    // weighted by how bright the eye sees it.
    auto lum = [](const QColor &c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double l1 = lum(a), l2 = lum(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, two equal colours give 1.
    return (qMax(l1, l2) + 0.05) / (qMin(l1, l2) + 0.05);
}

struct Fixture {
    CodeEditor editor;
    // Works on the document that `editor` owns, so it is of use only as long as the editor lives.
    ForthHighlighter *hl;
    Fixture()
    {
        hl = new ForthHighlighter(editor.document());
        editor.resize(500, 400);
        // A child of a window that is not shown is never visible, so without this the gutter
        // test's last check would pass whatever the editor did.
        editor.show();
    }
};

}

class TestCodeEditor : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test and every data row, also when a check failed and left the test early.
    // The hook of goToLine() refers to that test's local variables and must not outlive them.
    void cleanup() { Asker::setHook(nullptr); }

    // The colour of each kind of span, as the editor shows it.
    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("kind"); // -1: no colour
        QTest::newRow("comment") << "dup \\ note" << 0 << 6 << int(Kind::Comment);
        QTest::newRow("word stays plain") << "dup \\ note" << 0 << 1 << -1;
        QTest::newRow("string") << ".\" hi\" cr" << 0 << 3 << int(Kind::String);
        QTest::newRow("number") << "$ff emit" << 0 << 1 << int(Kind::Number);
        QTest::newRow("definition name") << ": square dup * ;" << 0 << 3 << int(Kind::DefinitionName);
        // Column 12 is the b of lib.fs: the file name has the directive's colour too, although the
        // line starts with a backslash like a comment.
        QTest::newRow("directive") << "\\ include lib.fs" << 0 << 12 << int(Kind::Directive);
        QTest::newRow("comment over lines") << "( one\ntwo\n) dup" << 1 << 1 << int(Kind::Comment);
        QTest::newRow("after the comment") << "( one\ntwo\n) dup" << 2 << 3 << -1;
        QTest::newRow("base from an earlier line") << "hex\nff emit" << 1 << 0 << int(Kind::Number);
    }
    void colours()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(int, kind);
        Fixture f;
        f.editor.setPlainText(text);
        const QTextCharFormat got = formatAt(f.editor.document(), line, column);
        if (kind < 0) {
            QVERIFY(!got.hasProperty(QTextFormat::ForegroundBrush));
        } else {
            // The expected colour is asked of the highlighter, so the row checks which kind was
            // chosen and holds under any palette.
            QCOMPARE(got.foreground().color(), f.hl->formatOf(Kind(kind)).foreground().color());
        }
        // The check item: no colours at all.
        f.hl->setColoursShown(false);
        QVERIFY(!formatAt(f.editor.document(), line, column).hasProperty(QTextFormat::ForegroundBrush));
    }

    // Colouring is no edit: the editor reports no change of its text (the source window
    // marks the text changed on every report).
    void colouringIsNoEdit()
    {
        // No Fixture here: the spy has to start after the text is set, which is a change, but
        // before the highlighter exists, so that its first colouring is watched as well.
        CodeEditor editor;
        editor.setPlainText(QStringLiteral(": sq dup * ;\n( open\nzork"));
        QSignalSpy changed(&editor, &QPlainTextEdit::textChanged);
        auto *hl = new ForthHighlighter(editor.document());
        editor.show();
        // QSyntaxHighlighter puts its first pass off to the event loop; the wait lets it run
        // before the other calls.
        QTest::qWait(50);
        hl->setBoardWords(kBoard, WordCheck::CaseRule::IgnoreCase);
        hl->setColoursShown(false);
        hl->setColoursShown(true);
        hl->setPalette(QPalette(Qt::white, Qt::black));
        hl->settle();
        QCOMPARE(changed.count(), 0);
    }

    // Colours are shown only: the text, the undo stack and the modified flag stay as they were.
    void textStaysAsTyped()
    {
        Fixture f;
        QString text;
        for (int b = 1; b < 256; ++b)
            if (b != '\n' && b != '\r') text += bytesToText(QByteArray(1, char(b)));
        text += QStringLiteral("\n: x .\" a\" ( b\nc ) $1f \\ include no.fs\n\t\\ eof\nafter");
        f.hl->setBoardWords(kBoard, WordCheck::CaseRule::IgnoreCase);
        f.editor.setPlainText(text);
        // Sets a known start for the modified flag; setPlainText() has already emptied the undo
        // history. Whatever shows up below comes from the highlighter.
        f.editor.document()->setModified(false);
        f.hl->rehighlight();
        f.hl->setColoursShown(false);
        f.hl->setColoursShown(true);
        f.hl->setPalette(QPalette(Qt::black, Qt::darkGray));
        QCOMPARE(memoRawText(&f.editor), text);
        QVERIFY(!f.editor.document()->isModified());
        QVERIFY(!f.editor.document()->isUndoAvailable());
    }

    // The colours read on a light and on a dark theme.
    void readableOnBothThemes_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("dark") << QColor(0x23, 0x26, 0x2e) << QColor(0xe0, 0xe0, 0xe0);
    }
    void readableOnBothThemes()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        Fixture f;
        QPalette pal;
        pal.setColor(QPalette::Base, base);
        pal.setColor(QPalette::Text, text);
        // Chosen by the base colour as a theme would: white has lightness 255 and gets the darker
        // grey, the dark base has 40 and gets the lighter one.
        pal.setColor(QPalette::PlaceholderText, base.lightness() < 128 ? QColor(0x9a, 0x9a, 0x9a) : QColor(0x70, 0x70, 0x70));
        f.hl->setPalette(pal);
        for (Kind k : {Kind::Comment, Kind::String, Kind::Number, Kind::DefinitionName, Kind::Directive}) {
            const QColor c = f.hl->formatOf(k).foreground().color();
            QVERIFY2(contrast(c, base) >= 4.0, qPrintable(QStringLiteral("kind %1: %2 on %3 has contrast %4")
                                                              .arg(int(k)).arg(c.name(), base.name())
                                                              .arg(contrast(c, base))));
        }
        // The underline colour has a lower limit than the text colours, as it draws a line and no
        // letters.
        QVERIFY(contrast(f.hl->unknownColour(), base) >= 3.0);
    }

    // A misspelt word typed into the editor is underlined and counted at once; fixing it
    // takes both away.
    void typingAMisspeltWord()
    {
        Fixture f;
        // The line break at the end leaves an empty second line, where the typed words go.
        f.editor.setPlainText(QStringLiteral("1 dup .\n"));
        f.hl->setBoardWords(kBoard, WordCheck::CaseRule::IgnoreCase);
        QSignalSpy counts(f.hl, &ForthHighlighter::unknownCountChanged);
        f.editor.moveCursor(QTextCursor::End);
        typeKeys(&f.editor, QStringLiteral("2 dorp"));
        QCOMPARE(f.hl->unknownCount(), 1);
        QVERIFY(!counts.isEmpty());
        // The signal carries the new count; the last one sent must agree with unknownCount().
        QCOMPARE(counts.last().at(0).toInt(), 1);
        QVERIFY(underlined(f.editor.document(), 1, 3));
        QVERIFY(!underlined(f.editor.document(), 0, 2));
        QCOMPARE(f.hl->unknownWords().size(), 1);
        // Counted from 1, so this is the same line that underlined() was asked about as 1.
        QCOMPARE(f.hl->unknownWords().first().line, 2);
        QCOMPARE(f.hl->unknownWords().first().word, QByteArray("dorp"));
        // Three steps back turn "2 dorp" into "2 d"; typing "rop" then makes it "2 drop".
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&f.editor, Qt::Key_Backspace);
        typeKeys(&f.editor, QStringLiteral("rop"));
        QCOMPARE(f.hl->unknownCount(), 0);
        QCOMPARE(counts.last().at(0).toInt(), 0);
        QVERIFY(!underlined(f.editor.document(), 1, 3));
        // The same word in a comment is not looked at.
        typeKeys(&f.editor, QStringLiteral(" \\ zork"));
        QCOMPARE(f.hl->unknownCount(), 0);
    }

    // A definition typed after its use takes the underline away from the use after a
    // pause, the count at once; on FlashForth case does not matter.
    void definitionLaterInTheText()
    {
        Fixture f;
        f.editor.setPlainText(QStringLiteral("3 SQ .\n"));
        f.hl->setBoardWords(kBoard, WordCheck::CaseRule::IgnoreCase);
        QVERIFY(underlined(f.editor.document(), 0, 2));
        f.editor.moveCursor(QTextCursor::End);
        typeKeys(&f.editor, QStringLiteral(": sq dup * ;"));
        // No event loop has been run by this test since the last key, so the count may not depend
        // on the pause. The underline on the line above may, and is polled for.
        QCOMPARE(f.hl->unknownCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!underlined(f.editor.document(), 0, 2), 5000);
        // Taking it away brings the underline back.
        QTextCursor c(f.editor.document()->findBlockByNumber(1));
        c.select(QTextCursor::LineUnderCursor);
        c.removeSelectedText();
        QCOMPARE(f.hl->unknownCount(), 1);
        // Brings the underlines up to date now instead of waiting for the pause to pass.
        f.hl->settle();
        QVERIFY(underlined(f.editor.document(), 0, 2));
    }

    // A paste that uses a word and defines it is shown right at once, not after the pause:
    // the check hears of an edit before the edited lines are coloured.
    void pasteThatDefinesItsWord()
    {
        Fixture f;
        f.hl->setBoardWords(kBoard, WordCheck::CaseRule::IgnoreCase);
        // One insertion, so the use and its definition reach the check as a single edit. The
        // checks below come without settle().
        f.editor.insertPlainText(QStringLiteral("3 cube .\n: cube dup dup * * ;\n"));
        QCOMPARE(f.hl->unknownCount(), 0);
        QVERIFY(!underlined(f.editor.document(), 0, 3));
    }

    // Edits of every kind (typing, deleting across lines, pasting lines, undo, redo)
    // leave the check where a fresh check of the editor's text is.
    void checkFollowsEdits_data()
    {
        QTest::addColumn<quint32>("seed");
        // Fixed seeds give the same edits on every run, so a failing row can be repeated by its
        // name.
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void checkFollowsEdits()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rnd(seed);
        // Openers and closers come unpaired, so comments, definitions, number bases and the end
        // marker reach over lines and change the meaning of text far below an edit.
        const QStringList pieces = {"dup ", "zork ", ": sq ", "; ", "( ", ") ", "\\ ", "\n", ".\" x\" ", "hex ",
                                    "ff ", "decimal ", "\\ eof\n", "sq ", "\n\n", "\\ log x\n"};
        Fixture f;
        f.hl->setBoardWords(kBoard, WordCheck::CaseRule::IgnoreCase);
        for (int step = 0; step < 300; ++step) {
            QTextCursor c(f.editor.document());
            // characterCount() includes the final block's end, which is no place to type after: an
            // empty document counts 1 and gives length 0.
            const int length = f.editor.document()->characterCount() - 1;
            // bounded() leaves out its upper limit, hence the + 1: positions 0 to length can all
            // come up.
            c.setPosition(int(rnd.bounded(length + 1)));
            // Two of the five values insert, and one each deletes, undoes and redoes, so the text
            // tends to grow.
            switch (rnd.bounded(5)) {
            case 0:
            case 1: c.insertText(pieces.at(int(rnd.bounded(int(pieces.size()))))); break;
            case 2:
                // Selects up to 11 characters, cut off at the end of the text: with length 10,
                // position 5 and a draw of 7 the selection ends at 10. A line break inside it
                // joins two lines.
                c.setPosition(qMin(length, c.position() + int(rnd.bounded(12))), QTextCursor::KeepAnchor);
                c.removeSelectedText();
                break;
            case 3: f.editor.undo(); break;
            default: f.editor.redo(); break;
            }
            // The reference: a new check that reads the whole text at once and so carries nothing
            // over from earlier edits.
            WordCheck fresh;
            fresh.setBoardWords(kBoard);
            QList<QByteArray> lines;
            for (QTextBlock b = f.editor.document()->begin(); b.isValid(); b = b.next())
                lines.append(textToProbeBytes(b.text()));
            fresh.setText(lines);
            // Compared after every step and before any settle(), so a check that lags behind shows
            // at the very edit that caused it.
            QCOMPARE(f.hl->check().lineCount(), fresh.lineCount());
            QCOMPARE(f.hl->unknownCount(), fresh.unknownCount());
            QCOMPARE(f.hl->unknownWords(), fresh.unknownWords());
            // True at steps 24, 49 and so on to 299, which makes 12 looks at the underlines in a
            // row.
            if (step % 25 != 24) continue;
            // After the pause the underlines are where the check has its words.
            f.hl->settle();
            QList<QPair<int, int>> marked, expected;
            for (QTextBlock b = f.editor.document()->begin(); b.isValid(); b = b.next())
                for (const QTextLayout::FormatRange &r : b.layout()->formats())
                    if (r.format.underlineStyle() == QTextCharFormat::WaveUnderline)
                        marked.append({b.blockNumber() + 1, r.start});
            for (const WordCheck::Unknown &u : fresh.unknownWords()) expected.append({u.line, u.column});
            // Both lists run in text order, so a missing, extra or shifted underline fails, and so
            // does one split into two ranges.
            QCOMPARE(marked, expected);
        }
    }

    // Words defined in an include file the text names (beside the text's file) are known.
    void definedInAnInclude()
    {
        QTemporaryDir dir;
        QFile lib(dir.filePath("lib.fs"));
        QVERIFY(lib.open(QIODevice::WriteOnly));
        lib.write(": blink ;\r\nvariable led\r\n");
        lib.close();
        Fixture f;
        f.hl->setBoardWords(kBoard, WordCheck::CaseRule::IgnoreCase);
        // main.fs is never created; only its folder matters, as the place where lib.fs is looked
        // for.
        f.hl->setFileName(QFile::encodeName(dir.filePath("main.fs")));
        f.editor.setPlainText(QStringLiteral("blink led\n"));
        // The include line is not there yet, so both words are unknown. This shows that the 0
        // further down comes from the include.
        QCOMPARE(f.hl->unknownCount(), 2);
        f.editor.moveCursor(QTextCursor::Start);
        typeKeys(&f.editor, QStringLiteral("\\ include lib.fs"));
        QTest::keyClick(&f.editor, Qt::Key_Return);
        f.hl->settle();
        QCOMPARE(f.hl->unknownCount(), 0);
        QVERIFY(!underlined(f.editor.document(), 1, 1));
    }

    // Without the board's words nothing is underlined or counted; turned off, neither.
    void nothingToCheckAgainst()
    {
        Fixture f;
        f.editor.setPlainText(QStringLiteral("zork blah"));
        QCOMPARE(f.hl->unknownCount(), 0);
        QVERIFY(!underlined(f.editor.document(), 0, 1));
        f.hl->setBoardWords(kBoard, WordCheck::CaseRule::IgnoreCase);
        // The text has not changed since the count of 0: handing over the board's words alone must
        // start a check.
        QCOMPARE(f.hl->unknownCount(), 2);
        QVERIFY(underlined(f.editor.document(), 0, 1));
        f.hl->setUnknownShown(false);
        QCOMPARE(f.hl->unknownCount(), 0);
        QVERIFY(!underlined(f.editor.document(), 0, 1));
    }

    void gutter()
    {
        Fixture f;
        f.editor.setPlainText(QStringLiteral("a"));
        const int narrow = f.editor.gutterWidth();
        // The checks below measure against this width, and a gutter of no width would let them
        // pass without showing anything.
        QVERIFY(narrow > 0);
        // The text starts right of the gutter.
        QCOMPARE(f.editor.viewport()->geometry().left(), f.editor.contentsRect().left() + narrow);
        QString many;
        // 12000 line breaks make 12001 lines, so the highest number has five digits.
        for (int i = 0; i < 12000; ++i) many += QStringLiteral("dup\n");
        f.editor.setPlainText(many);
        QVERIFY(f.editor.gutterWidth() > narrow); // five digits need more room than three
        QCOMPARE(f.editor.viewport()->geometry().left(), f.editor.contentsRect().left() + f.editor.gutterWidth());
        QCOMPARE(f.editor.gutter()->width(), f.editor.gutterWidth());
        f.editor.setLineNumbersShown(false);
        // With the numbers off the margin must go as well, or an empty strip would stay beside the
        // text.
        QCOMPARE(f.editor.viewport()->geometry().left(), f.editor.contentsRect().left());
        QVERIFY(!f.editor.gutter()->isVisible());
    }

    void currentLineMark()
    {
        Fixture f;
        f.editor.setPlainText(QStringLiteral("one\ntwo\nthree"));
        f.editor.goToLine(2);
        const auto marks = f.editor.extraSelections();
        QVERIFY(!marks.isEmpty());
        // This property stretches the mark over the width of the viewport instead of just the
        // selected characters.
        QVERIFY(marks.first().format.property(QTextFormat::FullWidthSelection).toBool());
        QCOMPARE(marks.first().cursor.blockNumber(), 1);
        f.editor.goToLine(3);
        QCOMPARE(f.editor.extraSelections().first().cursor.blockNumber(), 2);
        QCOMPARE(f.editor.toPlainText(), QStringLiteral("one\ntwo\nthree"));
    }

    void goToLine_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("warned");
        QTest::newRow("a line") << "4" << true << 4 << false;
        QTest::newRow("blanks around it") << " 2 " << true << 2 << false;
        QTest::newRow("past the end: the last line") << "99" << true << 5 << false;
        QTest::newRow("cancelled") << "" << false << 3 << false;
        QTest::newRow("not a number") << "four" << true << 3 << true;
        QTest::newRow("zero") << "0" << true << 3 << true;
    }
    void goToLine()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        QFETCH(int, line);
        QFETCH(bool, warned);
        Fixture f;
        f.editor.setPlainText(QStringLiteral("1\n2\n3\n4\n5"));
        f.editor.goToLine(3);
        bool warning = false;
        QString prompt;
        Asker::setHook([&](const Asker::Request &r) {
            Asker::Answer a;
            if (r.kind == Asker::Kind::Input) {
                prompt = r.text;
                a.accepted = accepted;
                // A cancelled box still hands back its proposal as text, so the editor has to go
                // by `accepted` and not by whether there is text.
                a.text = accepted ? answer : r.proposal;
            } else if (r.kind == Asker::Kind::Warning) {
                warning = true;
            }
            return a;
        });
        f.editor.activateWindow();
        f.editor.setFocus();
        // A shortcut reaches only the active window, so the key must wait until the window system
        // has made this one active.
        QVERIFY(QTest::qWaitForWindowActive(&f.editor));
        QTest::keyClick(&f.editor, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(prompt, QStringLiteral("Line number (1 to 5):"));
        QCOMPARE(f.editor.currentLine(), line);
        QCOMPARE(warning, warned);
        QCOMPARE(f.editor.toPlainText(), QStringLiteral("1\n2\n3\n4\n5"));
    }
};

// Makes a main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestCodeEditor)
#include "tst_codeeditor.moc"
