#include "source/WordCheck.h"

#include "common/Bytes.h"
#include "common/TextRules.h"
#include "platform/RegularFile.h"

#include <QFile>

using ForthSyntax::Kind;
using ForthSyntax::LineState;

WordCheck::WordCheck(CaseRule rule, Directives::Context context) : m_rule(rule), m_context(context) {}

QByteArray WordCheck::key(const char *word, int length) const
{
    QByteArray k(word, length);
    if (m_rule == CaseRule::IgnoreCase)
        for (char &c : k)
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return k;
}

void WordCheck::setCaseRule(CaseRule rule)
{
    if (rule == m_rule) return;
    m_rule = rule;
    // Every key changes: build the sets and the lines again.
    const QList<QByteArray> board = m_boardWords;
    const QList<QByteArray> other = m_otherWords;
    const QList<QByteArray> texts(m_texts.begin(), m_texts.end());
    setBoardWords(board);
    setOtherDefinitions(other);
    setText(texts);
}

void WordCheck::setBoardWords(const QList<QByteArray> &words)
{
    m_boardWords = words;
    m_board.clear();
    for (const QByteArray &w : words)
        m_board.insert(key(w));
    m_hasBoardWords = !words.isEmpty();
    recount();
}

void WordCheck::setOtherDefinitions(const QList<QByteArray> &words)
{
    m_otherWords = words;
    m_other.clear();
    for (const QByteArray &w : words)
        m_other.insert(key(w));
    recount();
}

bool WordCheck::knownKey(const QByteArray &k) const
{
    return m_board.contains(k) || m_other.contains(k) || m_defined.contains(k);
}

bool WordCheck::isKnown(const char *word, int length) const
{
    if (!m_hasBoardWords) return true;
    m_probe.resize(length);
    char *k = m_probe.data();
    const bool lower = m_rule == CaseRule::IgnoreCase;
    for (int i = 0; i < length; ++i) {
        const char c = word[i];
        k[i] = lower && c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
    return knownKey(m_probe);
}

void WordCheck::recount()
{
    m_unknownTotal = 0;
    for (auto it = m_used.cbegin(); it != m_used.cend(); ++it)
        if (!knownKey(it.key())) m_unknownTotal += it.value();
    ++m_knownGeneration;
}

WordCheck::Line WordCheck::scan(const QByteArray &text, LineState start) const
{
    Line line;
    line.start = start;
    const ForthSyntax::ScannedLine s = ForthSyntax::scanLine(text, start, m_context);
    line.end = s.end;
    for (const ForthSyntax::Span &span : s.spans) {
        if (span.kind == Kind::DefinitionName)
            line.defined.append(key(text.constData() + span.start, span.length));
        else if (span.kind == Kind::Word)
            line.used.append({span.start, key(text.constData() + span.start, span.length)});
    }
    const Directives::LinePlan plan = m_context == Directives::Context::SourceWindow
        ? Directives::planSourceWindowLine(text, true, false)
        : Directives::planIncludeFileLine(text, false);
    if (plan.follow && !start.ended)
        line.hasInclude = GetParseFilename(text, &line.includeName);
    return line;
}

// Adds (sign 1) or takes away (sign -1) what a line defines and uses, keeping the
// count of unknown uses right: a use is unknown while its key is in no set.
void WordCheck::addLine(const Line &line, int sign)
{
    for (const QByteArray &k : line.defined) {
        const int before = m_defined.value(k);
        const int after = before + sign;
        if (after <= 0)
            m_defined.remove(k);
        else
            m_defined.insert(k, after);
        if ((before == 0) != (after <= 0) && !m_board.contains(k) && !m_other.contains(k)) {
            ++m_knownGeneration;
            const int uses = m_used.value(k);
            m_unknownTotal += after > 0 ? -uses : uses;
        }
    }
    for (const Line::Use &use : line.used) {
        const QByteArray &k = use.key;
        const int after = m_used.value(k) + sign;
        if (after <= 0)
            m_used.remove(k);
        else
            m_used.insert(k, after);
        if (!knownKey(k)) m_unknownTotal += sign;
    }
    if (line.hasInclude) {
        m_includeLines += sign;
        ++m_includeGeneration;
    }
}

void WordCheck::setText(const QList<QByteArray> &lines)
{
    const bool hadIncludes = m_includeLines > 0;
    m_lines.clear();
    m_texts.clear();
    m_defined.clear();
    m_used.clear();
    m_unknownTotal = 0;
    m_includeLines = 0;
    ++m_knownGeneration;
    if (hadIncludes) ++m_includeGeneration;
    replaceLines(0, 0, lines);
}

int WordCheck::replaceLines(int first, int removed, const QList<QByteArray> &added)
{
    first = qBound(0, first, lineCount());
    removed = qBound(0, removed, lineCount() - first);
    for (int i = first; i < first + removed; ++i)
        addLine(m_lines.at(i), -1);
    m_lines.remove(first, removed);
    m_texts.remove(first, removed);

    // Where the line before leaves off: the start state kept with the line now at `first`
    // is the one it had after the lines just removed.
    LineState state = first > 0 ? m_lines.at(first - 1).end : LineState();
    QVector<Line> fresh;
    fresh.reserve(added.size());
    for (const QByteArray &text : added) {
        fresh.append(scan(text, state));
        state = fresh.back().end;
        addLine(fresh.back(), 1);
    }
    m_lines.insert(first, fresh.size(), Line());
    m_texts.insert(first, fresh.size(), QByteArray());
    for (int i = 0; i < fresh.size(); ++i) {
        m_lines[first + i] = std::move(fresh[i]);
        m_texts[first + i] = added.at(i);
    }
    int scanned = int(added.size());
    // The lines after the change whose start state moved (a comment opened or closed,
    // the base changed) read differently now.
    for (int k = first + int(added.size()); k < lineCount() && m_lines.at(k).start != state; ++k) {
        addLine(m_lines.at(k), -1);
        m_lines[k] = scan(m_texts.at(k), state);
        addLine(m_lines.at(k), 1);
        state = m_lines.at(k).end;
        ++scanned;
    }
    return scanned;
}

LineState WordCheck::stateBefore(int line) const
{
    if (line <= 0 || m_lines.isEmpty()) return LineState();
    if (line < lineCount()) return m_lines.at(line).start;
    return m_lines.back().end;
}

QList<WordCheck::Unknown> WordCheck::unknownWords(int limit) const
{
    QList<Unknown> out;
    if (!m_hasBoardWords || m_unknownTotal == 0) return out;
    for (int i = 0; i < lineCount(); ++i) {
        for (const Line::Use &use : m_lines.at(i).used) {
            if (knownKey(use.key)) continue;
            if (limit >= 0 && out.size() >= limit) return out;
            out.append({i + 1, use.column, m_texts.at(i).mid(use.column, use.key.size())});
        }
    }
    return out;
}

QList<QByteArray> WordCheck::definedWords() const
{
    QList<QByteArray> out;
    for (const Line &line : m_lines)
        out += line.defined;
    return out;
}

QList<QByteArray> WordCheck::includeNames() const
{
    QList<QByteArray> out;
    if (m_includeLines == 0) return out;
    for (const Line &line : m_lines)
        if (line.hasInclude) out.append(line.includeName);
    return out;
}

QList<QByteArray> definitionsIn(const QList<QByteArray> &lines, Directives::Context context)
{
    WordCheck check(WordCheck::CaseRule::Exact, context);
    check.setText(lines);
    return check.definedWords();
}

namespace {

// Deep enough for any real project, small enough that a loop of names cannot run away.
constexpr int kMaxIncludeDepth = 32;

void follow(const QList<QByteArray> &names, const QByteArray &includingFile, const QByteArray &topFile, int depth,
            QList<QByteArray> *included, IncludeTree *tree)
{
    if (depth > kMaxIncludeDepth) return;
    for (const QByteArray &name : names) {
        // The upload's own guard: each name once, and never the file being uploaded.
        if (name.isEmpty() || includeAlreadyListed(name, *included, topFile)) continue;
        included->append(name);
        const QByteArray path = resolveIncludeName(name, includingFile);
        RegularFile::Result file = RegularFile::read(QFile::decodeName(path));
        if (file.outcome != RegularFile::Outcome::Read) {
            tree->unreadable.append(QFile::decodeName(path) + QLatin1Char(' ')
                                    + (file.why.isEmpty() ? QStringLiteral("was not found") : file.why));
            continue;
        }
        IncludedFile f;
        f.path = path;
        f.lines = splitTextLines(file.data);
        WordCheck nested(WordCheck::CaseRule::Exact, Directives::Context::IncludeFile);
        nested.setText(f.lines);
        const QList<QByteArray> inner = nested.includeNames();
        tree->files.append(std::move(f));
        follow(inner, path, topFile, depth + 1, included, tree);
    }
}

}

IncludeTree readIncludeTree(const QList<QByteArray> &names, const QByteArray &includingFile)
{
    IncludeTree tree;
    QList<QByteArray> included;
    follow(names, includingFile, includingFile, 1, &included, &tree);
    return tree;
}

QList<QByteArray> parseWordFile(const QByteArray &bytes)
{
    QList<QByteArray> words;
    int i = 0;
    const int n = int(bytes.size());
    while (i < n) {
        while (i < n && quint8(bytes.at(i)) <= 0x20) ++i;
        int j = i;
        while (j < n && quint8(bytes.at(j)) > 0x20) ++j;
        if (j > i) words.append(bytes.mid(i, j - i));
        i = j;
    }
    return words;
}
