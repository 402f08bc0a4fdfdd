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

// Splits the captured reply. A blank ends a token; CR and LF are skipped without
// ending one, so a word that a chunk boundary split (the capture puts a line break
// there) comes out whole, and two words the board separates by a line break alone run
// together. Every other byte, tab and control bytes included, belongs to the token. A
// token still open at the end (no blank after it) is dropped: it may be cut off. The
// prompt "-->" is listed like any other word.
Tokens tokenize(const QByteArray &captured);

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
