#include "source/ForthSyntax.h"

#include "common/Bytes.h"

#include <cstring>

namespace ForthSyntax {
namespace {

// Forth separates words by blanks; tabs and other control bytes count as blanks too,
// as the boards' own parsers treat them.
bool isBlank(char c) { return quint8(c) <= 0x20; }

int digitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// A word lower-cased (A to Z only) into a small buffer, for comparing with the words
// the scanner knows; those are all short, so a longer word is none of them and is left
// empty. No allocation: the scanner runs on every line of the text.
struct Lowered {
    char text[16];
    Lowered(const char *p, int n)
    {
        if (n >= int(sizeof text)) n = 0;
        for (int k = 0; k < n; ++k) {
            const char c = p[k];
            text[k] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
        text[n] = 0;
    }
    bool is(const char *w) const { return std::strcmp(text, w) == 0; }
    bool isOneOf(std::initializer_list<const char *> words) const
    {
        for (const char *w : words)
            if (is(w)) return true;
        return false;
    }
};

// The words whose next word is the name of something new.
bool isDefiningWord(const Lowered &low)
{
    return low.isOneOf({":", "variable", "constant", "value", "create", "defer", "2variable", "2constant", "marker"});
}

bool isStringWord(const Lowered &low) { return low.isOneOf({".\"", "s\"", ",\"", "abort\"", "c\""}); }

bool isNumberAt(const char *token, int n, int base)
{
    int i = 0;
    bool minus = false;
    if (i < n && token[i] == '-') {
        minus = true;
        ++i;
    }
    if (i < n) {
        const char p = token[i];
        if (p == '$' || p == '%' || p == '#') {
            base = p == '$' ? 16 : p == '%' ? 2 : 10;
            ++i;
            if (!minus && i < n && token[i] == '-') ++i;
        }
    }
    int end = n;
    if (end > i && token[end - 1] == '.') --end;
    if (end <= i) return false;
    for (int k = i; k < end; ++k)
        if (digitValue(token[k]) >= base) return false;
    return true;
}

int indexOf(const char *data, int from, int to, char c)
{
    const void *hit = from < to ? std::memchr(data + from, c, size_t(to - from)) : nullptr;
    return hit ? int(static_cast<const char *>(hit) - data) : -1;
}

// Scans [from, to) of line into spans, updating state.
void scanPart(const QByteArray &line, int from, int to, LineState *state, QList<Span> *spans)
{
    const char *data = line.constData();
    int i = from;
    if (state->inComment) {
        const int close = indexOf(data, i, to, ')');
        if (close < 0) {
            if (to > i) spans->append({i, to - i, Kind::Comment});
            return;
        }
        spans->append({i, close + 1 - i, Kind::Comment});
        state->inComment = false;
        i = close + 1;
    }
    // What the previous word asks of the next one.
    enum class Next { Any, Name, Character } next = Next::Any;
    while (i < to) {
        while (i < to && isBlank(data[i])) ++i;
        if (i >= to) break;
        int j = i;
        while (j < to && !isBlank(data[j])) ++j;
        if (next != Next::Any) {
            spans->append({i, j - i, next == Next::Name ? Kind::DefinitionName : Kind::Number});
            next = Next::Any;
            i = j;
            continue;
        }
        const Lowered low(data + i, j - i);
        if (low.is("\\")) {
            spans->append({i, to - i, Kind::Comment});
            return;
        }
        if (low.is("(") || low.is(".(")) {
            // The text runs to the next ")", which may sit inside a word.
            const int close = indexOf(data, j + 1, to, ')');
            const int end = close >= 0 ? close + 1 : to;
            const bool comment = low.is("(");
            spans->append({i, end - i, comment ? Kind::Comment : Kind::String});
            if (close < 0 && comment) state->inComment = true;
            i = end;
            continue;
        }
        if (isStringWord(low)) {
            const int close = indexOf(data, j + 1, to, '"');
            const int end = close >= 0 ? close + 1 : to;
            spans->append({i, end - i, Kind::String});
            i = end;
            continue;
        }
        if (isDefiningWord(low)) {
            spans->append({i, j - i, Kind::Word});
            next = Next::Name;
            if (low.is(":")) state->compiling = true;
            i = j;
            continue;
        }
        if (low.is("char") || low.is("[char]")) {
            spans->append({i, j - i, Kind::Word});
            next = Next::Character;
            i = j;
            continue;
        }
        if (low.is(":noname") || low.is("]"))
            state->compiling = true;
        else if (low.is(";") || low.is("[") || low.is(";i"))
            state->compiling = false;
        else if (!state->compiling) {
            if (low.is("hex")) state->base = 16;
            else if (low.is("decimal")) state->base = 10;
            else if (low.is("bin") || low.is("binary")) state->base = 2;
            else if (low.is("octal")) state->base = 8;
        }
        spans->append({i, j - i, isNumberAt(data + i, j - i, state->base) ? Kind::Number : Kind::Word});
        i = j;
    }
}

}

int LineState::toInt() const
{
    const int baseCode = base == 16 ? 1 : base == 2 ? 2 : base == 8 ? 3 : 0;
    return (inComment ? 1 : 0) | (compiling ? 2 : 0) | (baseCode << 2) | (ended ? 16 : 0);
}

LineState LineState::fromInt(int value)
{
    LineState s;
    if (value < 0) return s;
    s.inComment = value & 1;
    s.compiling = value & 2;
    static const int bases[] = {10, 16, 2, 8};
    s.base = bases[(value >> 2) & 3];
    s.ended = value & 16;
    return s;
}

ScannedLine scanLine(const QByteArray &line, LineState start, Directives::Context context)
{
    ScannedLine out;
    out.end = start;
    const int size = int(line.size());
    if (start.ended) {
        if (size > 0) out.spans.append({0, size, Kind::Comment});
        return out;
    }
    const Directives::Found d = Directives::findDirective(line, context);
    if (!d.found()) {
        scanPart(line, 0, size, &out.end, &out.spans);
        return out;
    }
    if (!d.lineIsCode) {
        // The upload follows or ends here and never sends this line as code.
        out.spans.append({0, size, Kind::Directive});
        out.end.ended = d.endOfFile;
        return out;
    }
    scanPart(line, 0, d.start, &out.end, &out.spans);
    int end = size;
    if (d.parenForm) {
        const int close = int(line.indexOf(')', d.start + d.length));
        if (close >= 0) end = close + 1;
    }
    out.spans.append({d.start, end - d.start, Kind::Directive});
    if (end < size) scanPart(line, end, size, &out.end, &out.spans);
    return out;
}

bool isNumber(const QByteArray &token, int base)
{
    return isNumberAt(token.constData(), int(token.size()), base);
}

}
