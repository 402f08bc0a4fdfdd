#include "platform/WholeFile.h"

#include "common/Errors.h"
#include "platform/SafeFile.h"

#include <QDir>

QByteArray readWholeFile(const QString &name, qint64 maxBytes)
{
    RegularFile::Result file = RegularFile::read(name, maxBytes);
    if (file.outcome != RegularFile::Outcome::Read)
        throw KorvexError(QStringLiteral("Cannot open file \"%1\": it %2.").arg(QDir::toNativeSeparators(name), file.why));
    return std::move(file.data);
}

void writeWholeFile(const QString &name, const QByteArray &data)
{
    const QString why = SafeFile::save(name, data);
    if (!why.isEmpty())
        throw KorvexError(QStringLiteral("Cannot save file \"%1\": it %2.").arg(QDir::toNativeSeparators(name), why));
}
