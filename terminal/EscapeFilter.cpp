#include "terminal/EscapeFilter.h"

namespace {
constexpr char ESC = 0x1B;
constexpr char BEL = 0x07;

bool removeFirst(QByteArray &t, const QByteArray &seq, int extra = 0)
{
    const int at = t.indexOf(seq);
    if (at < 0) return false;
    t.remove(at, seq.size() + extra); // remove() clips at the end of the text
    return true;
}
}

EscapeFilter::Result EscapeFilter::run(QByteArray t)
{
    Result r;
    for (int at; (at = t.indexOf(BEL)) >= 0;) {
        t.remove(at, 1);
        ++r.beeps;
    }
    if (!m_pending.isEmpty()) {
        t = ESC + m_pending + t;
        m_pending.clear();
    }
    if (t.contains(ESC)) {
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
            // Cursor positions such as ESC[10;5H: the three marks may stand anywhere in the text.
            if (t.contains(csi) && t.contains(';') && t.contains('H')) {
                const int from = t.indexOf(csi);
                const int h = t.indexOf('H', from);
                t.remove(from, h < 0 ? t.size() - from : h - from + 1);
                removed = true;
            }
        } while (removed);
    }
    const int esc = t.indexOf(ESC);
    if (esc >= 0 && esc + 1 < t.size() && t[esc + 1] == '[') {
        if (t.size() - esc - 1 > kMaxPending) {
            r.text = t; // nothing will ever match this: show it rather than lose it
            return r;
        }
        m_pending = t.mid(esc + 1);
        t.truncate(esc);
        r.holding = true;
    }
    r.text = t;
    return r;
}
