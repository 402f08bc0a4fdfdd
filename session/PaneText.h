#pragma once
// Rules for text going into and out of the terminal pane, without widgets.
#include <QByteArray>
#include <QList>

namespace PaneText {
// Every line break of an appended text as one '\n' (what the pane stores as one
// break): CR LF, a lone CR and a lone LF each become one break. The pane's text
// always ends normalised, so a CR and an LF that arrive in two appends give two breaks.
QByteArray normaliseLineBreaks(const QByteArray &text);
// True when received text shows one of the board's compile complaints: " ALREADY
// DEFINED", " COMPILE ONLY" or "ERROR: " in the pane's last line, "ERROR: " in the text
// just appended, and where the board marks every error with it (FlashForth) a NAK in
// that text.
bool isCompileComplaint(const QByteArray &lastLine, const QByteArray &appended, bool nakMarksErrors = false);
// A board type's own complaint texts (Mecrisp-Stellaris: " not found.", "Stack underflow"):
// a complaint where a line ends with one and its line end (CR or LF) is in `text`; `before`
// is what came just before text (the start of its first line), so a complaint cut in two
// chunks counts once, at its line end. The echo of a source line that holds such a text
// ends with a blank, not a line end, and is none.
bool endsLineWithComplaint(const QByteArray &before, const QByteArray &text, const QList<QByteArray> &complaintTexts);
// The text without its NAK bytes: FlashForth's error mark is no character to show.
QByteArray withoutNak(const QByteArray &text);
// A pane line as it goes back to the board at Enter: without the board's own prompt at its
// end (FlashForth's " ok<#,ram>", ESP32Forth's "-->", Mecrisp's " ok."), which the board
// would take for words; what comes before it stays as it is.
QByteArray withoutTrailingPrompt(const QByteArray &line);
// Pasted text as the lines an upload of it would send: CR LF, CR and LF each end a line, and
// a line break at the very end makes no empty line after it.
QList<QByteArray> pastedLines(const QByteArray &text);
constexpr char kNak = '\x15';

// What received bytes draw, as a terminal draws them: CR, LF and CR LF are line breaks
// (as normaliseLineBreaks makes them, or with EachByte every CR and every LF a break of
// its own, as the board's key-by-key echo is shown); a backspace takes back the
// character before it on its line (at the line's start it does nothing); BEL beeps; TAB
// stays a tab; every other control character (NUL, ESC, DEL, ...) draws nothing.
struct Drawn {
    int takeBack = 0;  // characters to take back from the pane's last line before appending
    QByteArray text;   // what to append: printable bytes, tabs and '\n' breaks
    int beeps = 0;
};
enum class Breaks { Normalised, EachByte };
Drawn drawn(const QByteArray &received, Breaks breaks = Breaks::Normalised);
}
