#pragma once
// Whole-file reads and writes with the error texts the user sees. A read takes only a
// regular file of a sane size (platform/RegularFile.h); a write replaces the file whole
// and never writes through a link another user planted (platform/SafeFile.h), so a
// failed write leaves the old file as it was.
#include "platform/RegularFile.h"

#include <QByteArray>
#include <QString>

// Throws KorvexError "Cannot open file ..." naming the file and the reason.
QByteArray readWholeFile(const QString &name, qint64 maxBytes = RegularFile::kMaxBytes);
// Throws KorvexError "Cannot save file ..." naming the file and the reason.
void writeWholeFile(const QString &name, const QByteArray &data);
