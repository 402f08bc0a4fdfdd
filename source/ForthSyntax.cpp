#include "source/ForthSyntax.h"

#include "common/Bytes.h"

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

bool isOneOf(const QByteArray &low, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (low == w) return true;
    return false;
}

// The words whose next word is the name of something new.
bool isDefiningWord(const QByteArray &low)
{
    return isOneOf(low, {":", "variable", "constant", "value", "create", "defer", "2variable", "2constant",
                         "marker"});
}

bool isStringWord(const QByteArray &low) { return isOneOf(low, {".\"", "s\"", ",\"", "abort\"", "c\""}); }

// Scans [from, to) of line into spans, updating state.
void scanPart(const QByteArray &line, int from, int to, LineState *state, QList<Span> *spans)
{
    int i = from;
    if (state->inComment) {
        const int close = int(line.indexOf(')', i));
        if (close < 0 || close >= to) {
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
        while (i < to && isBlank(line.at(i))) ++i;
        if (i >= to) break;
        int j = i;
        while (j < to && !isBlank(line.at(j))) ++j;
        const QByteArray token = line.mid(i, j - i);
        if (next != Next::Any) {
            spans->append({i, j - i, next == Next::Name ? Kind::DefinitionName : Kind::Number});
            next = Next::Any;
            i = j;
            continue;
        }
        const QByteArray low = asciiLower(token);
        if (low == "\\") {
            spans->append({i, to - i, Kind::Comment});
            return;
        }
        if (low == "(" || low == ".(") {
            // The text runs to the next ")", which may sit inside a word.
            const int close = j < to ? int(line.indexOf(')', j + 1)) : -1;
            const bool closed = close >= 0 && close < to;
            const int end = closed ? close + 1 : to;
            spans->append({i, end - i, low == "(" ? Kind::Comment : Kind::String});
            if (!closed && low == "(") state->inComment = true;
            i = end;
            continue;
        }
        if (isStringWord(low)) {
            const int close = j < to ? int(line.indexOf('"', j + 1)) : -1;
            const int end = close >= 0 && close < to ? close + 1 : to;
            spans->append({i, end - i, Kind::String});
            i = end;
            continue;
        }
        if (isDefiningWord(low)) {
            spans->append({i, j - i, Kind::Word});
            next = Next::Name;
            if (low == ":") state->compiling = true;
            i = j;
            continue;
        }
        if (low == "char" || low == "[char]") {
            spans->append({i, j - i, Kind::Word});
            next = Next::Character;
            i = j;
            continue;
        }
        if (low == ":noname" || low == "]")
            state->compiling = true;
        else if (low == ";" || low == "[" || low == ";i")
            state->compiling = false;
        else if (!state->compiling) {
            if (low == "hex") state->base = 16;
            else if (low == "decimal") state->base = 10;
            else if (low == "bin" || low == "binary") state->base = 2;
            else if (low == "octal") state->base = 8;
        }
        spans->append({i, j - i, isNumber(token, state->base) ? Kind::Number : Kind::Word});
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
    const int n = int(token.size());
    int i = 0;
    bool minus = false;
    if (i < n && token.at(i) == '-') {
        minus = true;
        ++i;
    }
    if (i < n) {
        const char p = token.at(i);
        if (p == '$' || p == '%' || p == '#') {
            base = p == '$' ? 16 : p == '%' ? 2 : 10;
            ++i;
            if (!minus && i < n && token.at(i) == '-') ++i;
        }
    }
    int end = n;
    if (end > i && token.at(end - 1) == '.') --end;
    if (end <= i) return false;
    for (int k = i; k < end; ++k)
        if (digitValue(token.at(k)) >= base) return false;
    return true;
}

}
