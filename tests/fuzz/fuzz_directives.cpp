// The directive rules and the include-name rules on each line of the input, with every
// setting of the check boxes, and the duplicate guard against the other lines.
#include "FuzzCheck.h"
#include "common/Bytes.h"
#include "common/TextRules.h"
#include "source/Directives.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> lines = splitTextLines(fuzzBytes(data, size));
    QList<QByteArray> included;
    for (const QByteArray &line : lines) {
        for (int settings = 0; settings < 4; ++settings) {
            const Directives::LinePlan plan = Directives::planSourceWindowLine(line, settings & 1, settings & 2);
            // An include word never goes out as an ordinary line.
            FUZZ_CHECK(!(plan.includeWord && plan.send));
            const Directives::LinePlan inFile = Directives::planIncludeFileLine(line, settings & 2);
            FUZZ_CHECK(!(inFile.includeWord && inFile.send));
        }
        QByteArray name = "\x01stale";
        if (GetParseFilename(line, &name)) {
            // The name is a piece of the line, as written or lower-cased.
            FUZZ_CHECK(line.contains(name) || asciiLower(line).contains(name));
            FUZZ_CHECK(!includeAlreadyListed(name, {}, QByteArray()));
            FUZZ_CHECK(includeAlreadyListed(name, {name}, QByteArray()) == !name.isEmpty());
            FUZZ_CHECK(includeAlreadyListed(name, {}, "x" + asciiUpper(name)) == !name.isEmpty());
        } else {
            FUZZ_CHECK(name == "\x01stale");
        }
        includeAlreadyListed(line, included, lines.isEmpty() ? QByteArray() : lines.first());
        included.append(line);
    }
    return 0;
}
