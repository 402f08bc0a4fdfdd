#include "source/Directives.h"

#include "common/Bytes.h"
#include "common/TextRules.h"

#include <QFile>
#include <QFileInfo>

namespace Directives {
namespace {

using Texts = std::initializer_list<const char *>;

// The directive texts, matched in the lower-cased line; one table for acting on a line
// and for showing it.
const Texts kLogTexts = {"\\ log ", "( log "};
const Texts kIncludeTexts = {"\\ include ", "#include ", "( include "};
const Texts kIncludeWordTexts = {"\\ include", "#include", "( include"};
const Texts kEofTexts = {"\\ eof", "#eof", "( eof"};
const char *const kClearScreen = "\\ cls";
const char *const kClearScreenAtStart = "\\ cls ";

bool containsAny(const QByteArray &low, Texts texts)
{
    for (const char *t : texts)
        if (low.contains(t))
            return true;
    return false;
}

bool hasLog(const QByteArray &low) { return containsAny(low, kLogTexts); }
bool hasInclude(const QByteArray &low) { return containsAny(low, kIncludeTexts); }
bool hasIncludeWord(const QByteArray &low) { return containsAny(low, kIncludeWordTexts); }
bool hasEof(const QByteArray &low) { return containsAny(low, kEofTexts); }

// An ordinary line: a backslash in the first column is a comment that may be skipped;
// blanks before it make it an ordinary line. Empty lines are never sent.
bool ordinaryLineSent(const QByteArray &line, bool skipComments)
{
    if (line.startsWith('\\') && skipComments)
        return false;
    return !line.isEmpty();
}

// Does text t stand at line[at], with A to Z of the line lower-cased?
bool textAt(const QByteArray &line, int at, const char *t)
{
    for (int k = 0; t[k]; ++k) {
        if (at + k >= line.size()) return false;
        char c = line.at(at + k);
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != t[k]) return false;
    }
    return true;
}

}

Found findDirective(const QByteArray &line, Context context)
{
    // One pass over the line (the editor runs this on every line it shows): every
    // directive text starts with a backslash, "#" or "(".
    Found f;
    bool eof = false, includeWord = false;
    const int n = int(line.size());
    for (int at = 0; at < n; ++at) {
        const char c = line.at(at);
        if (c != '\\' && c != '#' && c != '(') continue;
        auto match = [&](Texts texts, bool *flag) {
            for (const char *t : texts) {
                if (!textAt(line, at, t)) continue;
                if (flag) *flag = true;
                if (f.start < 0) {
                    f.start = at;
                    f.length = int(qstrlen(t));
                    f.parenForm = t[0] == '(';
                }
            }
        };
        match(kLogTexts, nullptr);
        match(kIncludeWordTexts, &includeWord);
        match(kEofTexts, &eof);
        if (context == Context::SourceWindow)
            match({kClearScreen}, nullptr);
        else if (at == 0)
            match({kClearScreenAtStart}, nullptr);
    }
    f.endOfFile = eof;
    f.lineIsCode = !eof && !includeWord;
    return f;
}

LinePlan planSourceWindowLine(const QByteArray &line, bool acceptIncludes, bool skipComments)
{
    const QByteArray low = asciiLower(line);
    LinePlan p;
    p.log = hasLog(low);
    p.clearScreen = low.contains(kClearScreen);
    p.follow = acceptIncludes && hasInclude(low);
    // "( include " and "#include " lines never reach the board from the source window.
    p.sendDirective = p.follow && !skipComments && low.contains("\\ include ");
    p.endOfFile = hasEof(low);
    p.includeWord = hasIncludeWord(low);
    p.send = !p.endOfFile && !p.includeWord && ordinaryLineSent(line, skipComments);
    return p;
}

LinePlan planIncludeFileLine(const QByteArray &line, bool skipComments)
{
    const QByteArray low = asciiLower(line);
    LinePlan p;
    p.log = hasLog(low);
    // Only at the very start of the line, with its blank.
    p.clearScreen = low.startsWith(kClearScreenAtStart);
    p.follow = hasInclude(low);
    p.sendDirective = p.follow && !line.isEmpty()
        && ((!skipComments && low.contains("\\ include ")) || low.contains("( include "));
    p.endOfFile = hasEof(low);
    p.sendEndOfFile = p.endOfFile && !skipComments && !low.contains("#eof");
    p.includeWord = hasIncludeWord(low);
    p.send = !p.endOfFile && !p.includeWord && ordinaryLineSent(line, skipComments);
    return p;
}

}

bool GetParseFilename(const QByteArray &line, QByteArray *name)
{
    if (CountCharInString('"', line) == 2) {
        const int first = int(line.indexOf('"'));
        const int second = int(line.indexOf('"', first + 1));
        *name = line.mid(first + 1, second - first - 1);
        return true;
    }
    if (CountCharInString('<', line) == 1 && CountCharInString('>', line) == 1) {
        const int open = int(line.indexOf('<'));
        const int close = int(line.indexOf('>'));
        if (open < close) {
            *name = line.mid(open + 1, close - open - 1);
            return true;
        }
    }
    const QByteArray low = asciiLower(line);
    const QByteArray word("include ");
    const int at = int(low.indexOf(word));
    if (at < 0)
        return false;
    QByteArray rest = low.mid(at + word.size());
    const int blank = int(rest.indexOf(' '));
    if (blank >= 0)
        rest.truncate(blank);
    int lead = 0;
    while (lead < rest.size() && quint8(rest.at(lead)) < 0x20)
        ++lead;
    *name = rest.mid(lead);
    return true;
}

bool includeAlreadyListed(const QByteArray &name, const QList<QByteArray> &included,
                          const QByteArray &currentFileName)
{
    const QByteArray n = asciiLower(name);
    if (n.isEmpty())
        return false;
    QByteArray listText;
    for (const QByteArray &entry : included) {
        listText += entry;
        listText += "\r\n";
    }
    return asciiLower(listText).contains(n) || asciiLower(currentFileName).contains(n);
}

QByteArray resolveIncludeName(const QByteArray &name, const QByteArray &includingFile)
{
    if (name.isEmpty())
        return name;
    const QString file = QFile::decodeName(name);
    // The system's own answer (links followed, then "..") names the file that is read, so
    // its folder is where that file's includes lie. Joining names as text would take
    // "s/../x.fs" through a linked folder s to a file beside the including one.
    QString found;
    if (!includingFile.isEmpty() && !QFileInfo(file).isAbsolute())
        found = QFileInfo(QFileInfo(QFile::decodeName(includingFile)).absolutePath() + QLatin1Char('/') + file)
                    .canonicalFilePath();
    if (found.isEmpty())
        found = QFileInfo(file).canonicalFilePath(); // the current folder, or the absolute name
    return found.isEmpty() ? name : QFile::encodeName(found);
}
