#pragma once
// The source directives: log, clear screen, include and end of file, written as
// comment lines in Forth source. The source window and an include file treat them
// differently (which lines clear the pane, which directive lines reach the board),
// so each has its own plan function. Matching works on a copy of the line in which
// only A to Z are lower-cased; blanks are part of the directive texts.
#include <QByteArray>
#include <QList>

namespace Directives {

// What the upload does with one line, before any cancel test. The upload applies the
// fields in the order of its loop; several can hold for one line.
struct LinePlan {
    bool log = false;           // the line, as written, goes to the log
    bool clearScreen = false;   // the terminal pane is cleared
    bool follow = false;        // an include directive: logged, then the named file is parsed
    bool sendDirective = false; // the include directive line is sent before the file is parsed
    bool endOfFile = false;     // ends this file (in the source window: the upload)
    bool sendEndOfFile = false; // the end-of-file line is sent before the file ends
    bool send = false;          // an ordinary line that is sent
    bool includeWord = false;   // names an include word (with or without its blank): never sent as an ordinary line
};

// A line of the source window's staging copy. acceptIncludes is "Accept  INCLUDE files",
// skipComments is "Skip \ comment lines".
LinePlan planSourceWindowLine(const QByteArray &line, bool acceptIncludes, bool skipComments);
// A line of an include file; include directives are always followed there.
LinePlan planIncludeFileLine(const QByteArray &line, bool skipComments);

// Where a line's directive text sits, for showing it (the editor's colours and the word
// check) by the same texts the plan functions act on. The clear-screen directive counts
// anywhere in a line of the source window but only at the start of an include file's line.
enum class Context { SourceWindow, IncludeFile };
struct Found {
    int start = -1;          // the first directive text in the line; -1: none
    int length = 0;          // that text's length
    bool parenForm = false;  // written as "( ...": the directive ends at the next ")"
    bool lineIsCode = true;  // false for include and end-of-file lines: never sent as an ordinary line
    bool endOfFile = false;  // the upload of this file ends here
    bool found() const { return start >= 0; }
};
Found findDirective(const QByteArray &line, Context context);

}

// Takes the include file name out of a directive line; the first rule that applies:
// 1. exactly two double quotes: the text between them, as written;
// 2. exactly one "<" and one ">", in that order: the text between them, as written;
// 3. the lower-cased line contains "include ": the text after the first "include " up
//    to the next blank (a tab ends nothing), leading control characters removed, in
//    lower case; a second blank right after "include " gives an empty name;
// 4. otherwise name is left as it was. Returns false only then.
bool GetParseFilename(const QByteArray &line, QByteArray *name);

// The duplicate guard of an include: true when the lower-cased name is not empty and
// occurs anywhere inside the lower-cased text of the list of included files (the names
// joined by line breaks) or inside the lower-cased current file name. A name that is
// the tail of an earlier one therefore counts as included.
bool includeAlreadyListed(const QByteArray &name, const QList<QByteArray> &included,
                          const QByteArray &currentFileName);

// Where an include file named in a directive is looked up. A relative name is looked up
// first beside the file that includes it (the editor's file for the source window's
// lines), then in the current folder; an absolute name is used as it is. Returns the
// file found as the system resolves it (absolute, linked folders and ".." followed):
// the one path that is read and whose folder holds the file's own includes, and that
// messages name. A name found nowhere comes back unchanged. File names are bytes as the
// system keeps them.
QByteArray resolveIncludeName(const QByteArray &name, const QByteArray &includingFile);
