#pragma once
// The escape filter as it first was: the rules applied literally, one search of the
// whole text per rule and round (quadratic in the batch). The tests compare the real
// filter with it on random input, and the benchmark measures it as a reference.
// With `grammar` set it also takes out the complete control sequences that no rule
// removes, and holds back only a sequence that is cut off at the end.
#include "session/EscapeFilter.h"

#include <QByteArray>

class EscapeOracle {
public:
    explicit EscapeOracle(bool grammar) : m_grammar(grammar) {}

    EscapeFilter::Result run(QByteArray t)
    {
        EscapeFilter::Result r;
        for (int at; (at = t.indexOf(BEL)) >= 0;) {
            t.remove(at, 1);
            ++r.beeps;
        }
        if (!m_pending.isEmpty()) {
            t = ESC + m_pending + t;
            m_pending.clear();
        }
        for (;;) {
            if (t.contains(ESC)) runRounds(t, r);
            if (!m_grammar) break;
            int length = 0;
            const int at = firstComplete(t, &length);
            if (at < 0) break;
            t.remove(at, length);
        }
        const int esc = t.indexOf(ESC);
        if (esc >= 0 && esc + 1 < t.size() && t[esc + 1] == '[') {
            int from = esc;
            if (m_grammar) {
                from = t.lastIndexOf(ESC);
                if (!(from + 1 < t.size() && t[from + 1] == '[' && sequenceEnd(t, from) == t.size())) from = -1;
            }
            if (from >= 0) {
                if (t.size() - from - 1 > EscapeFilter::kMaxPending) {
                    r.text = t;
                    return r;
                }
                m_pending = t.mid(from + 1);
                t.truncate(from);
                r.holding = true;
            }
        }
        r.text = t;
        return r;
    }
    const QByteArray &pending() const { return m_pending; }

    // Where the control sequence opened by the ESC at `esc` ends (the index of its final
    // byte), t.size() when the text ends first, else the first byte that breaks it.
    static int sequenceEnd(const QByteArray &t, int esc)
    {
        int i = esc + 2;
        while (i < t.size() && uchar(t[i]) >= 0x30 && uchar(t[i]) <= 0x3F) ++i;
        while (i < t.size() && uchar(t[i]) >= 0x20 && uchar(t[i]) <= 0x2F) ++i;
        return i;
    }
    static bool isCompleteAt(const QByteArray &t, int esc, int *length)
    {
        if (esc + 1 >= t.size() || t[esc] != ESC || t[esc + 1] != '[') return false;
        const int end = sequenceEnd(t, esc);
        if (end >= t.size() || uchar(t[end]) < 0x40 || uchar(t[end]) > 0x7E) return false;
        *length = end - esc + 1;
        return true;
    }

private:
    static constexpr char ESC = 0x1B;
    static constexpr char BEL = 0x07;

    static int firstComplete(const QByteArray &t, int *length)
    {
        for (int at = t.indexOf(ESC); at >= 0; at = t.indexOf(ESC, at + 1))
            if (isCompleteAt(t, at, length)) return at;
        return -1;
    }
    static bool removeFirst(QByteArray &t, const QByteArray &seq, int extra = 0)
    {
        const int at = t.indexOf(seq);
        if (at < 0) return false;
        t.remove(at, seq.size() + extra); // remove() clips at the end of the text
        return true;
    }
    static void runRounds(QByteArray &t, EscapeFilter::Result &r)
    {
        static const QByteArray e4m = QByteArray(1, ESC) + "[4m", e1m = QByteArray(1, ESC) + "[1m",
                                e0m = QByteArray(1, ESC) + "[0m", e7m = QByteArray(1, ESC) + "[7m",
                                e5m = QByteArray(1, ESC) + "[5m", e2J = QByteArray(1, ESC) + "[2J",
                                eH = QByteArray(1, ESC) + "[H", e3 = QByteArray(1, ESC) + "[3",
                                e4 = QByteArray(1, ESC) + "[4", e25h = QByteArray(1, ESC) + "[?25h",
                                e25l = QByteArray(1, ESC) + "[?25l", csi = QByteArray(1, ESC) + "[";
        bool removed;
        do {
            removed = false;
            removed |= removeFirst(t, e4m);
            removed |= removeFirst(t, e1m);
            removed |= removeFirst(t, e0m);
            removed |= removeFirst(t, e7m);
            removed |= removeFirst(t, e5m);
            if (removeFirst(t, e2J)) { removed = true; r.clearPane = true; }
            removed |= removeFirst(t, eH);
            removed |= removeFirst(t, e3, 2);
            removed |= removeFirst(t, e4, 2);
            removed |= removeFirst(t, e25h);
            removed |= removeFirst(t, e25l);
            if (t.contains(csi) && t.contains(';') && t.contains('H')) {
                const int from = t.indexOf(csi);
                const int h = t.indexOf('H', from);
                t.remove(from, h < 0 ? t.size() - from : h - from + 1);
                removed = true;
            }
        } while (removed);
    }

    bool m_grammar;
    QByteArray m_pending;
};
