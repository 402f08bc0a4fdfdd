// The escape filter on received text cut into batches, against the literal form of its
// rules: the same text, beeps, clears, lamp and held-back text after every batch.
#include "EscapeOracle.h"
#include "FuzzCheck.h"
#include "session/EscapeFilter.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // 0xFF ends a batch (from a board it would be one more high byte, which no rule reads).
    const QList<QByteArray> batches = fuzzBytes(data, size).split('\xff');
    EscapeFilter filter;
    EscapeOracle literal(true);
    for (const QByteArray &batch : batches) {
        const EscapeFilter::Result got = filter.run(batch);
        const EscapeFilter::Result expected = literal.run(batch);
        FUZZ_CHECK(got.text == expected.text);
        FUZZ_CHECK(got.beeps == expected.beeps && got.beeps == batch.count('\x07'));
        FUZZ_CHECK(got.clearPane == expected.clearPane);
        FUZZ_CHECK(filter.pending() == literal.pending());
        FUZZ_CHECK(got.holding == !filter.pending().isEmpty());
        FUZZ_CHECK(filter.pending().size() <= EscapeFilter::kMaxPending);
        FUZZ_CHECK(filter.pending().isEmpty() || filter.pending().startsWith('['));
        FUZZ_CHECK(!got.text.contains('\x07'));
    }
    return 0;
}
