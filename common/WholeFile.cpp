#include "common/WholeFile.h"

#include "common/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QByteArray readWholeFile(const QString &name)
{
    QFile file(name);
    if (QFileInfo(name).isDir() || !file.open(QIODevice::ReadOnly))
        throw KorvexError(QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(name), file.errorString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw KorvexError(QStringLiteral("Cannot read file \"%1\". %2").arg(QDir::toNativeSeparators(name), file.errorString()));
    return data;
}

void writeWholeFile(const QString &name, const QByteArray &data)
{
    QSaveFile file(name);
    file.setDirectWriteFallback(true); // a writable file in a folder we may not create files in
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw KorvexError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(name), file.errorString()));
}
