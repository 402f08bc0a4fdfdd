#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {
QString kindOf(unsigned mode)
{
    if (S_ISDIR(mode)) return QStringLiteral("is a folder, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("is a device, not a file");
    if (S_ISFIFO(mode)) return QStringLiteral("is a FIFO (named pipe), not a file");
    if (S_ISSOCK(mode)) return QStringLiteral("is a socket, not a file");
    return QStringLiteral("is not a regular file");
}

namespace {

Result refused(Outcome outcome, const QString &why)
{
    Result r;
    r.outcome = outcome;
    r.why = why;
    return r;
}

Result fromErrno(int error)
{
    if (error == ENOENT || error == ENOTDIR) return refused(Outcome::Missing, QStringLiteral("does not exist"));
    return refused(Outcome::Unreadable, QStringLiteral("cannot be read: ") + qt_error_string(error));
}

QString tooLarge(qint64 maxBytes, qint64 size)
{
    if (maxBytes < 1024 * 1024)
        return QStringLiteral("is larger than %1 KB (%2 bytes)").arg(maxBytes / 1024).arg(size);
    return QStringLiteral("is larger than %1 MB (%2 bytes)").arg(maxBytes / (1024 * 1024)).arg(size);
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() { if (fd >= 0) ::close(fd); }
};

}

Result read(const QString &path, qint64 maxBytes)
{
    if (path.isEmpty()) return refused(Outcome::Missing, QStringLiteral("has no name"));
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return fromErrno(errno);
    if (!S_ISREG(st.st_mode)) return refused(Outcome::NotRegular, kindOf(st.st_mode));
    if (st.st_size > maxBytes) return refused(Outcome::TooLarge, tooLarge(maxBytes, st.st_size));

    // Not blocking, in case the name now stands for something else.
    Descriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return fromErrno(errno);
    if (::fstat(file.fd, &st) != 0) return fromErrno(errno);
    if (!S_ISREG(st.st_mode)) return refused(Outcome::NotRegular, kindOf(st.st_mode));

    Result r;
    r.data.reserve(qMin<qint64>(st.st_size, maxBytes) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fromErrno(errno);
        }
        if (n == 0) break;
        if (r.data.size() + n > maxBytes) return refused(Outcome::TooLarge, tooLarge(maxBytes, r.data.size() + n));
        r.data.append(buffer, int(n));
    }
    return r;
}

} // namespace RegularFile
