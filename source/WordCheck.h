#pragma once
// Words the board does not know: the words of a source text that are neither in the
// board's word list, nor defined in the text (before or after their use) or in the
// include files it names, nor numbers. Words in comments, strings and directive lines
// are not words here (ForthSyntax decides). The check keeps what it found per line, so
// that an edit rescans only the lines it changed (and the lines after them whose start
// state changed, such as those an opened "(" comment reaches).
#include "source/Directives.h"
#include "source/ForthSyntax.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVector>

class WordCheck {
public:
    // FlashForth and ESP32Forth find words whatever their case; a board that does not
    // is checked with Exact.
    enum class CaseRule { IgnoreCase, Exact };

    struct Unknown {
        int line = 0;   // counted from 1
        int column = 0; // from 0, in bytes
        QByteArray word;
        bool operator==(const Unknown &o) const { return line == o.line && column == o.column && word == o.word; }
    };

    explicit WordCheck(CaseRule rule = CaseRule::IgnoreCase,
                       Directives::Context context = Directives::Context::SourceWindow);

    void setCaseRule(CaseRule rule);
    CaseRule caseRule() const { return m_rule; }
    // The board's words, as its word list gave them. Without any, every word counts as
    // known: there is nothing to check against.
    void setBoardWords(const QList<QByteArray> &words);
    bool hasBoardWords() const { return m_hasBoardWords; }
    // Words defined elsewhere: in the include files the text names.
    void setOtherDefinitions(const QList<QByteArray> &words);

    void setText(const QList<QByteArray> &lines);
    // Lines [first, first + removed) are replaced by `added`. Returns the number of
    // lines scanned (the changed ones and those whose start state moved).
    int replaceLines(int first, int removed, const QList<QByteArray> &added);
    int lineCount() const { return int(m_lines.size()); }
    QByteArray lineText(int line) const { return line >= 0 && line < m_texts.size() ? m_texts.at(line) : QByteArray(); }

    bool isKnown(const QByteArray &word) const { return isKnown(word.constData(), int(word.size())); }
    bool isKnown(const char *word, int length) const;
    int unknownCount() const { return m_hasBoardWords ? m_unknownTotal : 0; }
    // In the order of the text; at most `limit` of them when limit >= 0.
    QList<Unknown> unknownWords(int limit = -1) const;

    // The words the text defines, in the order of the text: as written with CaseRule::Exact,
    // lower-cased (A to Z) otherwise.
    QList<QByteArray> definedWords() const;
    // The include names of the text's include directives (as the upload reads them), in
    // the order of the text, and a counter that moves whenever that list may have changed.
    QList<QByteArray> includeNames() const;
    quint64 includeGeneration() const { return m_includeGeneration; }
    // Moves whenever a word may have become known or unknown (a definition came or
    // went, the board's words or the other definitions changed).
    quint64 knownGeneration() const { return m_knownGeneration; }

    // The state each line starts with (for a highlighter that starts elsewhere).
    ForthSyntax::LineState stateBefore(int line) const;

private:
    struct Line {
        ForthSyntax::LineState start;
        ForthSyntax::LineState end;
        struct Use {
            int column;
            QByteArray key;
        };
        QList<QByteArray> defined; // keys
        QList<Use> used;
        QByteArray includeName;
        bool hasInclude = false;
    };

    QByteArray key(const char *word, int length) const;
    QByteArray key(const QByteArray &word) const { return key(word.constData(), int(word.size())); }
    Line scan(const QByteArray &text, ForthSyntax::LineState start) const;
    void addLine(const Line &line, int sign);
    void recount();
    bool knownKey(const QByteArray &k) const;

    CaseRule m_rule;
    Directives::Context m_context;
    QList<QByteArray> m_boardWords;
    QList<QByteArray> m_otherWords;
    QSet<QByteArray> m_board;
    QSet<QByteArray> m_other;
    bool m_hasBoardWords = false;
    QVector<Line> m_lines;
    QVector<QByteArray> m_texts;
    QHash<QByteArray, int> m_defined; // key -> definitions
    QHash<QByteArray, int> m_used;    // key -> uses
    mutable QByteArray m_probe;       // isKnown's key, kept to spare an allocation per word
    int m_unknownTotal = 0;
    int m_includeLines = 0;
    quint64 m_includeGeneration = 0;
    quint64 m_knownGeneration = 0;
};

// The include files a text names, followed as the upload follows them (a relative name
// beside the file that names it, each file once, nested includes too), and the words
// they define. Files that cannot be read are named in `unreadable` with the reason.
struct IncludedFile {
    QByteArray path;
    QList<QByteArray> lines;
};
struct IncludeTree {
    QList<IncludedFile> files;
    QList<QString> unreadable;
};
IncludeTree readIncludeTree(const QList<QByteArray> &names, const QByteArray &includingFile);
QList<QByteArray> definitionsIn(const QList<QByteArray> &lines, Directives::Context context);

// A word file: the board's words separated by blanks or line ends, as the words
// window saves it.
QList<QByteArray> parseWordFile(const QByteArray &bytes);
