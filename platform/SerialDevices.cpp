#include "platform/SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SerialDevices {

QString devicePath(const QString &port)
{
    return port.startsWith(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
}

QString systemLocation(const QString &port)
{
    const QString path = devicePath(port);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

bool nameIsReused(const QString &port)
{
    return QDir::cleanPath(devicePath(port)).startsWith(QLatin1String("/dev/pts/"));
}

QString owningGroup(const QString &port, const QString &fallback)
{
    struct stat st {};
    if (::stat(QFile::encodeName(devicePath(port)).constData(), &st) != 0) return fallback;
    const struct group *g = ::getgrgid(st.st_gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : fallback;
}

qint64 writeNow(qintptr handle, const char *data, qint64 size, QString *why)
{
    for (;;) {
        const ssize_t n = ::write(int(handle), data, size_t(size));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (why) *why = qt_error_string(errno);
        return -1;
    }
}

bool isTryAgain(const QString &errorText)
{
    // The serial port builds its error texts with qt_error_string from errno.
    return !errorText.isEmpty() && (errorText == qt_error_string(EAGAIN) || errorText == qt_error_string(EWOULDBLOCK));
}

qint64 unreadBytes(qintptr handle)
{
    int n = 0;
    if (handle < 0 || ::ioctl(int(handle), FIONREAD, &n) != 0) return 0;
    return n;
}

} // namespace SerialDevices
