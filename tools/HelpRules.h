#pragma once
// The help window's rules: what a double click opens, and when a search runs.
#include <QByteArray>
#include <QString>

namespace HelpRules {

// What a double click in the help text hands to the user's browser, or an empty text
// for nothing. line is the whole line under the caret, selection what the double click
// selected. A line holding a hyphen counts as a whole: it opens when it holds "://",
// "www." or "WWW." (the original text control's double click stops at a hyphen, so an
// address with one in it is only ever partly selected). Otherwise the selection opens
// when it holds one of them. The tests are plain, case-sensitive substring tests and
// the text is handed over as it is, untrimmed.
QByteArray linkToOpen(const QByteArray &line, const QByteArray &selection);

// The selection of a double click as the original text control makes it, for a line
// without a hyphen: the run of bytes other than blank and tab that touches caret
// position column (0 .. line size): the byte at column, or else the one before it.
// Qt's own word selection stops at "/", ":" and ".", which would cut every address.
QByteArray doubleClickWord(const QByteArray &line, int column);

// Search and Search Again do nothing while the help text is 20 characters or shorter
// (counted as the text control counts them, a line break as two) or the search text is
// empty.
bool searchRuns(qsizetype helpTextCount, const QByteArray &searchText);

// "MyHelp.txt" in dir (by default the data folder): the user's own help text, which
// replaces the built-in one while it exists.
QString myHelpPath(const QString &dir);

}
