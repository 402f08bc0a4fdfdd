// The escape filter: control sequences complete or cut off by their grammar, across
// batches, and the filter against the literal (quadratic) form of its rules on random
// input.
#include "EscapeOracle.h"
#include "session/EscapeFilter.h"

#include <QRandomGenerator>
#include <QtTest>

using Batches = QList<QByteArray>;

namespace {
const QByteArray E(1, '\x1b');

QByteArray visible(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes) {
        if (c == '\x1b') out += "<ESC>";
        else if (uchar(c) < 0x20 || uchar(c) > 0x7E) out += "<" + QByteArray::number(uchar(c), 16) + ">";
        else out += c;
    }
    return out;
}

QByteArray visible(const Batches &batches)
{
    QByteArray out;
    for (const QByteArray &b : batches) out += "|" + visible(b);
    return out + "|";
}

bool sameResult(const EscapeFilter::Result &a, const EscapeFilter::Result &b)
{
    return a.text == b.text && a.beeps == b.beeps && a.clearPane == b.clearPane && a.holding == b.holding;
}

// True when the grammar could act on what the literal rules left: some ESC [ in it opens
// a sequence that is complete, or broken by a byte outside the grammar.
bool grammarWouldAct(const EscapeFilter::Result &r, const QByteArray &pending)
{
    const QByteArray t = r.text + (pending.isEmpty() ? QByteArray() : E + pending);
    for (int at = t.indexOf('\x1b'); at >= 0; at = t.indexOf('\x1b', at + 1))
        if (at + 1 < t.size() && t[at + 1] == '[' && EscapeOracle::sequenceEnd(t, at) < t.size()) return true;
    return false;
}

// Random received text, built from the pieces the rules look for, pieces of other
// sequences and plain bytes, so that removals keep joining new sequences.
QByteArray randomText(QRandomGenerator &rng, int pieces, bool escHeavy)
{
    static const QByteArray all[] = {
        E, E, E + "[", E + "[", E + "[", "[", "4m", "1m", "0m", "7m", "5m", "2J", "H", "3", "4",
        "?25h", "?25l", ";", "10;5H", "m", "J", "K", "31m", "2", "5", "?", " ", "x", "ab",
        "\x07", "\r\n", "\x01", "~", "\xe9", "!", "@", "/",
        "0123456789;0123456789", "          ", // long runs of parameter and intermediate bytes
    };
    static const QByteArray heavy[] = {E + "[", E + "[0m", E + "[4m", E + "[3", E, "4m", "0m", "1", ";", "H", "K", "x",
                                       "11111111111111111", "       "};
    QByteArray t;
    for (int i = 0; i < pieces; ++i) {
        if (escHeavy) t += heavy[rng.bounded(int(std::size(heavy)))];
        else t += all[rng.bounded(int(std::size(all)))];
    }
    return t;
}

Batches splitRandomly(QRandomGenerator &rng, const QByteArray &t)
{
    Batches out;
    int from = 0;
    const int cuts = rng.bounded(4);
    for (int c = 0; c < cuts && from < t.size(); ++c) {
        const int to = from + rng.bounded(t.size() - from + 1);
        out << t.mid(from, to - from);
        from = to;
    }
    out << t.mid(from);
    return out;
}
}

class TestEscapeFilter : public QObject {
    Q_OBJECT
private slots:
    void grammar_data();
    void grammar();
    void againstLiteralRules_data();
    void againstLiteralRules();
};

void TestEscapeFilter::grammar_data()
{
    QTest::addColumn<Batches>("batches");
    QTest::addColumn<QByteArray>("shown");   // all batches' text, joined
    QTest::addColumn<QByteArray>("pending"); // held back after the last batch
    // Complete sequences that no rule names go at once.
    QTest::newRow("erase line") << Batches{"a" + E + "[Kb"} << QByteArray("ab") << QByteArray();
    QTest::newRow("erase line, text after it in the next batch") << Batches{"a" + E + "[K", "ok\r\n"} << QByteArray("aok\r\n") << QByteArray();
    QTest::newRow("parameters") << Batches{E + "[2K" + E + "[6n" + E + "[38mz"} << QByteArray("z") << QByteArray();
    QTest::newRow("private parameters") << Batches{E + "[?1049hx" + E + "[?7l"} << QByteArray("x") << QByteArray();
    QTest::newRow("intermediate byte") << Batches{"a" + E + "[1 qb"} << QByteArray("ab") << QByteArray();
    QTest::newRow("every final byte") << Batches{E + "[@" + E + "[~" + E + "[`" + "c"} << QByteArray("c") << QByteArray();
    QTest::newRow("cursor position without a semicolon anywhere") << Batches{"x" + E + "[5Hy"} << QByteArray("xy") << QByteArray();
    // Cut off at the end of a batch: held back until the rest arrives.
    QTest::newRow("cut after [") << Batches{"a" + E + "["} << QByteArray("a") << QByteArray("[");
    QTest::newRow("cut in the parameters") << Batches{"a" + E + "[12"} << QByteArray("a") << QByteArray("[12");
    QTest::newRow("cut after an intermediate") << Batches{"a" + E + "[1 "} << QByteArray("a") << QByteArray("[1 ");
    QTest::newRow("completed over three batches") << Batches{"a" + E + "[1", "2", "mb"} << QByteArray("ab") << QByteArray();
    QTest::newRow("unnamed, then one cut off") << Batches{E + "[Ka" + E + "[1"} << QByteArray("a") << QByteArray("[1");
    // Broken by a byte outside the grammar: not a sequence, shown as it came.
    QTest::newRow("control byte inside") << Batches{"a" + E + "[1\r\nb"} << "a" + E + "[1\r\nb" << QByteArray();
    QTest::newRow("parameter after an intermediate") << Batches{"a" + E + "[ 1mb"} << "a" + E + "[ 1mb" << QByteArray();
    QTest::newRow("high byte inside") << Batches{E + "[\xe9" "b"} << E + "[\xe9" "b" << QByteArray();
    QTest::newRow("broken, then one cut off") << Batches{E + "[\x01" + E + "[1", "2mx"} << E + "[\x01" "x" << QByteArray();
    // What the rules name stays as it was: they act first, the grammar only on what is left.
    QTest::newRow("colour rule still takes two bytes") << Batches{E + "[38;5;200m"} << QByteArray("5;200m") << QByteArray();
    QTest::newRow("cursor rule still reaches the first H") << Batches{E + "[Ka;bHc"} << QByteArray("c") << QByteArray();
    QTest::newRow("ESC that opens nothing stays, and then nothing is held") << Batches{"a" + E + "b" + E + "[1"} << "a" + E + "b" + E + "[1" << QByteArray();
    QTest::newRow("removal joins a named sequence") << Batches{E + "[" + E + "[K0mz"} << QByteArray("z") << QByteArray();
}

void TestEscapeFilter::grammar()
{
    QFETCH(Batches, batches);
    QFETCH(QByteArray, shown);
    EscapeFilter f;
    QByteArray got;
    for (const QByteArray &b : batches) {
        const EscapeFilter::Result r = f.run(b);
        got += r.text;
        QCOMPARE(r.holding, !f.pending().isEmpty());
    }
    QCOMPARE(visible(got), visible(shown));
    QTEST(f.pending(), "pending");
}

void TestEscapeFilter::againstLiteralRules_data()
{
    QTest::addColumn<int>("cases");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("escHeavy");
    QTest::newRow("short mixed texts") << 30000 << 24 << false;
    QTest::newRow("longer mixed texts") << 400 << 400 << false;
    QTest::newRow("nested sequences") << 3000 << 40 << true;
    // Enough ESCs that the filter's sets need more than two levels.
    QTest::newRow("long texts") << 4 << 30000 << true;
}

void TestEscapeFilter::againstLiteralRules()
{
    QFETCH(int, cases);
    QFETCH(int, pieces);
    QFETCH(bool, escHeavy);
    QRandomGenerator rng(20261222u + quint32(pieces));
    int comparedWithToday = 0, grammarActed = 0;
    for (int c = 0; c < cases; ++c) {
        const Batches batches = splitRandomly(rng, randomText(rng, 1 + rng.bounded(pieces), escHeavy));
        EscapeFilter f;
        EscapeOracle literal(false), withGrammar(true);
        bool sameAsToday = true;
        for (const QByteArray &b : batches) {
            const EscapeFilter::Result got = f.run(b);
            const EscapeFilter::Result expected = withGrammar.run(b);
            if (!sameResult(got, expected) || f.pending() != withGrammar.pending())
                QFAIL(qPrintable(QStringLiteral("case %1: %2 gave %3 (held %4), the rules give %5 (held %6)")
                                     .arg(c).arg(QString::fromLatin1(visible(batches)))
                                     .arg(QString::fromLatin1(visible(got.text)), QString::fromLatin1(visible(f.pending())),
                                          QString::fromLatin1(visible(expected.text)),
                                          QString::fromLatin1(visible(withGrammar.pending())))));
            if (!sameAsToday) continue;
            // Where the grammar finds nothing to do, the output is exactly the rules' own.
            const EscapeFilter::Result today = literal.run(b);
            if (grammarWouldAct(today, literal.pending())) {
                sameAsToday = false;
                ++grammarActed;
                continue;
            }
            if (!sameResult(got, today) || f.pending() != literal.pending())
                QFAIL(qPrintable(QStringLiteral("case %1: %2 differs from the rules alone")
                                     .arg(c).arg(QString::fromLatin1(visible(batches)))));
        }
        if (sameAsToday) ++comparedWithToday;
    }
    // Both kinds of input must really have been there.
    if (cases >= 100) {
        QVERIFY2(comparedWithToday > cases / 10, qPrintable(QString::number(comparedWithToday)));
        QVERIFY2(grammarActed > cases / 10, qPrintable(QString::number(grammarActed)));
    }
}

QTEST_GUILESS_MAIN(TestEscapeFilter)
#include "tst_escapefilter.moc"
