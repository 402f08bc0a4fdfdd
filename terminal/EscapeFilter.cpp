#include "terminal/EscapeFilter.h"

#include <cstdint>
#include <utility>
#include <vector>

// The rules run in rounds: each round every rule removes the first place it matches,
// in a fixed order, until a round removes nothing. Done literally that costs a search
// of the whole text per rule and round, and a batch of a few thousand colour changes
// held the GUI thread for seconds. Here the text is a list of live bytes, and for each
// rule a set of the ESC bytes where it matches: a round asks each set for its first
// member. Every rule's text starts with ESC and holds no other ESC, so a removal (which
// always starts at an ESC) can change what matches only at the last live ESC before it;
// only that one is looked at again. The cost is about linear in the batch.

namespace {
constexpr char ESC = 0x1B;
constexpr char BEL = 0x07;

// A control sequence: ESC [, parameter bytes, intermediate bytes, one final byte.
bool isParameter(uchar c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(uchar c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(uchar c) { return c >= 0x40 && c <= 0x7E; }

// The first index at or after i that is not skipped, over 0..n (n is never skipped).
// Skipped indices point past themselves; path halving keeps long runs cheap.
class NextKept {
public:
    explicit NextKept(int n) : m_up(size_t(n) + 1)
    {
        for (int i = 0; i <= n; ++i) m_up[size_t(i)] = i;
    }
    void skip(int i)
    {
        if (m_up[size_t(i)] == i) m_up[size_t(i)] = i + 1;
    }
    int find(int i)
    {
        while (m_up[size_t(i)] != i) {
            m_up[size_t(i)] = m_up[size_t(m_up[size_t(i)])];
            i = m_up[size_t(i)];
        }
        return i;
    }

private:
    std::vector<int> m_up;
};

// A set of small integers that finds its smallest member in a few word operations.
class FirstSet {
public:
    explicit FirstSet(int n)
    {
        size_t words = size_t(n > 0 ? n : 1);
        do {
            words = (words + 63) / 64;
            m_levels.emplace_back(words, 0);
        } while (words > 1);
    }
    void insert(int i)
    {
        for (std::vector<uint64_t> &level : m_levels) {
            uint64_t &w = level[size_t(i) >> 6];
            const bool wasEmpty = w == 0;
            w |= uint64_t(1) << (i & 63);
            if (!wasEmpty) return;
            i >>= 6;
        }
    }
    void erase(int i)
    {
        for (std::vector<uint64_t> &level : m_levels) {
            uint64_t &w = level[size_t(i) >> 6];
            w &= ~(uint64_t(1) << (i & 63));
            if (w != 0) return;
            i >>= 6;
        }
    }
    int first() const
    {
        if (m_levels.back()[0] == 0) return -1;
        size_t i = 0;
        for (size_t k = m_levels.size(); k-- > 0;) i = i * 64 + size_t(__builtin_ctzll(m_levels[k][i]));
        return int(i);
    }

private:
    std::vector<std::vector<uint64_t>> m_levels;
};

// The rules, in the order a round applies them; what follows the ESC of each.
enum Rule {
    Underline, Bold, Normal, Reverse, Blink, ClearScreen, Home, Foreground, Background,
    CursorOn, CursorOff,
    kFixedRules,
    CursorPosition = kFixedRules, // ESC [ ... H, when ";" and "H" are anywhere in the text
    Complete,                     // any complete control sequence that no rule above took
    kRules
};
const char *const kAfterEsc[kFixedRules] = {"[4m", "[1m", "[0m", "[7m", "[5m", "[2J", "[H", "[3", "[4", "[?25h", "[?25l"};
constexpr int kTakesAfter[kFixedRules] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0}; // colours take two more bytes

class Work {
public:
    // text[from] is the first ESC; nothing before it is ever removed.
    Work(const QByteArray &text, int from)
        : m_b(reinterpret_cast<const uchar *>(text.constData()) + from), m_n(int(text.size()) - from),
          m_live(m_n), m_nonParameter(m_n), m_nonIntermediate(m_n)
    {
        for (int i = 0; i < from; ++i) count(uchar(text[i]), +1);
        for (int i = 0; i < m_n; ++i) {
            count(m_b[i], +1);
            if (m_b[i] == ESC) m_escAt.push_back(i);
            if (isParameter(m_b[i])) m_nonParameter.skip(i);
            if (isIntermediate(m_b[i])) m_nonIntermediate.skip(i);
        }
        const int escs = int(m_escAt.size());
        m_prev.resize(size_t(escs));
        m_next.resize(size_t(escs));
        m_rules.assign(size_t(escs), 0);
        for (int r = 0; r < escs; ++r) {
            m_prev[size_t(r)] = r - 1;
            m_next[size_t(r)] = r + 1 < escs ? r + 1 : -1;
        }
        m_head = 0;
        m_tail = escs - 1;
        m_sets.reserve(kRules);
        for (int k = 0; k < kRules; ++k) m_sets.emplace_back(escs);
        for (int r = 0; r < escs; ++r) classify(r);
    }

    // The rounds; true when a clear-screen sequence was among what they removed.
    bool runRounds()
    {
        bool cleared = false;
        for (;;) {
            bool removed = false;
            for (int k = 0; k < kFixedRules; ++k) {
                const int r = m_sets[size_t(k)].first();
                if (r < 0) continue;
                int last = m_escAt[size_t(r)];
                for (const char *p = kAfterEsc[k]; *p; ++p) last = after(last);
                for (int t = 0; t < kTakesAfter[k] && after(last) < m_n; ++t) last = after(last);
                if (k == ClearScreen) cleared = true;
                remove(r, last);
                removed = true;
            }
            if (m_semicolons > 0 && m_hs > 0) {
                const int r = m_sets[CursorPosition].first();
                if (r >= 0) {
                    int last = m_escAt[size_t(r)];
                    while (last < m_n && m_b[last] != 'H') last = after(last);
                    remove(r, last);
                    removed = true;
                }
            }
            if (removed) continue;
            // The rules are done: the first complete sequence that is left goes, and the
            // rules get another look at what its removal joined.
            const int r = m_sets[Complete].first();
            if (r < 0) return cleared;
            remove(r, sequenceEnd(m_escAt[size_t(r)]));
        }
    }

    // Appends what is left to `text`, or the part before a sequence cut off at the end
    // (which then goes, without its ESC, to `held`).
    void take(QByteArray *text, QByteArray *held)
    {
        int cut = m_n;
        if (m_head >= 0 && opensSequence(m_escAt[size_t(m_head)])) {
            const int e = m_escAt[size_t(m_tail)];
            if (opensSequence(e) && sequenceEnd(e) == m_n) cut = e;
        }
        for (int i = m_live.find(0); i < m_n; i = after(i)) {
            if (i < cut) text->append(char(m_b[i]));
            else if (i > cut) held->append(char(m_b[i]));
        }
    }

private:
    int after(int i) { return m_live.find(i + 1); }
    bool opensSequence(int esc)
    {
        const int i = after(esc);
        return i < m_n && m_b[i] == '[';
    }
    // The index of the final byte of the sequence opened at esc; m_n when the text ends
    // first, or the index of the first byte that breaks the grammar.
    int sequenceEnd(int esc)
    {
        const int firstNonParameter = m_nonParameter.find(after(esc) + 1);
        return m_nonIntermediate.find(firstNonParameter);
    }
    void count(uchar c, int by)
    {
        if (c == ';') m_semicolons += by;
        else if (c == 'H') m_hs += by;
    }

    void classify(int r)
    {
        const int esc = m_escAt[size_t(r)];
        unsigned rules = 0;
        if (opensSequence(esc)) {
            uchar next[5] = {'[', 0, 0, 0, 0}; // the bytes after ESC; 0 past the end
            for (int k = 1, i = after(esc); k < 5; ++k) {
                i = after(i);
                if (i >= m_n) break;
                next[k] = m_b[i];
            }
            for (int k = 0; k < kFixedRules; ++k) {
                int j = 0;
                while (kAfterEsc[k][j] && uchar(kAfterEsc[k][j]) == next[j]) ++j;
                if (!kAfterEsc[k][j]) rules |= 1u << k;
            }
            rules |= 1u << CursorPosition;
            const int end = sequenceEnd(esc);
            if (end < m_n && isFinal(m_b[end])) rules |= 1u << Complete;
        }
        const unsigned changed = rules ^ m_rules[size_t(r)];
        for (int k = 0; k < kRules; ++k) {
            if (!(changed & (1u << k))) continue;
            if (rules & (1u << k)) m_sets[size_t(k)].insert(r);
            else m_sets[size_t(k)].erase(r);
        }
        m_rules[size_t(r)] = uint16_t(rules);
    }

    // Removes the live bytes from the ESC of rank r up to and including index last.
    void remove(int r, int last)
    {
        const int before = m_prev[size_t(r)];
        for (int i = m_escAt[size_t(r)]; i <= last && i < m_n; i = after(i)) {
            const uchar c = m_b[i];
            m_live.skip(i);
            m_nonParameter.skip(i);
            m_nonIntermediate.skip(i);
            count(c, -1);
            if (c == ESC) { // the live ESCs are met in order
                const int next = m_next[size_t(r)];
                unlink(r);
                r = next;
            }
        }
        if (before >= 0) classify(before);
    }
    void unlink(int r)
    {
        for (int k = 0; k < kRules; ++k)
            if (m_rules[size_t(r)] & (1u << k)) m_sets[size_t(k)].erase(r);
        m_rules[size_t(r)] = 0;
        const int p = m_prev[size_t(r)], n = m_next[size_t(r)];
        if (p >= 0) m_next[size_t(p)] = n;
        else m_head = n;
        if (n >= 0) m_prev[size_t(n)] = p;
        else m_tail = p;
    }

    const uchar *m_b;
    int m_n;
    NextKept m_live, m_nonParameter, m_nonIntermediate;
    std::vector<int> m_escAt;        // rank of an ESC -> its index
    std::vector<int> m_prev, m_next; // the live ESCs, by rank
    int m_head = -1, m_tail = -1;
    std::vector<uint16_t> m_rules;   // which rules match at each live ESC
    std::vector<FirstSet> m_sets;    // for each rule, the ESCs where it matches
    int m_semicolons = 0, m_hs = 0;
};
}

EscapeFilter::Result EscapeFilter::run(QByteArray t)
{
    Result r;
    if (t.contains(BEL)) {
        QByteArray kept;
        kept.reserve(t.size());
        for (char c : std::as_const(t)) {
            if (c == BEL) ++r.beeps;
            else kept.append(c);
        }
        t = kept;
    }
    if (!m_pending.isEmpty()) {
        t = ESC + m_pending + t;
        m_pending.clear();
    }
    const int first = int(t.indexOf(ESC));
    if (first < 0) {
        r.text = t;
        return r;
    }
    Work work(t, first);
    r.clearPane = work.runRounds();
    r.text = t.left(first);
    QByteArray held;
    work.take(&r.text, &held);
    if (held.size() > kMaxPending) {
        r.text += ESC + held; // a sequence this long never ends: show it rather than lose it
    } else if (!held.isEmpty()) {
        m_pending = held;
        r.holding = true;
    }
    return r;
}
