#pragma once
// FindInMemo on a multi-line text control: the search of findInText (common/TextRules.h)
// with the control's positions counted the way the search counts them, each line
// break as two characters.
#include <QByteArray>

class QPlainTextEdit;

// Searches memo for text with the FindFlag bits of common/TextRules.h. A hit becomes
// memo's selection (start at the hit, length of text) and the result is true;
// otherwise the selection stays as it was and the result is false.
bool FindInMemo(QPlainTextEdit *memo, const QByteArray &text, int flags);

// The same position mapping, open for the windows that show counts of their own:
// a QPlainTextEdit position (a line break is one character) to the control's count
// (a line break is two), and back. A count that falls between CR and LF maps to the
// position of that line break.
int memoPositionToCount(QPlainTextEdit *memo, int position);
int memoCountToPosition(QPlainTextEdit *memo, int count);
