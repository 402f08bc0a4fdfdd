#include "platform/WaitableLock.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The lock's file is a FIFO that nobody ever writes to. The holder keeps it open for
// reading and writing and holds an flock() on that same open file; a waiter keeps it
// open for reading only and waits for the hang-up that a FIFO reports once its last
// writer has gone. When an open file is let go (closed, or its process ended or was
// killed), the kernel removes its flock before it closes the FIFO's end, so the hang-up
// comes only after the lock is free: a waiter that tries then cannot miss it. (Watching
// the folder for the file's close is not enough: Linux reports the close first and
// removes the lock after, so a quick waiter would try too early and never be woken again.)
// On Linux, opening a FIFO for reading and writing does not block.

namespace {

const int NotALock = -2;

// Opens the FIFO at `path`, making it when missing; -1 with errno set when that fails,
// NotALock when something else has the name.
int openFifo(const QByteArray &path, int mode)
{
    const int flags = mode | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(path.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkfifo(path.constData(), 0600) != 0 && errno != EEXIST) return -1;
        fd = ::open(path.constData(), flags);
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return NotALock;
    }
    return fd;
}

bool sameFile(int a, int b)
{
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// True when no writer has the FIFO open any more (after one had).
bool hungUp(int fd)
{
    pollfd p {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

} // namespace

WaitableLock::WaitableLock(const QString &path, QObject *parent) : QObject(parent), m_path(path) {}

WaitableLock::~WaitableLock() { release(); }

WaitableLock::State WaitableLock::take()
{
    if (m_state == State::Held || m_state == State::Waiting) return m_state;
    m_error.clear();
    if (attempt()) return m_state;
    m_state = State::Waiting;
    return m_state;
}

void WaitableLock::release()
{
    stopWatching();
    if (m_held >= 0) {
        ::flock(m_held, LOCK_UN);
        ::close(m_held); // the waiters' hang-up
        m_held = -1;
    }
    if (m_state != State::Failed) m_state = State::Released;
}

// One round: true when it ended held or failed, false when the lock is held elsewhere
// and the watch is set for its holder's going.
bool WaitableLock::attempt()
{
    const QByteArray path = QFile::encodeName(m_path);
    // A holder that goes while the rounds run makes the next round succeed; anything
    // that keeps them going is not one of ours.
    for (int round = 0; round < 4; ++round) {
        // The watch first, then the try: a holder that goes after the try is seen.
        if (m_watch < 0) {
            const int watch = openFifo(path, O_RDONLY);
            if (watch < 0) return failToOpen(watch);
            m_watch = watch;
        }
        const int fd = openFifo(path, O_RDWR);
        if (fd < 0) return failToOpen(fd);
        if (!sameFile(fd, m_watch)) {
            // The file was replaced since the watch was opened: watch the new one.
            ::close(fd);
            stopWatching();
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            stopWatching();
            m_held = fd;
            m_state = State::Held;
            return true;
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK) return fail(QStringLiteral("Could not take the lock %1"), err);
        // The holder has the FIFO open for writing, so no hang-up shows until it goes.
        if (hungUp(m_watch)) continue;
        if (!m_notifier) {
            m_notifier = new QSocketNotifier(m_watch, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &WaitableLock::watchChanged);
        }
        return false;
    }
    return fail(QStringLiteral("The lock %1 is held by a program that does not wait its turn"), 0);
}

bool WaitableLock::failToOpen(int result)
{
    const int err = errno;
    if (result == NotALock) return fail(QStringLiteral("%1 is not a lock: something else has its name; remove it"), 0);
    return fail(QStringLiteral("Could not open the lock %1"), err);
}

bool WaitableLock::fail(const QString &what, int err)
{
    stopWatching();
    m_state = State::Failed;
    m_error = what.arg(m_path);
    if (err) m_error += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return true;
}

void WaitableLock::stopWatching()
{
    if (m_notifier) {
        // This may run inside the notifier's own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_watch >= 0) ::close(m_watch);
    m_watch = -1;
}

void WaitableLock::watchChanged()
{
    if (m_state != State::Waiting || !attempt()) return;
    if (m_state == State::Held) emit taken();
}
