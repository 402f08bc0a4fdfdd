#pragma once
// Rules for text going into and out of the terminal pane, without widgets.
#include <QByteArray>

namespace PaneText {
// Every line break of an appended text as one '\n' (what the pane stores as one
// break): CR LF, a lone CR and a lone LF each become one break. The pane's text
// always ends normalised, so a CR and an LF that arrive in two appends give two breaks.
QByteArray normaliseLineBreaks(const QByteArray &text);
// True when a line shows one of the board's compile complaints.
bool isCompileComplaint(const QByteArray &lastLine, const QByteArray &appended);
}
