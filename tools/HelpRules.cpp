#include "tools/HelpRules.h"

namespace HelpRules {

namespace {
bool looksLikeAddress(const QByteArray &t)
{
    return t.contains("://") || t.contains("www.") || t.contains("WWW.");
}
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}

QByteArray linkToOpen(const QByteArray &line, const QByteArray &selection)
{
    if (line.contains('-'))
        return looksLikeAddress(line) ? line : QByteArray();
    return looksLikeAddress(selection) ? selection : QByteArray();
}

QByteArray doubleClickWord(const QByteArray &line, int column)
{
    const int n = int(line.size());
    if (column < 0 || column > n)
        return QByteArray();
    int at = column;
    if (at == n || isBlank(line.at(at))) {
        if (at == 0 || isBlank(line.at(at - 1)))
            return QByteArray();
        --at;
    }
    int begin = at;
    while (begin > 0 && !isBlank(line.at(begin - 1)))
        --begin;
    int end = at + 1;
    while (end < n && !isBlank(line.at(end)))
        ++end;
    return line.mid(begin, end - begin);
}

bool searchRuns(qsizetype helpTextCount, const QByteArray &searchText)
{
    return helpTextCount > 20 && !searchText.isEmpty();
}

QString myHelpPath(const QString &dir) { return dir + QStringLiteral("/MyHelp.txt"); }

}
