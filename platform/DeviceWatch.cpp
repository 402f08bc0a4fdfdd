#include "platform/DeviceWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinkHops = 16;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF
                                   | IN_MOVE_SELF | IN_ONLYDIR;
// What happens to an entry on the way to the device when that device leaves or another
// takes its place.
constexpr uint32_t kEntryReplaced = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

QString readLink(const QString &path)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf - 1);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buf, int(n)));
}

bool isSymLink(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isFolder(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path, then each target of the symbolic links it leads through.
QStringList linkChain(const QString &path)
{
    QStringList chain;
    QString p = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        chain << p;
        if (!isSymLink(p)) break;
        const QString target = readLink(p);
        if (target.isEmpty()) break;
        p = QDir::cleanPath(QFileInfo(p).dir().absoluteFilePath(target));
        if (chain.contains(p)) break;
    }
    return chain;
}

struct Folder {
    QString path;
    QStringList entries; // names in it that lead to the device
};

// For each path of the chain, the nearest folder that exists and the entry in it on the
// way down to that path.
QList<Folder> foldersFor(const QStringList &chain)
{
    QList<Folder> out;
    for (const QString &p : chain) {
        QString dir = QFileInfo(p).path();
        QString entry = QFileInfo(p).fileName();
        while (!isFolder(dir) && dir != QLatin1String("/")) {
            entry = QFileInfo(dir).fileName();
            dir = QFileInfo(dir).path();
        }
        auto it = std::find_if(out.begin(), out.end(), [&](const Folder &f) { return f.path == dir; });
        if (it == out.end()) out.append({dir, {entry}});
        else if (!it->entries.contains(entry)) it->entries << entry;
    }
    return out;
}

} // namespace

DeviceWatch::DeviceWatch(QObject *parent) : QObject(parent) {}

DeviceWatch::~DeviceWatch() { stop(); }

bool DeviceWatch::start(const QString &path, QString *why)
{
    stop();
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        if (why) *why = QStringLiteral("cannot watch for %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_path = path;
    m_gone = false;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeviceWatch::onEvents);
    if (!rewatch(why)) {
        stop();
        return false;
    }
    // Looked at once the watches are in place, so that nothing slips between.
    if (!deviceThere()) m_gone = true;
    return true;
}

void DeviceWatch::stop()
{
    if (m_notifier) {
        // stop() may be called from a slot of deviceBack, inside the notifier's own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_folders.clear();
    m_watches.clear();
    m_names.clear();
    m_gone = false;
}

bool DeviceWatch::deviceThere() const
{
    struct stat st {};
    return ::stat(QFile::encodeName(m_path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool DeviceWatch::rewatch(QString *why)
{
    // A folder on the way may go between the look and the watch: then look again.
    for (int attempt = 0;; ++attempt) {
        const QList<Folder> wanted = foldersFor(linkChain(m_path));
        QStringList paths, names;
        for (const Folder &f : wanted) {
            paths << f.path;
            names << f.entries.join(QLatin1Char('/')); // '/' never occurs in a name
        }
        if (paths == m_folders && names == m_names) return true;
        for (int wd : std::as_const(m_watches)) ::inotify_rm_watch(m_fd, wd);
        m_watches.clear();
        m_folders.clear();
        m_names.clear();
        int failed = 0;
        for (int i = 0; i < paths.size() && !failed; ++i) {
            const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(paths[i]).constData(), kFolderEvents);
            if (wd < 0) {
                failed = errno;
                if ((failed != ENOENT && failed != ENOTDIR) || attempt >= 3) {
                    if (why)
                        *why = QStringLiteral("cannot watch %1 for %2: %3")
                                   .arg(paths[i], m_path, QString::fromLocal8Bit(std::strerror(failed)));
                    return false;
                }
                break;
            }
            m_watches << wd;
            m_folders << paths[i];
            m_names << names[i];
        }
        if (!failed) return true;
        // Some entries changed on the way: whatever was there may have left.
        m_gone = true;
    }
}

void DeviceWatch::onEvents()
{
    alignas(inotify_event) char buf[8192];
    ssize_t got;
    while ((got = ::read(m_fd, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                m_gone = true; // events were lost: the device may have left and come back
                continue;
            }
            const int i = m_watches.indexOf(e->wd);
            if (i < 0) continue; // a watch given up before
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // The folder went (or moved away): one of the same name made again is
                // another folder, to be watched anew.
                m_gone = true;
                m_folders.clear();
                continue;
            }
            if ((e->mask & kEntryReplaced) && e->len > 0) {
                const QString name = QFile::decodeName(e->name);
                if (m_names[i].split(QLatin1Char('/')).contains(name)) m_gone = true;
            }
        }
    }
    // The way to the device may run through other folders now (a new link target, a
    // folder made again).
    QString why;
    if (!rewatch(&why)) qWarning("%s", qPrintable(why));
    const bool there = deviceThere();
    if (!there) m_gone = true;
    else if (m_gone) emit deviceBack();
}
