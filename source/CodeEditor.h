#pragma once
// The source editor: a plain text editor with a gutter of line numbers, the line of
// the cursor marked (in the text and in the gutter) and "Go to line" (Ctrl+L). The
// source window uses it for its editor and its include views. The gutter and the mark
// are painted only; the text is the plain text editor's, untouched.
#include <QPlainTextEdit>

class QAction;

class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CodeEditor(QWidget *parent = nullptr);

    void setLineNumbersShown(bool on);
    bool lineNumbersShown() const { return m_lineNumbers; }
    int gutterWidth() const;
    QWidget *gutter() const { return m_gutter; }

    // Puts the cursor at the start of line `line` (counted from 1, kept within the
    // text) and scrolls it into view.
    void goToLine(int line);
    int currentLine() const;
    // "Go to line" (Ctrl+L, while the editor has the focus): asks for the line number.
    QAction *goToLineAction() const { return m_goToLine; }
    void askForLine();

    // Selections of the window's own (a found text, the line the board complained
    // about) shown together with the current-line mark.
    void setMarks(const QList<QTextEdit::ExtraSelection> &marks);
    // The line an upload is sending (from 1; 0: none): marked, and scrolled into view when it
    // is not, without moving the caret or the selection.
    void setFollowLine(int line);
    int followLine() const { return m_followLine; }

signals:
    // The colours changed (a theme, the background colour the user chose).
    void paletteChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class CodeEditorGutter;
    void paintGutter(QPaintEvent *event);
    void updateMargins();
    void updateGutter(const QRect &rect, int dy);
    void markCurrentLine();

    QWidget *m_gutter;
    QAction *m_goToLine;
    bool m_lineNumbers = true;
    QList<QTextEdit::ExtraSelection> m_marks;
    int m_followLine = 0;
};
