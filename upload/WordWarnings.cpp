/*
 * Builds the warnings for words that neither the board's word file nor the upload itself defines.
 * The word file is read first, and a failure or an empty list there ends the work before any
 * source is scanned. The main file and, if wanted, its includes then go into one list, which is
 * walked twice: once to pool the definitions, once to check each file.
 */
#include "upload/WordWarnings.h"

#include "common/Errors.h"
#include "common/TextRules.h"
#include "platform/WholeFile.h"
#include "source/BoardWords.h"
#include "source/WordCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// As the complaints name files: inside the current folder by the shorter name.
QByteArray shownName(const QByteArray &path)
{
    const QString name = QFile::decodeName(path);
    const QString relative = QDir::current().relativeFilePath(name);
    // With /home/u/proj as the current folder, /home/u/proj/lib/a.fs becomes lib/a.fs, while
    // /home/u/b.fs would be ../b.fs and so keeps its full path. A path that is already relative
    // comes back unchanged.
    return QFileInfo(name).isAbsolute() && !relative.startsWith(QLatin1String("..")) ? QFile::encodeName(relative) : path;
}

struct CheckedFile {
    QByteArray shownName; // as the warning names it
    QList<QByteArray> lines;
    Directives::Context context;
};

}

WordWarnings checkWords(const UploadOptions &options, const QByteArray &mainText)
{
    WordWarnings out;
    QList<QByteArray> board;
    try {
        board = parseWordFile(readWholeFile(options.checkWords));
    } catch (const KorvexError &e) {
        out.error = e.message();
        out.unreadable = true;
        return out;
    }
    if (board.isEmpty()) {
        out.error = QStringLiteral("the word file \"%1\" holds no words: save one from the Words window, or list "
                                   "the board's words into it with blanks or line ends between them")
                        .arg(options.checkWords);
        return out;
    }

    QList<CheckedFile> files;
    const QByteArray mainFile = QFile::encodeName(options.file);
    files.append({mainFile, splitTextLines(mainText), Directives::Context::SourceWindow});
    if (options.includes) {
        WordCheck names;
        names.setText(files.front().lines);
        const IncludeTree tree = readIncludeTree(names.includeNames(), mainFile);
        for (const IncludedFile &f : tree.files)
            files.append({shownName(f.path), f.lines, Directives::Context::IncludeFile});
        // These lines go into the text but not the count, so an unreadable include file alone does
        // not stop a strict upload.
        for (const QString &why : tree.unreadable)
            out.text += "korvex-upload: warning: include file " + QFile::encodeName(why)
                + ": its words are not known here\n";
    }
    // A word any file of the upload defines is known to all of them.
    QList<QByteArray> defined;
    // Must finish before the checks start: the main file is first in the list, yet may use words
    // an include file defines.
    for (const CheckedFile &f : files)
        defined += definitionsIn(f.lines, f.context);
    for (const CheckedFile &f : files) {
        WordCheck check(BoardWords::caseRule(options.boardType()), f.context);
        check.setBoardWords(board);
        check.setOtherDefinitions(defined);
        check.setText(f.lines);
        for (const WordCheck::Unknown &u : check.unknownWords()) {
            out.text += f.shownName + ':' + QByteArray::number(u.line) + ": warning: " + u.word
                + " is not known to the board\n";
            ++out.count;
        }
    }
    return out;
}
