#pragma once
// The board's words as the editor checks against them: the last word listing of each
// board type, kept in the data folder (one file per type, so that it survives a
// restart), and the words taken out of the board's answer to its word-list command.
#include "session/BoardType.h"
#include "source/WordCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace BoardWords {

// "words-<type>.txt" in the data folder.
QString fileFor(const BoardType &type);
// The words kept for the type; none when there is no file yet. A file that cannot be
// read gives none too, with the reason in *error.
QList<QByteArray> load(const BoardType &type, QString *error = nullptr);
// Keeps the words for the type, one a line. Throws KorvexError naming the file.
void save(const BoardType &type, const QList<QByteArray> &words);
// When the type's file was last written; invalid when there is none.
QDateTime savedAt(const BoardType &type);

// The words in the board's answer to its word-list command (the bytes as received): the
// echo of the command and the prompt after the list are no words of the board.
QList<QByteArray> fromReply(const QByteArray &reply, const BoardType &type);
// True once the answer is complete: the board's prompt has come after the list.
bool replyComplete(const QByteArray &reply, const BoardType &type);

inline WordCheck::CaseRule caseRule(const BoardType &type)
{
    return type.wordsIgnoreCase ? WordCheck::CaseRule::IgnoreCase : WordCheck::CaseRule::Exact;
}

}
