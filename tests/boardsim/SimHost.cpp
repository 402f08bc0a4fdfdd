#include "SimHost.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

SimHost::~SimHost()
{
    closePort();
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

bool SimHost::start(const QStringList& args, bool open)
{
    const QString bin = qEnvironmentVariable("KORVEX_BIN") + QStringLiteral("/korvex-boardsim");
    m_proc.setProgram(bin);
    m_proc.setArguments(QStringList{"--exit-with-parent"} + args);
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start();
    if (!m_proc.waitForStarted(5000)) {
        m_why = QStringLiteral("cannot start ") + bin;
        return false;
    }
    while (!m_proc.canReadLine()) {
        if (!m_proc.waitForReadyRead(5000)) {
            m_why = QStringLiteral("no slave path on standard output");
            return false;
        }
    }
    m_path = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
    return !open || openPort();
}

bool SimHost::openPort(const QString& path)
{
    closePort();
    const QByteArray name = (path.isEmpty() ? m_path : path).toLocal8Bit();
    m_fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        m_why = QStringLiteral("cannot open ") + QString::fromLocal8Bit(name);
        return false;
    }
    termios t{};
    ::tcgetattr(m_fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_fd, TCSANOW, &t);  // TCSANOW: keep what the board already sent
    return true;
}

void SimHost::closePort()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool SimHost::send(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 5000);
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray SimHost::readChunk(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(deadline.remainingTime()));
        if (r <= 0 || !(p.revents & POLLIN))
            return {};
        char buf[65536];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0)
            return QByteArray(buf, n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        return {};
    }
}

QByteArray SimHost::readBytes(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray got;
    while (got.size() < n && !deadline.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(deadline.remainingTime())) <= 0 || !(p.revents & POLLIN))
            break;
        char buf[65536];
        const ssize_t r = ::read(m_fd, buf, size_t(std::min<qsizetype>(n - got.size(), sizeof buf)));
        if (r > 0)
            got.append(buf, r);
        else if (r == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

QByteArray SimHost::readUntil(const QByteArray& end, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray got;
    while (!got.endsWith(end) && !deadline.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(deadline.remainingTime())) <= 0 || !(p.revents & POLLIN))
            break;
        // A byte at a time, so that nothing after `end` is taken from the next reply.
        char c;
        const ssize_t r = ::read(m_fd, &c, 1);
        if (r == 1)
            got.append(c);
        else if (r == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

bool SimHost::quiet(int ms)
{
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

int SimHost::stop(int signal)
{
    if (m_proc.state() == QProcess::NotRunning)
        return m_proc.exitCode();
    ::kill(pid_t(m_proc.processId()), signal);
    if (!m_proc.waitForFinished(5000))
        return -1;
    return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
}

bool waitForFileSize(const QString& path, qint64 size, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0)
        return false;
    // The folder too: the file may not be there yet, or come by a rename.
    ::inotify_add_watch(fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                        IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE);
    bool ok = false;
    for (;;) {
        // Checked after the watch is set, so that no write slips between look and wait.
        if (QFileInfo(path).size() >= size) {
            ok = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
            break;
        char events[4096];
        (void)::read(fd, events, sizeof events);
    }
    ::close(fd);
    return ok;
}
