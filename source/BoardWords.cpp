#include "source/BoardWords.h"

#include "common/Errors.h"
#include "common/WholeFile.h"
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

QList<QByteArray> fromReply(const QByteArray &reply, const BoardType &type)
{
    QList<QByteArray> tokens = WordsList::tokenize(reply).words;
    // The echo of the command.
    const QList<QByteArray> command = WordsList::tokenize(type.wordsCommand + ' ').words;
    if (!command.isEmpty() && !tokens.isEmpty() && tokens.first() == command.first()) tokens.removeFirst();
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
    // The prompt ends the answer; the echo of the command comes first and is never one.
    const int echoEnd = int(reply.indexOf('\n'));
    if (echoEnd < 0) return false;
    const QByteArray rest = reply.mid(echoEnd + 1);
    if (type.dialect == ReplyRule::Dialect::Esp32) return rest.contains("--> ") || rest.endsWith("-->");
    const int ok = int(rest.lastIndexOf(" ok<"));
    return ok >= 0 && rest.indexOf('\n', ok) >= 0;
}

}
