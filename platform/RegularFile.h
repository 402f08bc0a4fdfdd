#pragma once
// Reading a file the user named (a source file, an include file, the peek): only a
// regular file, and one of a sane size, so that a device (/dev/zero), a FIFO or a socket
// can neither freeze the program in a blocking open or read nor fill its memory. The
// type is looked at before the file is opened (opening a serial device would reset the
// board behind it) and again on the opened file.
#include <QByteArray>
#include <QString>

namespace RegularFile {

constexpr qint64 kMaxBytes = 64 * 1024 * 1024;
// For a settings file (an INI file, TELNET.INF, a macro, the link or recent-files list):
// none comes near this, and each is read whole, often.
constexpr qint64 kSettingsMaxBytes = 1024 * 1024;

enum class Outcome { Read, Missing, NotRegular, TooLarge, Unreadable };

struct Result {
    Outcome outcome = Outcome::Read;
    QByteArray data;
    // For the user, completing "<file> ...": "is a FIFO (named pipe), not a file",
    // "is larger than 64 MB (70000000 bytes)", "cannot be read: Permission denied".
    QString why;
};

Result read(const QString &path, qint64 maxBytes = kMaxBytes);

// The words for a file type that is not a regular file (a st_mode), completing "<file> ...":
// "is a FIFO (named pipe), not a file".
QString kindOf(unsigned mode);

} // namespace RegularFile
