#pragma once
// The words list's rules: splitting the board's captured `words` reply into words,
// their order in the list, and the text a picked word adds.
#include <QByteArray>
#include <QCollator>
#include <QList>
#include <QLocale>

namespace WordsList {

struct Tokens {
    QList<QByteArray> words; // in the order they arrived, duplicates kept
    bool promptSeen = false; // a "-->" token ended by a blank: the capture is over
};

// Splits the captured reply: the received bytes as they arrived, the chunks appended
// one after the other with nothing put between them (so a chunk boundary inside a word
// leaves the word whole). A blank, a CR or an LF ends a token: the board separates its
// words by blanks and its lines by CR LF, and ESP32Forth's prompt follows " ok" after
// a CR LF alone. Every other byte, tabs and control bytes included, belongs to the
// token. A token still open at the end (nothing after it) is dropped: it may be cut
// off. The prompt "-->" is listed like any other word and ends the capture.
Tokens tokenize(const QByteArray &captured);

// The entry-per-line listing (Mecrisp-Stellaris: "Address: ... Code: ... Name: NAME"), one
// entry a line, ended by LF (a CR before it is dropped): the word is what follows the
// line's first "Name: " up to its end. Lines without one (the echo, output) are skipped;
// a name with a blank in it (the divider "--- Mecrisp-Stellaris 2.6.5 ---") is no word one
// can type and is left out. The board's " ok." after the listing ends the capture, on a line
// of its own or after the last name; a line still open at the end is dropped: it may be cut
// off.
Tokens tokenizeNamedEntries(const QByteArray &captured);

// The capture buffer of the words window: what the receive path hands over while the
// capture runs, chunk by chunk, kept as bytes. Not a text control: one would put a line
// break at every chunk boundary, and a line break ends a word.
class Capture {
public:
    void append(const QByteArray &chunk) { m_bytes.append(chunk); }
    void clear() { m_bytes.clear(); }
    const QByteArray &bytes() const { return m_bytes; }
    Tokens tokens() const { return tokenize(m_bytes); }
    Tokens namedEntries() const { return tokenizeNamedEntries(m_bytes); }

private:
    QByteArray m_bytes;
};

// The list's order: alphabetical without regard to case, in the given locale (the
// user's by default). Words that compare equal, such as "DUP" and "dup", are equal
// here; the list keeps them in the order they came.
class Order {
public:
    explicit Order(const QLocale &locale = QLocale());
    bool lessThan(const QByteArray &a, const QByteArray &b) const;

private:
    QCollator m_collator;
};

// Adds words to a list already in order; each goes after the words equal to it that
// are there already, so duplicates stay and the first arrival stays first.
void insertSorted(QList<QByteArray> *sorted, const QList<QByteArray> &words, const Order &order);

// The bytes that picking word adds to the end of a text (the command line while its
// panel shows, in ESP32 mode; otherwise the terminal pane): the word and one blank,
// after a blank of its own when the text ends in something other than a blank or a
// line break, so that picking dup after "see" gives "see dup ". Nothing is sent to
// the board. An empty word (no selection) adds nothing.
QByteArray pickText(const QByteArray &textBefore, const QByteArray &word);

}
