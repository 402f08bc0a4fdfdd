#include "tools/ToolFiles.h"

#include "common/Errors.h"
#include "common/WholeFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace ToolFiles {

ReadOutcome readWholeFile(const QString &path, QByteArray *data, QString *error)
{
    const QFileInfo info(path);
    // A dangling symbolic link exists as a name but cannot be read: that is a failure.
    if (!info.exists() && !info.isSymLink())
        return ReadOutcome::Missing;
    try {
        if (info.isDir())
            throw KorvexError(QStringLiteral("Cannot open file \"%1\". It is a folder, not a file.")
                                  .arg(QDir::toNativeSeparators(path)));
        *data = ::readWholeFile(path);
        return ReadOutcome::Read;
    } catch (const KorvexError &e) {
        if (error) *error = e.message();
        return ReadOutcome::Failed;
    }
}

QString writeWholeFile(const QString &path, const QByteArray &data)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (!Paths::ensureDir(folder))
        return QStringLiteral("Cannot create file \"%1\". The folder \"%2\" does not exist and cannot be created.")
            .arg(shown, QDir::toNativeSeparators(folder));
    if (QFileInfo(path).isDir())
        return QStringLiteral("Cannot create file \"%1\". A folder of that name is in the way.").arg(shown);
    try {
        ::writeWholeFile(path, data);
        return QString();
    } catch (const KorvexError &e) {
        return e.message();
    }
}

QByteArray toCrLf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 16 + 2);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text.at(i);
        if (c == '\r') {
            out.append("\r\n", 2);
            if (i + 1 < n && text.at(i + 1) == '\n')
                ++i;
        } else if (c == '\n') {
            out.append("\r\n", 2);
        } else {
            out.append(c);
        }
    }
    return out;
}

}
