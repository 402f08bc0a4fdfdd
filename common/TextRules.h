#pragma once
// Small text rules shared by several windows. Everything works on bytes: nothing
// the board sends or a file holds is decoded here.
#include <QByteArray>
#include <QList>

// left := the text before the first occurrence of separator, right := the text after
// it; the separator belongs to neither. Without an occurrence (an empty separator
// never occurs) left := the whole text and right := empty. left and right may be
// the same object as text.
void SplitAtText(const QByteArray &text, const QByteArray &separator, QByteArray *left, QByteArray *right);
// The same with one separator character.
void SplitAtChar(const QByteArray &text, char separator, QByteArray *left, QByteArray *right);
// How many bytes of text equal ch (case-sensitive).
int CountCharInString(char ch, const QByteArray &text);

// The lines of a text as a multi-line text control holds it after loading: CR, LF
// and CR LF each end a line, a line break at the very end opens no further line, and
// the bytes of each line stay as they are. "" has no line, "\r\n" one empty line.
QList<QByteArray> splitTextLines(const QByteArray &text);

// The line end of the user's own files. A file is written back with the line ends it
// had when it was read, so that a file kept in version control does not change on
// every line at its first save; a new file, one without any line end and one with
// mixed ends get CR LF.
enum class LineEnd { CrLf, Lf, Cr };
LineEnd lineEndOf(const QByteArray &file);
// The lines as a file holds them: every line ends with the line end, the last one too.
QByteArray joinFileLines(const QList<QByteArray> &lines, LineEnd end);

// FindInMemo's flags.
enum FindFlag { FindIgnoreCase = 1, FindFromStart = 2, FindWrap = 4 };

struct FindResult {
    bool found = false;
    int selStart = 0; // the hit; the selection's length is then the search text's length
};

// The search of FindInMemo on the text as a text control counts it (every line break
// is the two characters CR LF). The search starts just after the current selection
// (selStart + selLength), or at 0 with FindFromStart; when nothing is found there and
// FindFromStart or FindWrap is set, it searches again from 0. FindIgnoreCase upper-cases
// both texts (a to z only) before comparing. An empty search text is never found.
FindResult findInText(const QByteArray &text, const QByteArray &search, int flags, int selStart, int selLength);
