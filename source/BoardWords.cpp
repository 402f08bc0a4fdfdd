#include "source/BoardWords.h"

#include "common/Errors.h"
#include "platform/WholeFile.h"
#include "platform/Paths.h"
#include "tools/WordsList.h"

#include <QDir>
#include <QFileInfo>

namespace BoardWords {
namespace {

// The prompts: FlashForth's "ok<#,ram>" (base and memory vary), ESP32Forth's "-->" and the
// " ok" on the line before it.
bool isPrompt(const QByteArray &token) { return token.startsWith("ok<") || token == "-->"; }

}

QString fileFor(const BoardType &type)
{
    return Paths::dataDir() + QStringLiteral("/words-%1.txt").arg(QLatin1String(type.id));
}

QList<QByteArray> load(const BoardType &type, QString *error)
{
    const QString file = fileFor(type);
    if (!QFileInfo::exists(file)) return {};
    try {
        return parseWordFile(readWholeFile(file));
    } catch (const KorvexError &e) {
        if (error) *error = e.message();
        return {};
    }
}

void save(const BoardType &type, const QList<QByteArray> &words)
{
    QDir().mkpath(Paths::dataDir());
    QByteArray text;
    for (const QByteArray &w : words) text += w + '\n';
    writeWholeFile(fileFor(type), text);
}

QDateTime savedAt(const BoardType &type)
{
    const QFileInfo info(fileFor(type));
    return info.exists() ? info.lastModified() : QDateTime();
}

// Where the echo of the word-list command starts: what came before it (the end of an
// answer to something sent earlier) is no part of the list. -1 while it has not come.
int echoAt(const QByteArray &reply, const BoardType &type)
{
    const QByteArray command = type.wordsCommand.trimmed();
    for (int at = int(reply.indexOf(command)); at >= 0; at = int(reply.indexOf(command, at + 1))) {
        const int end = at + int(command.size());
        const bool startsWord = at == 0 || quint8(reply.at(at - 1)) <= 0x20;
        const bool endsWord = end < reply.size() && quint8(reply.at(end)) <= 0x20;
        if (startsWord && endsWord) return at;
    }
    return -1;
}

QList<QByteArray> fromReply(const QByteArray &reply, const BoardType &type)
{
    const int echo = echoAt(reply, type);
    const QByteArray list = echo >= 0 ? reply.mid(echo) : reply;
    // One entry a line: the names alone, without echo or prompt.
    if (type.wordsFormat == WordsFormat::NamedEntries) return WordsList::tokenizeNamedEntries(list).words;
    QList<QByteArray> tokens = WordsList::tokenize(list).words;
    if (echo >= 0 && !tokens.isEmpty()) tokens.removeFirst();
    QList<QByteArray> words;
    for (int i = 0; i < tokens.size(); ++i) {
        const QByteArray &t = tokens.at(i);
        if (isPrompt(t)) continue;
        // ESP32Forth's " ok" before its prompt.
        if (t == "ok" && (i + 1 == tokens.size() || isPrompt(tokens.at(i + 1)))) continue;
        words.append(t);
    }
    return words;
}

bool replyComplete(const QByteArray &reply, const BoardType &type)
{
    // The prompt after the echo's line ends the answer.
    const int echo = echoAt(reply, type);
    if (echo < 0) return false;
    const int echoEnd = int(reply.indexOf('\n', echo));
    if (echoEnd < 0) return false;
    const QByteArray rest = reply.mid(echoEnd + 1);
    if (type.wordsFormat == WordsFormat::NamedEntries) return WordsList::tokenizeNamedEntries(rest).promptSeen;
    if (type.dialect == ReplyRule::Dialect::Esp32) return rest.contains("--> ") || rest.endsWith("-->");
    const int ok = int(rest.lastIndexOf(" ok<"));
    return ok >= 0 && rest.indexOf('\n', ok) >= 0;
}

}
