#include "tools/ToolFiles.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ToolFiles {

ReadOutcome readWholeFile(const QString &path, QByteArray *data, QString *error)
{
    const QFileInfo info(path);
    // A dangling symbolic link exists as a name but cannot be read: that is a failure.
    if (!info.exists() && !info.isSymLink())
        return ReadOutcome::Missing;
    const QString shown = QDir::toNativeSeparators(path);
    if (info.isDir()) {
        if (error) *error = QStringLiteral("Cannot read \"%1\": it is a folder, not a file.").arg(shown);
        return ReadOutcome::Failed;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Cannot open \"%1\" for reading: %2.").arg(shown, file.errorString());
        return ReadOutcome::Failed;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = QStringLiteral("Cannot read \"%1\": %2.").arg(shown, file.errorString());
        return ReadOutcome::Failed;
    }
    *data = std::move(bytes);
    return ReadOutcome::Read;
}

QString writeWholeFile(const QString &path, const QByteArray &data)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (!Paths::ensureDir(folder))
        return QStringLiteral("Cannot write \"%1\": the folder \"%2\" does not exist and cannot be created.")
            .arg(shown, QDir::toNativeSeparators(folder));
    if (QFileInfo(path).isDir())
        return QStringLiteral("Cannot write \"%1\": a folder of that name is in the way.").arg(shown);
    QSaveFile file(path);
    // A file we may write in a folder where we may not create the temporary copy.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write \"%1\": %2.").arg(shown, file.errorString());
    if (file.write(data) != data.size() || !file.commit())
        return QStringLiteral("Cannot write \"%1\": %2.").arg(shown, file.errorString());
    return QString();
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
