#include "source/ForthHighlighter.h"

#include "common/Bytes.h"

#include <QGuiApplication>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>

using ForthSyntax::Kind;

namespace {

QByteArray blockBytes(const QTextBlock &block) { return textToProbeBytes(block.text()); }

QList<QByteArray> documentLines(const QTextDocument *doc)
{
    QList<QByteArray> lines;
    lines.reserve(doc->blockCount());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines.append(blockBytes(b));
    return lines;
}

}

ForthHighlighter::ForthHighlighter(QTextDocument *document, Directives::Context context)
    : QSyntaxHighlighter(static_cast<QObject *>(document)), m_context(context), m_check(WordCheck::CaseRule::IgnoreCase, context)
{
    // Connected before the highlighter's own handler, so that the check knows an edit
    // before the edited lines are coloured.
    connect(document, &QTextDocument::contentsChange, this, &ForthHighlighter::onContentsChange);
    m_check.setText(documentLines(document));
    m_knownSeen = m_check.knownGeneration();
    m_includesSeen = m_check.includeGeneration();
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &ForthHighlighter::afterPause);
    setPalette(QGuiApplication::palette());
    setDocument(document);
    // At once rather than at the next turn of the event loop, as setDocument() would.
    recolour();
}

void ForthHighlighter::recolour()
{
    // Colouring ends the highlighter's edit block, which tells the document's watchers that
    // the contents changed; the text is what it was, so they are not told.
    const QSignalBlocker quiet(document());
    rehighlight();
}

void ForthHighlighter::setPalette(const QPalette &palette)
{
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    auto pick = [dark](const char *onLight, const char *onDark) { return QColor(dark ? onDark : onLight); };
    for (QTextCharFormat &f : m_formats)
        f = QTextCharFormat();
    QTextCharFormat &comment = m_formats[int(Kind::Comment)];
    comment.setForeground(palette.color(QPalette::PlaceholderText));
    comment.setFontItalic(true);
    m_formats[int(Kind::String)].setForeground(pick("#1b7a1b", "#8fd18f"));
    m_formats[int(Kind::Number)].setForeground(pick("#1a4fb0", "#79b8ff"));
    QTextCharFormat &name = m_formats[int(Kind::DefinitionName)];
    name.setForeground(pick("#8a4b00", "#ffcf6b"));
    name.setFontWeight(QFont::Bold);
    QTextCharFormat &directive = m_formats[int(Kind::Directive)];
    directive.setForeground(pick("#8b1a8b", "#e08ee0"));
    directive.setFontWeight(QFont::Bold);
    m_unknownColour = pick("#d00000", "#ff6b6b");
    if (document()) recolour();
}

void ForthHighlighter::setColoursShown(bool on)
{
    if (on == m_colours) return;
    m_colours = on;
    recolour();
}

void ForthHighlighter::setUnknownShown(bool on)
{
    if (on == m_unknown) return;
    m_unknown = on;
    recolour();
    reportCount();
}

void ForthHighlighter::setBoardWords(const QList<QByteArray> &words, WordCheck::CaseRule rule)
{
    m_check.setCaseRule(rule);
    m_check.setBoardWords(words);
    m_knownSeen = m_check.knownGeneration();
    recolour();
    reportCount();
}

void ForthHighlighter::setFileName(const QByteArray &fileName)
{
    if (fileName == m_fileName) return;
    m_fileName = fileName;
    reloadIncludes();
}

void ForthHighlighter::reloadIncludes()
{
    m_includesSeen = m_check.includeGeneration();
    QList<QByteArray> defined;
    const IncludeTree tree = readIncludeTree(m_check.includeNames(), m_fileName);
    for (const IncludedFile &f : tree.files)
        defined += definitionsIn(f.lines, Directives::Context::IncludeFile);
    m_check.setOtherDefinitions(defined);
    m_knownSeen = m_check.knownGeneration();
    recolour();
    reportCount();
}

void ForthHighlighter::onContentsChange(int position, int removed, int added)
{
    Q_UNUSED(removed);
    QTextDocument *doc = qobject_cast<QTextDocument *>(sender());
    if (!doc) return;
    const int newCount = doc->blockCount();
    const int oldCount = m_check.lineCount();
    QTextBlock first = doc->findBlock(position);
    if (!first.isValid()) first = doc->lastBlock();
    QTextBlock last = doc->findBlock(position + added);
    if (!last.isValid()) last = doc->lastBlock();
    const int from = first.blockNumber();
    const int newLines = last.blockNumber() - from + 1;
    const int oldLines = newLines - (newCount - oldCount);
    if (oldLines < 0 || from + oldLines > oldCount) {
        m_check.setText(documentLines(doc));
    } else {
        QList<QByteArray> lines;
        lines.reserve(newLines);
        for (QTextBlock b = first; b.isValid() && b.blockNumber() <= last.blockNumber(); b = b.next())
            lines.append(blockBytes(b));
        // A change of formats only (the highlighter's own) reports its lines as changed.
        if (oldLines == newLines) {
            int same = 0;
            while (same < newLines && m_check.lineText(from + same) == lines.at(same)) ++same;
            if (same == newLines) return;
        }
        m_check.replaceLines(from, oldLines, lines);
    }
    reportCount();
    if (m_check.knownGeneration() != m_knownSeen || m_check.includeGeneration() != m_includesSeen)
        m_pause.start();
}

void ForthHighlighter::afterPause()
{
    if (m_check.includeGeneration() != m_includesSeen) {
        reloadIncludes();
        return;
    }
    if (m_check.knownGeneration() != m_knownSeen) {
        m_knownSeen = m_check.knownGeneration();
        if (m_unknown && m_check.hasBoardWords()) recolour();
    }
}

void ForthHighlighter::settle()
{
    if (!m_pause.isActive()) return;
    m_pause.stop();
    afterPause();
}

void ForthHighlighter::reportCount()
{
    const int count = unknownCount();
    if (count == m_countShown) return;
    m_countShown = count;
    emit unknownCountChanged(count);
}

void ForthHighlighter::highlightBlock(const QString &text)
{
    const QByteArray bytes = textToProbeBytes(text);
    const ForthSyntax::ScannedLine line =
        ForthSyntax::scanLine(bytes, ForthSyntax::LineState::fromInt(previousBlockState()), m_context);
    setCurrentBlockState(line.end.toInt());
    const bool underline = m_unknown && m_check.hasBoardWords();
    for (const ForthSyntax::Span &span : line.spans) {
        if (span.kind != Kind::Word) {
            if (m_colours) setFormat(span.start, span.length, m_formats[int(span.kind)]);
            continue;
        }
        if (underline && !m_check.isKnown(bytes.constData() + span.start, span.length)) {
            QTextCharFormat f;
            f.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            f.setUnderlineColor(m_unknownColour);
            setFormat(span.start, span.length, f);
        }
    }
}
