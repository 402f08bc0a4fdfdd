#include "platform/SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <grp.h>
#include <poll.h>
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

bool hungUp(qintptr handle)
{
    if (handle < 0) return true;
    pollfd p{int(handle), POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

qint64 unreadBytes(qintptr handle)
{
    int n = 0;
    if (handle < 0 || ::ioctl(int(handle), FIONREAD, &n) != 0) return 0;
    return n;
}

} // namespace SerialDevices
