#include "platform/SafeFile.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {
namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit on a chain of links

QString shown(const QByteArray &name) { return QDir::toNativeSeparators(QFile::decodeName(name)); }

QString userName(uid_t uid)
{
    struct passwd pw {};
    struct passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    if (slash == 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

// Follows the chain of links from `path` to the name a write replaces or creates.
bool resolve(const QByteArray &path, QByteArray *target, QString *why)
{
    QByteArray p = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat link {};
        if (::lstat(p.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            *target = p; // missing (it is created), or not a link: the open says the rest
            return true;
        }
        const QByteArray folder = folderOf(p);
        struct stat dir {};
        if (::stat(folder.constData(), &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH)
            && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) {
            *why = QStringLiteral("is a symbolic link that another user, %1, made in the shared folder \"%2\" "
                                  "(a folder everyone may write to); Korvexterm does not write through such a link, "
                                  "as it could point at any of your files. Remove the link or choose another name")
                       .arg(userName(link.st_uid), shown(folder));
            if (p != path) *why = QStringLiteral("leads to \"%1\", which %2").arg(shown(p), *why);
            return false;
        }
        QByteArray next(qsizetype(link.st_size > 0 ? link.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(p.constData(), next.data(), size_t(next.size()));
        if (n < 0 || n >= next.size()) {
            *why = QStringLiteral("is a symbolic link that cannot be read: %1").arg(qt_error_string(n < 0 ? errno : ENAMETOOLONG));
            return false;
        }
        next.truncate(n);
        p = next.startsWith('/') ? next : folderOf(p) + '/' + next;
    }
    *why = QStringLiteral("is a chain of more than %1 symbolic links").arg(kMaxLinks);
    return false;
}

// The existing target must be a regular file; *exists says whether there is one.
bool checkTarget(const QByteArray &target, struct stat *st, bool *exists, QString *why)
{
    *exists = false;
    if (::lstat(target.constData(), st) != 0) {
        if (errno == ENOENT) return true;
        *why = QStringLiteral("cannot be written: %1").arg(qt_error_string(errno));
        return false;
    }
    if (!S_ISREG(st->st_mode)) {
        *why = RegularFile::kindOf(st->st_mode);
        return false;
    }
    *exists = true;
    return true;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() { if (fd >= 0) ::close(fd); }
};

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

mode_t umaskNow()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

QByteArray absolute(const QString &path) { return QFile::encodeName(QFileInfo(path).absoluteFilePath()); }

} // namespace

QString save(const QString &path, const QByteArray &data)
{
    if (path.isEmpty()) return QStringLiteral("has no name");
    QString why;
    QByteArray target;
    if (!resolve(absolute(path), &target, &why)) return why;
    struct stat old {};
    bool exists = false;
    if (!checkTarget(target, &old, &exists, &why)) return why;
    const QString unchanged = exists ? QStringLiteral("; the file was left as it was") : QString();
    // The rename below would replace a file we may not write to: one made read-only keeps
    // its text.
    if (exists && ::access(target.constData(), W_OK) != 0)
        return QStringLiteral("cannot be written: %1%2").arg(qt_error_string(errno), unchanged);

    const QByteArray folder = folderOf(target);
    const QByteArray base = target.mid(target.lastIndexOf('/') + 1);
    Descriptor temp;
    QByteArray tempName;
    int error = 0;
    for (int attempt = 0; attempt < 100 && temp.fd < 0; ++attempt) {
        tempName = folder + "/." + base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        // Readable by us alone until the data is in; the mode is set before the rename.
        temp.fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        error = errno;
        if (temp.fd < 0 && error != EEXIST) break;
    }
    if (temp.fd < 0 && (error == ENOENT || error == ENOTDIR))
        return QStringLiteral("cannot be saved: its folder \"%1\" does not exist").arg(shown(folder));
    if (temp.fd < 0)
        return QStringLiteral("cannot be saved: no temporary file can be made beside it in \"%1\" (%2), and the file is "
                              "only ever replaced whole, never rewritten in place%3")
            .arg(shown(folder), qt_error_string(error), unchanged);

    auto fail = [&](const QString &what) {
        const int e = errno;
        ::unlink(tempName.constData());
        return QStringLiteral("%1: %2%3").arg(what, qt_error_string(e), unchanged);
    };
    if (!writeAll(temp.fd, data)) return fail(QStringLiteral("could not be written"));
    if (::fsync(temp.fd) != 0) return fail(QStringLiteral("could not be written to the disk"));
    if (exists) {
        // Keep who may read it; the owner only where we may (as root, or our own group).
        if (::fchown(temp.fd, old.st_uid, old.st_gid) != 0) (void)::fchown(temp.fd, uid_t(-1), old.st_gid);
        if (::fchmod(temp.fd, old.st_mode & 07777) != 0) return fail(QStringLiteral("could not keep its permissions"));
    } else if (::fchmod(temp.fd, 0666 & ~umaskNow()) != 0) {
        return fail(QStringLiteral("could not be given its permissions"));
    }
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0) return fail(QStringLiteral("could not be written"));
    if (::rename(tempName.constData(), target.constData()) != 0) return fail(QStringLiteral("could not be replaced"));
    // The rename itself reaches the disk with the folder.
    Descriptor dir{::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) (void)::fsync(dir.fd);
    return QString();
}

int openForAppend(const QString &path, QString *why)
{
    if (path.isEmpty()) {
        *why = QStringLiteral("has no name");
        return -1;
    }
    QByteArray target;
    if (!resolve(absolute(path), &target, why)) return -1;
    struct stat st {};
    bool exists = false;
    if (!checkTarget(target, &st, &exists, why)) return -1;
    // O_NOFOLLOW: a link put in the target's place since the look above is not followed;
    // O_NONBLOCK: nor does a FIFO put there hold us up.
    const int fd = ::open(target.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = QStringLiteral("cannot be opened for writing: %1").arg(qt_error_string(errno));
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = RegularFile::kindOf(st.st_mode);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace SafeFile
