#include "session/EscapeFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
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
    template <class Skipped>
    NextKept(const uchar *b, int n, Skipped skipped) : m_up(new int[size_t(n) + 1])
    {
        for (int i = 0; i < n; ++i) m_up[i] = skipped(b[i]) ? i + 1 : i;
        m_up[n] = n;
    }
    void skip(int i)
    {
        if (m_up[i] == i) m_up[i] = i + 1;
    }
    bool kept(int i) const { return m_up[i] == i; }
    int find(int i)
    {
        while (m_up[i] != i) {
            m_up[i] = m_up[m_up[i]];
            i = m_up[i];
        }
        return i;
    }

private:
    std::unique_ptr<int[]> m_up;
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
          m_live(m_b, m_n, [](uchar) { return false; })
    {
        m_semicolons = int(text.count(';'));
        m_hs = int(text.count('H'));
        for (const uchar *p = m_b, *end = m_b + m_n; (p = static_cast<const uchar *>(std::memchr(p, ESC, size_t(end - p)))); ++p)
            m_escAt.push_back(int(p - m_b));
        const int escs = int(m_escAt.size());
        m_prev.resize(size_t(escs));
        m_next.resize(size_t(escs));
        m_rules.assign(size_t(escs), 0);
        for (int r = 0; r < escs; ++r) {
            m_prev[size_t(r)] = r - 1;
            m_next[size_t(r)] = r + 1 < escs ? r + 1 : -1;
        }
        m_head = escs > 0 ? 0 : -1;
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
        const int kept = int(text->size());
        text->resize(kept + m_n);
        char *out = text->data() + kept;
        const int firstHeld = std::min(m_n, cut + 1);
        for (int i = m_live.find(0); i < cut; i = after(i)) *out++ = char(m_b[i]);
        text->resize(int(out - text->constData()));
        for (int i = m_live.find(firstHeld); i < m_n; i = after(i)) held->append(char(m_b[i]));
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
        const int firstNonParameter = skipRun(after(after(esc)), isParameter, m_nonParameter);
        return skipRun(firstNonParameter, isIntermediate, m_nonIntermediate);
    }
    // The first live byte at or after i that is not of the run. Runs are short in what
    // boards send; a long one is walked once through an index built for it, so that a
    // text of many long runs costs no more than one of short ones.
    int skipRun(int i, bool (*inRun)(uchar), std::unique_ptr<NextKept> &index)
    {
        for (int k = 0; k < kShortRun; ++k) {
            if (i >= m_n || !inRun(m_b[i])) return i;
            i = after(i);
        }
        if (!index) {
            index = std::make_unique<NextKept>(m_b, m_n, inRun);
            for (int j = 0; j < m_n; ++j)
                if (!m_live.kept(j)) index->skip(j);
        }
        return index->find(i);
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
            uchar c[5] = {'[', 0, 0, 0, 0}; // the bytes after ESC; 0 past the end
            for (int k = 1, i = after(esc); k < 5; ++k) {
                i = after(i);
                if (i >= m_n) break;
                c[k] = m_b[i];
            }
            switch (c[1]) {
            case '4': rules |= 1u << Background | (c[2] == 'm' ? 1u << Underline : 0); break;
            case '3': rules |= 1u << Foreground; break;
            case '1': if (c[2] == 'm') rules |= 1u << Bold; break;
            case '0': if (c[2] == 'm') rules |= 1u << Normal; break;
            case '7': if (c[2] == 'm') rules |= 1u << Reverse; break;
            case '5': if (c[2] == 'm') rules |= 1u << Blink; break;
            case '2': if (c[2] == 'J') rules |= 1u << ClearScreen; break;
            case 'H': rules |= 1u << Home; break;
            case '?':
                if (c[2] == '2' && c[3] == '5' && c[4] == 'h') rules |= 1u << CursorOn;
                if (c[2] == '2' && c[3] == '5' && c[4] == 'l') rules |= 1u << CursorOff;
                break;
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
            if (m_nonParameter) m_nonParameter->skip(i);
            if (m_nonIntermediate) m_nonIntermediate->skip(i);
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
    static constexpr int kShortRun = 16;
    NextKept m_live;
    std::unique_ptr<NextKept> m_nonParameter, m_nonIntermediate; // built when first needed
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
