#include "platform/SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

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

qint64 unreadBytes(qintptr handle)
{
    int n = 0;
    if (handle < 0 || ::ioctl(int(handle), FIONREAD, &n) != 0) return 0;
    return n;
}

} // namespace SerialDevices
