#include "source/Directives.h"

#include "common/Bytes.h"
#include "common/TextRules.h"

#include <QFile>
#include <QFileInfo>

namespace Directives {
namespace {

bool containsAny(const QByteArray &low, std::initializer_list<const char *> texts)
{
    for (const char *t : texts)
        if (low.contains(t))
            return true;
    return false;
}

bool hasLog(const QByteArray &low) { return containsAny(low, {"\\ log ", "( log "}); }
bool hasInclude(const QByteArray &low) { return containsAny(low, {"\\ include ", "#include ", "( include "}); }
bool hasIncludeWord(const QByteArray &low) { return containsAny(low, {"\\ include", "#include", "( include"}); }
bool hasEof(const QByteArray &low) { return containsAny(low, {"\\ eof", "#eof", "( eof"}); }

// An ordinary line: a backslash in the first column is a comment that may be skipped;
// blanks before it make it an ordinary line. Empty lines are never sent.
bool ordinaryLineSent(const QByteArray &line, bool skipComments)
{
    if (line.startsWith('\\') && skipComments)
        return false;
    return !line.isEmpty();
}

}

LinePlan planSourceWindowLine(const QByteArray &line, bool acceptIncludes, bool skipComments)
{
    const QByteArray low = asciiLower(line);
    LinePlan p;
    p.log = hasLog(low);
    p.clearScreen = low.contains("\\ cls");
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
    p.clearScreen = low.startsWith("\\ cls ");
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
