#pragma once
// An INI file read and written the way the Windows private-profile routines do it:
// values are raw text (no quoting, escapes or lists), section and key names match
// without regard to case, and every write rewrites the file at once and atomically.
// Nothing is cached: each call reads the file afresh.
#include <QByteArray>
#include <QString>

namespace PrivateProfile {
// The value text, or `fallback` when the file, section or key is missing.
// Values are cut at 2047 characters, as a 2048-character read buffer would.
QByteArray readString(const QString &file, const QByteArray &section, const QByteArray &key,
                      const QByteArray &fallback, bool *found = nullptr);
// Sets one value (creating file and section when missing). False when the file
// cannot be written; `error` then says why.
bool writeString(const QString &file, const QByteArray &section, const QByteArray &key,
                 const QByteArray &value, QString *error = nullptr);
// True when the section holds the key.
bool hasKey(const QString &file, const QByteArray &section, const QByteArray &key);
}
