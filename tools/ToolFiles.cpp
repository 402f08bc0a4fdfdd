#include "tools/ToolFiles.h"

#include "common/Errors.h"
#include "platform/WholeFile.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>

namespace ToolFiles {

ReadOutcome readWholeFile(const QString &path, QByteArray *data, QString *error)
{
    const QFileInfo info(path);
    // A dangling symbolic link exists as a name but cannot be read: that is a failure.
    if (!info.exists() && !info.isSymLink())
        return ReadOutcome::Missing;
    // Only a regular file: a FIFO in its place must not hold up the window, nor a link to
    // a device fill the memory.
    RegularFile::Result file = RegularFile::read(path);
    if (file.outcome != RegularFile::Outcome::Read) {
        if (error)
            *error = QStringLiteral("Cannot open file \"%1\": it %2.").arg(QDir::toNativeSeparators(path), file.why);
        return ReadOutcome::Failed;
    }
    *data = std::move(file.data);
    return ReadOutcome::Read;
}

QString writeWholeFile(const QString &path, const QByteArray &data)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (!Paths::ensureDir(folder))
        return QStringLiteral("Cannot create file \"%1\". The folder \"%2\" does not exist and cannot be created.")
            .arg(shown, QDir::toNativeSeparators(folder));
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
