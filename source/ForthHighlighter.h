#pragma once
// The colours of Forth source in the editor and in the include views, and the wavy
// underline of words the board does not know. Only formats are set: the document's
// text, and so what is saved or sent, stays exactly what was typed.
//
// The highlighter keeps a WordCheck in step with its document, line by line as it is
// edited. A line is coloured and checked as it changes; when an edit changes what is
// known elsewhere (a definition came or went), the other lines are underlined again
// after a pause in typing, and the include files named in the text are read again
// after a pause once an include line changed.
#include "source/ForthSyntax.h"
#include "source/WordCheck.h"

#include <QPalette>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTimer>

class ForthHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit ForthHighlighter(QTextDocument *document,
                              Directives::Context context = Directives::Context::SourceWindow);

    // Colours on or off; the underline of unknown words is switched on its own.
    void setColoursShown(bool on);
    bool coloursShown() const { return m_colours; }
    void setUnknownShown(bool on);
    bool unknownShown() const { return m_unknown; }
    // The colours are worked out from the palette, so that they read on light and dark themes.
    void setPalette(const QPalette &palette);

    void setBoardWords(const QList<QByteArray> &words, WordCheck::CaseRule rule);
    // The file the text belongs to: its include names are looked up beside it.
    void setFileName(const QByteArray &fileName);
    const WordCheck &check() const { return m_check; }
    // How many words (uses) the board does not know; 0 without the board's words or
    // while the underline is off.
    int unknownCount() const { return m_unknown ? m_check.unknownCount() : 0; }
    QList<WordCheck::Unknown> unknownWords(int limit = -1) const
    {
        return m_unknown ? m_check.unknownWords(limit) : QList<WordCheck::Unknown>();
    }
    // What is waiting for the pause in typing, done now.
    void settle();
    // The pause after the last edit before the other lines are looked at again.
    static constexpr int kPauseMs = 300;

    QTextCharFormat formatOf(ForthSyntax::Kind kind) const { return m_formats[int(kind)]; }
    QColor unknownColour() const { return m_unknownColour; }

signals:
    void unknownCountChanged(int count);

protected:
    void highlightBlock(const QString &text) override;

private:
    void onContentsChange(int position, int removed, int added);
    void recolour();
    void afterPause();
    void reloadIncludes();
    void reportCount();

    Directives::Context m_context;
    WordCheck m_check;
    QByteArray m_fileName;
    bool m_colours = true;
    bool m_unknown = true;
    QTextCharFormat m_formats[6];
    QColor m_unknownColour;
    QTimer m_pause;
    quint64 m_knownSeen = 0;
    quint64 m_includesSeen = 0;
    int m_countShown = -1;
};
