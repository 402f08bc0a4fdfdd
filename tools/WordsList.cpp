#include "tools/WordsList.h"

#include "common/Bytes.h"

#include <algorithm>

namespace WordsList {

Tokens tokenize(const QByteArray &captured)
{
    static const QByteArray prompt("-->");
    Tokens out;
    QByteArray token;
    for (const char c : captured) {
        if (c == ' ' || c == '\r' || c == '\n') {
            if (!token.isEmpty()) {
                out.words.append(token);
                if (token == prompt)
                    out.promptSeen = true;
            }
            token.clear();
        } else {
            token.append(c);
        }
    }
    return out;
}

Tokens tokenizeNamedEntries(const QByteArray &captured)
{
    static const QByteArray nameField("Name: "), ok("ok.");
    Tokens out;
    qsizetype start = 0;
    for (qsizetype end; !out.promptSeen && (end = captured.indexOf('\n', start)) >= 0; start = end + 1) {
        QByteArray line = captured.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        const qsizetype field = line.indexOf(nameField);
        if (field < 0) {
            out.promptSeen = line.trimmed() == ok;
            continue;
        }
        QByteArray name = line.mid(field + nameField.size());
        if (name.endsWith(" " + ok)) {
            // Only the blanks before the " ok." go: a name field with blanks of its own is
            // left out, as on any other line.
            name.chop(ok.size());
            while (name.endsWith(' ') || name.endsWith('\t')) name.chop(1);
            out.promptSeen = true;
        }
        if (!name.isEmpty() && !name.contains(' ') && !name.contains('\t')) out.words.append(name);
    }
    return out;
}

Order::Order(const QLocale &locale) : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

bool Order::lessThan(const QByteArray &a, const QByteArray &b) const
{
    return m_collator.compare(bytesToText(a), bytesToText(b)) < 0;
}

void insertSorted(QList<QByteArray> *sorted, const QList<QByteArray> &words, const Order &order)
{
    const auto less = [&order](const QByteArray &a, const QByteArray &b) { return order.lessThan(a, b); };
    sorted->reserve(sorted->size() + words.size());
    for (const QByteArray &word : words)
        sorted->insert(std::upper_bound(sorted->begin(), sorted->end(), word, less), word);
}

QByteArray pickText(const QByteArray &textBefore, const QByteArray &word)
{
    if (word.isEmpty())
        return QByteArray();
    QByteArray out;
    if (!textBefore.isEmpty()) {
        const char last = textBefore.back();
        if (last != ' ' && last != '\t' && last != '\r' && last != '\n')
            out.append(' ');
    }
    out.append(word);
    out.append(' ');
    return out;
}

}
