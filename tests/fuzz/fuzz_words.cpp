// The words list on any captured reply. Input: one byte that cuts the reply into the
// receive path's chunks, one byte for how much of the reply stands before a pick, then
// the reply. The words are the blank/CR/LF-separated runs that something follows, the
// same however the reply arrived; the list's order is alphabetical, keeps every word,
// keeps equal words in arrival order and does not depend on how the words were added;
// a picked word is the last word of the text it is added to. The entry-per-line listing
// gives blank-free names that follow a "Name: ", and nothing after its end.
#include "FuzzCheck.h"
#include "tools/WordsList.h"

#include <QList>

#include <algorithm>

namespace {
bool endsWord(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// The reply's words by another road: every separator made a blank, split there, empty
// pieces dropped, and the last piece only when a separator follows it.
QList<QByteArray> wordsOf(QByteArray reply)
{
    const bool closed = reply.isEmpty() || endsWord(reply.back());
    reply.replace('\r', ' ').replace('\n', ' ');
    QList<QByteArray> pieces = reply.split(' ');
    if (!closed) pieces.removeLast();
    pieces.removeAll(QByteArray());
    return pieces;
}

// The last run of the text that a blank, tab, CR or LF does not break: what the board's
// command line takes for the last word typed.
QByteArray lastTypedWord(const QByteArray &text)
{
    qsizetype end = text.size();
    while (end > 0 && QByteArray(" \t\r\n").contains(text[end - 1])) --end;
    qsizetype start = end;
    while (start > 0 && !QByteArray(" \t\r\n").contains(text[start - 1])) --start;
    return text.mid(start, end - start);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const QByteArray reply = fuzzBytes(data + 2, size - 2);

    const WordsList::Tokens tokens = WordsList::tokenize(reply);
    FUZZ_CHECK(tokens.words == wordsOf(reply));
    FUZZ_CHECK(tokens.promptSeen == tokens.words.contains(QByteArray("-->")));
    qsizetype bytes = 0;
    for (const QByteArray &w : tokens.words) bytes += w.size();
    FUZZ_CHECK(bytes + tokens.words.size() <= reply.size()); // each word, and what ended it

    // The same reply in chunks as the receive path hands them over.
    WordsList::Capture capture;
    unsigned cut = data[0] | 1u;
    for (qsizetype p = 0; p < reply.size();) {
        cut = cut * 1103515245u + 12345u;
        const qsizetype n = std::min<qsizetype>(reply.size() - p, qsizetype((cut >> 16) % 9));
        capture.append(reply.mid(p, n));
        p += n;
    }
    FUZZ_CHECK(capture.bytes() == reply);
    const WordsList::Tokens chunked = capture.tokens();
    FUZZ_CHECK(chunked.words == tokens.words && chunked.promptSeen == tokens.promptSeen);

    // The entry-per-line listing: each name is blank-free and stands after a "Name: " in
    // the reply; once the " ok." is seen, the words are those of the reply up to it.
    const WordsList::Tokens entries = WordsList::tokenizeNamedEntries(reply);
    for (const QByteArray &w : entries.words)
        FUZZ_CHECK(!w.isEmpty() && !w.contains(' ') && !w.contains('\t') && !w.contains('\n') && reply.contains("Name: " + w));
    if (entries.promptSeen) {
        // " ok." after the last name, or "ok." on a line of its own.
        const qsizetype okAt = reply.indexOf("ok.");
        FUZZ_CHECK(okAt >= 0 && WordsList::tokenizeNamedEntries(reply + "Name: late\n").words == entries.words);
    }

    // The list's order (collation costs: a bounded number of words).
    const QList<QByteArray> words = tokens.words.mid(0, 64);
    static const WordsList::Order order{QLocale(QLocale::English)};
    QList<QByteArray> sorted;
    WordsList::insertSorted(&sorted, words, order);
    FUZZ_CHECK(sorted.size() == words.size());
    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) FUZZ_CHECK(!order.lessThan(sorted[i + 1], sorted[i]));
    // Every word is there as often as it came, and equal words stay in arrival order:
    // the list is the stable sort of the arrivals.
    QList<QByteArray> stable = words;
    std::stable_sort(stable.begin(), stable.end(), [](const QByteArray &a, const QByteArray &b) {
        return order.lessThan(a, b);
    });
    FUZZ_CHECK(sorted == stable);
    // Two captures added one after the other give the list of both at once.
    QList<QByteArray> inTwo;
    const qsizetype half = words.size() / 2;
    WordsList::insertSorted(&inTwo, words.mid(0, half), order);
    WordsList::insertSorted(&inTwo, words.mid(half), order);
    FUZZ_CHECK(inTwo == sorted);

    // Picking a word after some text.
    const QByteArray before = reply.left(data[1] % (reply.size() + 1));
    const QByteArray word = tokens.words.value(0);
    const QByteArray picked = WordsList::pickText(before, word);
    if (word.isEmpty()) {
        FUZZ_CHECK(picked.isEmpty());
    } else {
        FUZZ_CHECK(picked.endsWith(word + ' ') && picked.size() <= word.size() + 2);
        if (!word.contains('\t')) FUZZ_CHECK(lastTypedWord(before + picked) == word);
    }
    return 0;
}
