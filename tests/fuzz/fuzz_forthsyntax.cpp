// The Forth line scanner and the unknown-word check on the lines of the input: spans in
// order and inside their line from every start state, the directive spans where the
// upload's plan sees a directive, and an edit checked line by line leaving what a fresh
// check of the edited text finds. The first line's words are the board's.
#include "FuzzCheck.h"
#include "common/Bytes.h"
#include "common/TextRules.h"
#include "source/Directives.h"
#include "source/ForthSyntax.h"
#include "source/WordCheck.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> lines = splitTextLines(fuzzBytes(data, size));
    for (const QByteArray &line : lines) {
        for (int s = 0; s < 32; ++s) {
            const ForthSyntax::LineState start = ForthSyntax::LineState::fromInt(s);
            const ForthSyntax::ScannedLine scanned = ForthSyntax::scanLine(line, start);
            int at = 0;
            for (const ForthSyntax::Span &span : scanned.spans) {
                FUZZ_CHECK(span.start >= at && span.length > 0);
                at = span.start + span.length;
            }
            FUZZ_CHECK(at <= line.size());
            FUZZ_CHECK(ForthSyntax::LineState::fromInt(scanned.end.toInt()) == scanned.end);
        }
        // A directive is shown where the upload acts on one.
        const Directives::LinePlan plan = Directives::planSourceWindowLine(line, true, false);
        const Directives::Found found = Directives::findDirective(line, Directives::Context::SourceWindow);
        FUZZ_CHECK(found.found() == (plan.log || plan.clearScreen || plan.includeWord || plan.endOfFile));
        FUZZ_CHECK(found.lineIsCode == !(plan.includeWord || plan.endOfFile));
        FUZZ_CHECK(found.endOfFile == plan.endOfFile);
        const Directives::LinePlan inFile = Directives::planIncludeFileLine(line, false);
        const Directives::Found foundInFile = Directives::findDirective(line, Directives::Context::IncludeFile);
        FUZZ_CHECK(foundInFile.found() == (inFile.log || inFile.clearScreen || inFile.includeWord || inFile.endOfFile));
    }
    if (lines.size() < 2) return 0;
    const QList<QByteArray> board = parseWordFile(lines.first());
    QList<QByteArray> text = lines.mid(1);
    WordCheck check;
    check.setBoardWords(board);
    check.setText(text);
    // Replace a slice in the middle with the same lines in reverse order.
    const int first = int(text.size()) / 3, removed = int(text.size()) / 3;
    QList<QByteArray> added = text.mid(first, removed + 1);
    std::reverse(added.begin(), added.end());
    check.replaceLines(first, removed, added);
    text.remove(first, removed);
    for (int i = 0; i < added.size(); ++i) text.insert(first + i, added.at(i));
    WordCheck fresh;
    fresh.setBoardWords(board);
    fresh.setText(text);
    FUZZ_CHECK(check.unknownWords() == fresh.unknownWords());
    FUZZ_CHECK(check.unknownCount() == fresh.unknownCount());
    FUZZ_CHECK(check.unknownCount() == check.unknownWords().size());
    return 0;
}
