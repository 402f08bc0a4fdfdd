#pragma once
// The Forth line scanner behind the editor's colours and the unknown-word check: it cuts
// one line of source into spans (comments, strings, numbers, the names that defining
// words give, the upload's directives, and the other words). Lines are bytes, one byte
// per character as the editor shows them, so a span's start is also a column in the
// editor. What carries from one line to the next (an open "( ... )" comment, the number
// base that "hex" and "decimal" set, whether a definition is being compiled) is a
// LineState, which fits in the int a text block keeps.
#include "source/Directives.h"

#include <QByteArray>
#include <QList>

namespace ForthSyntax {

enum class Kind {
    Comment,        // "\ " to the line end, "( ... )"
    String,         // ." ...", s" ...", ," ...", abort" ...", c" ...", .( ... )
    Number,         // in the base in effect, or with $ % # before it; a trailing "." for doubles;
                    // also the character after char and [char]
    DefinitionName, // the name after ":" and the defining words
    Directive,      // the upload's directives, by the upload's own rule
    Word,           // every other blank-separated word
};

struct Span {
    int start = 0;
    int length = 0;
    Kind kind = Kind::Word;
    bool operator==(const Span &o) const { return start == o.start && length == o.length && kind == o.kind; }
};

struct LineState {
    bool inComment = false; // inside "( ..." that no ")" has closed yet
    bool compiling = false; // between ":" and ";": "hex" there is compiled, it sets no base
    int base = 10;          // 2, 8, 10 or 16
    bool ended = false;     // after an end-of-file directive: the upload sends nothing more

    // As the int of a text block's state (never -1, the "no state yet" value).
    int toInt() const;
    static LineState fromInt(int value);
    bool operator==(const LineState &o) const
    {
        return inComment == o.inComment && compiling == o.compiling && base == o.base && ended == o.ended;
    }
    bool operator!=(const LineState &o) const { return !(*this == o); }
};

struct ScannedLine {
    QList<Span> spans; // in the order of the line, not overlapping
    LineState end;     // the state the next line starts with
};

// Scans one line (without its line end). Directives are found first, by
// Directives::findDirective, as the upload engine finds them: an include or end-of-file
// line is one Directive span and nothing in it is a word; a log or clear-screen text
// is a Directive span to the line end ("( log ...": to its ")"), after the line's code.
// The lines after an end-of-file directive never reach the board: each is one Comment span.
ScannedLine scanLine(const QByteArray &line, LineState start,
                     Directives::Context context = Directives::Context::SourceWindow);

// A number as the board reads it: an optional "-", an optional base prefix ($ hex,
// % binary, # decimal; a "-" may also follow it), one or more digits of that base
// (letters in either case), and an optional "." at the end for a double number.
bool isNumber(const QByteArray &token, int base);

}
