// FindInMemo on a real QPlainTextEdit, whose positions count a line break as one
// character while the search counts it as two.
#include "common/FindInMemo.h"
#include "common/TextRules.h"

#include <QPlainTextEdit>
#include <QtTest>

class TestFindInMemo : public QObject {
    Q_OBJECT
private:
    static void select(QPlainTextEdit &memo, int start, int end)
    {
        QTextCursor c(memo.document());
        c.setPosition(start);
        c.setPosition(end, QTextCursor::KeepAnchor);
        memo.setTextCursor(c);
    }
    static QPair<int, int> selection(const QPlainTextEdit &memo)
    {
        return {memo.textCursor().selectionStart(), memo.textCursor().selectionEnd()};
    }

private slots:
    void walksThroughHits()
    {
        // Empty lines before the hits: a position taken as a count would land inside
        // the first hit again.
        QPlainTextEdit memo;
        memo.setPlainText(QStringLiteral("\n\n\nxx\nXX"));
        select(memo, 0, 0);
        QVERIFY(FindInMemo(&memo, "xx", FindIgnoreCase));
        QCOMPARE(selection(memo), qMakePair(3, 5));
        QVERIFY(FindInMemo(&memo, "xx", FindIgnoreCase));
        QCOMPARE(selection(memo), qMakePair(6, 8));
        // After the last hit: nothing, and the selection stays.
        QVERIFY(!FindInMemo(&memo, "xx", FindIgnoreCase));
        QCOMPARE(selection(memo), qMakePair(6, 8));
        QVERIFY(FindInMemo(&memo, "xx", FindIgnoreCase | FindWrap));
        QCOMPARE(selection(memo), qMakePair(3, 5));
        QVERIFY(FindInMemo(&memo, "XX", 0)); // exact case skips the lower-case hit
        QCOMPARE(selection(memo), qMakePair(6, 8));
        QVERIFY(FindInMemo(&memo, "xx", FindFromStart));
        QCOMPARE(selection(memo), qMakePair(3, 5));
    }

    void hitAcrossALineBreak()
    {
        QPlainTextEdit memo;
        memo.setPlainText(QStringLiteral("ab\ncd"));
        QVERIFY(FindInMemo(&memo, "b\r\nc", 0));
        QCOMPARE(selection(memo), qMakePair(1, 4));
    }

    void bytesSurvive()
    {
        // A no-break space (byte 0xA0) must be found as itself, not as a blank.
        QPlainTextEdit memo;
        memo.setPlainText(QString::fromLatin1("a b\nc\xa0" "d"));
        QVERIFY(FindInMemo(&memo, "\xa0", FindIgnoreCase));
        QCOMPARE(selection(memo), qMakePair(5, 6));
        QVERIFY(!FindInMemo(&memo, " d", FindIgnoreCase | FindFromStart));
    }

    void positionMapping()
    {
        QPlainTextEdit memo;
        memo.setPlainText(QStringLiteral("ab\n\ncd"));
        // Widget positions 0..6 (a b | | c d) and the control's counts.
        const int counts[] = {0, 1, 2, 4, 6, 7, 8};
        for (int p = 0; p <= 6; ++p) {
            QCOMPARE(memoPositionToCount(&memo, p), counts[p]);
            QCOMPARE(memoCountToPosition(&memo, counts[p]), p);
        }
        QCOMPARE(memoCountToPosition(&memo, 3), 2); // between CR and LF: the break
    }
};

QTEST_MAIN(TestFindInMemo)
#include "tst_findinmemo.moc"
