#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString xdgDir(const char *var, const QString &fallbackUnderHome)
{
    const QByteArray v = qgetenv(var);
    // Relative values are invalid by the XDG rules and are ignored.
    if (!v.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(v)))
        return QString::fromLocal8Bit(v);
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}
}

namespace Paths {

QString configDir() { return xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Korvexterm"); }

QString dataDir() { return xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Korvexterm"); }

QString runtimeDir()
{
    const QByteArray v = qgetenv("XDG_RUNTIME_DIR");
    const QString dir = !v.isEmpty() ? QString::fromLocal8Bit(v) + QStringLiteral("/korvexterm")
                                     : QStringLiteral("/tmp/korvexterm-%1").arg(getuid());
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) == 0)
        ::chmod(path.constData(), 0700); // the umask must not decide who may enter
    else if (errno != EEXIST)
        return QString();
    struct stat st {};
    // The sockets in here carry lines to the board: only our own user may reach them.
    // lstat: a symbolic link planted in /tmp must not redirect them. The console program
    // applies the same rules to the same folder.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()
        || (st.st_mode & 077) != 0)
        return QString();
    return dir;
}

QString executableDir() { return QCoreApplication::applicationDirPath(); }

bool ensureDir(const QString &dir) { return QDir().mkpath(dir); }

}
