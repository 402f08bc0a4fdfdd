#pragma once
// Whole-file reads and writes with the error texts the user sees. A write replaces the
// file at once (QSaveFile), so a failed write leaves the old file as it was.
#include <QByteArray>
#include <QString>

// Throws KorvexError "Cannot open file ..." / "Cannot read file ..." naming the file and the reason.
QByteArray readWholeFile(const QString &name);
// Throws KorvexError "Cannot create file ..." naming the file and the reason.
void writeWholeFile(const QString &name, const QByteArray &data);
