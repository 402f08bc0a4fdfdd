// The shared text rules: splitting at a separator, counting, the lines of a text and the
// search of FindInMemo. Input: flags, separator length, selection start, selection
// length (one byte each), then the separator (also the search text) and the text.
#include "FuzzCheck.h"
#include "common/Bytes.h"
#include "common/TextRules.h"

#include <QList>

#include <algorithm>

namespace {
bool occursAt(const QByteArray &hay, const QByteArray &needle, qsizetype at, bool ignoreCase)
{
    const QByteArray piece = hay.mid(at, needle.size());
    return ignoreCase ? asciiUpper(piece) == asciiUpper(needle) : piece == needle;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4) return 0;
    const int flags = data[0] & (FindIgnoreCase | FindFromStart | FindWrap);
    const QByteArray rest = fuzzBytes(data + 4, size - 4);
    const QByteArray separator = rest.left(data[1] % 4), text = rest.mid(data[1] % 4);

    QByteArray left = "stale", right = "stale";
    SplitAtText(text, separator, &left, &right);
    const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
    if (at < 0) {
        FUZZ_CHECK(left == text && right.isEmpty());
    } else {
        FUZZ_CHECK(left + separator + right == text);
        FUZZ_CHECK(left.size() == at && !left.contains(separator));
    }
    // Callers split a text into itself.
    QByteArray self = text, tail;
    SplitAtText(self, separator, &self, &tail);
    FUZZ_CHECK(self == left && tail == right);
    if (!separator.isEmpty()) {
        QByteArray l, r;
        SplitAtChar(text, separator[0], &l, &r);
        SplitAtText(text, separator.left(1), &left, &right);
        FUZZ_CHECK(l == left && r == right);
        FUZZ_CHECK(CountCharInString(separator[0], text) == std::count(text.begin(), text.end(), separator[0]));
    }

    // The lines, in order, each followed by one line break (CR LF, CR or LF), give the
    // text back; the last one may go without.
    const QList<QByteArray> lines = splitTextLines(text);
    qsizetype p = 0;
    for (const QByteArray &line : lines) {
        FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'));
        FUZZ_CHECK(text.mid(p, line.size()) == line);
        p += line.size();
        if (p < text.size()) {
            FUZZ_CHECK(text[p] == '\r' || text[p] == '\n');
            p += text.mid(p, 2) == "\r\n" ? 2 : 1;
        }
    }
    FUZZ_CHECK(p == text.size());

    // The search, with a selection inside the text.
    const int selStart = data[2] % int(text.size() + 1);
    const int selLength = data[3] % int(text.size() - selStart + 1);
    const FindResult found = findInText(text, separator, flags, selStart, selLength);
    const bool ignoreCase = flags & FindIgnoreCase;
    const int from = (flags & FindFromStart) ? 0 : selStart + selLength;
    auto firstFrom = [&](qsizetype start) {
        for (qsizetype i = start; i + separator.size() <= text.size(); ++i)
            if (occursAt(text, separator, i, ignoreCase)) return i;
        return qsizetype(-1);
    };
    if (separator.isEmpty()) {
        FUZZ_CHECK(!found.found);
    } else {
        qsizetype expected = firstFrom(from);
        if (expected < 0 && (flags & (FindFromStart | FindWrap))) expected = firstFrom(0);
        FUZZ_CHECK(found.found == (expected >= 0));
        if (found.found) FUZZ_CHECK(found.selStart == expected);
    }
    return 0;
}
