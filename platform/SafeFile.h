#pragma once
// Writing a file: the one way the program replaces or appends to a file on disk.
//
// - A symbolic link that another user made in a folder others may write to (a sticky,
//   world-writable folder such as /tmp or a shared project folder) is not followed: that
//   user could point it at any file of ours and have us replace or append to it. This is
//   the rule the kernel applies when fs.protected_symlinks is on: such a link is followed
//   only when it belongs to us or to the folder's owner. Links of our own are followed.
// - Only a regular file is written: a FIFO, a device or a folder of that name is refused
//   before anything is opened (opening a serial device would reset the board behind it).
// - A save writes a temporary file beside the target, flushes it to the disk and renames
//   it over the target, so the old file stays whole whatever fails; the new file keeps the
//   old one's mode. When no temporary file can be made there, the save is refused: the
//   file is never rewritten in place.
#include <QByteArray>
#include <QString>

namespace SafeFile {

// Each `why` completes a sentence about the file, "<file> ...": "is a FIFO (named pipe),
// not a file", "could not be written: No space left on device".

// Makes `data` the whole content of `path` (creating it when missing). Empty on success,
// otherwise why not; the file on disk is then as it was.
QString save(const QString &path, const QByteArray &data);

// Opens `path` for appending (creating it when missing) under the same rules. Returns the
// descriptor (close-on-exec), or -1 with *why set.
int openForAppend(const QString &path, QString *why);

} // namespace SafeFile
