#pragma once
// Whole-file reads and writes for the small text files of the tool windows (macros,
// links, the user's own help text), on top of common/WholeFile.h: a missing file is
// told apart from one that cannot be read, and a failure comes back as words for the
// user that name the file and the reason, never as silence.
#include <QByteArray>
#include <QString>

namespace ToolFiles {

enum class ReadOutcome { Read, Missing, Failed };

// Reads the whole file into *data. Missing: no file of that name (not an error; *data
// is left alone). Failed: the name exists but cannot be read (a folder, no permission,
// an I/O error); *error then says which file and why.
ReadOutcome readWholeFile(const QString &path, QByteArray *data, QString *error);

// Makes data the file's whole content, creating the file (and its folder) or replacing
// it. Returns an empty string on success, otherwise the reason with the file's name.
QString writeWholeFile(const QString &path, const QByteArray &data);

// The text as a multi-line text control holds it after loading a file: every lone CR
// and every lone LF becomes CR LF; CR LF stays; nothing else changes.
QByteArray toCrLf(const QByteArray &text);

}
