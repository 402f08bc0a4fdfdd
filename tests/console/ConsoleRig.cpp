#include "ConsoleRig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

int Remaining(const QDeadlineTimer &deadline)
{
    return static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
}

bool ReadExactly(int fd, char *into, size_t size, const QDeadlineTimer &deadline)
{
    while (size > 0) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, Remaining(deadline)) <= 0)
            return false;
        const ssize_t n = ::read(fd, into, size);
        if (n <= 0)
            return false;
        into += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

sockaddr_un UnixAddress(const QString &path)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(a.sun_path, p.constData(), qMin<size_t>(p.size(), sizeof a.sun_path - 1));
    return a;
}

QString PeerProgram()
{
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    QString dir = QFile::decodeName(QByteArray(self, n > 0 ? int(n) : 0));
    dir.truncate(dir.lastIndexOf('/'));
    return dir + QStringLiteral("/korvex_console_peer");
}

} // namespace

QByteArray StartBytes()
{
    return QByteArray("\x1b]0;KorvextermANSIconsole\x07")
        + "\x1b[41m   Ver.2.1 Write *exit* or *EXIT* to terminate console. "
          "Closing this window or Ctrl+C ends it too.\r\n"
        + "\x1b[0m\r\n";
}

QString RuntimeFolder() { return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/korvexterm"); }
QString PresencePath() { return RuntimeFolder() + QStringLiteral("/KorvextermANSIconsole"); }
QString TerminalPath() { return RuntimeFolder() + QStringLiteral("/Korvexterm"); }

bool MakeRuntimeFolder()
{
    const QByteArray dir = QFile::encodeName(RuntimeFolder());
    return (::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST) && ::chmod(dir.constData(), 0700) == 0;
}

void ClearRuntimeFolder()
{
    const QByteArray dir = QFile::encodeName(RuntimeFolder());
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(dir.constData(), 0700);
        QDir(RuntimeFolder()).removeRecursively();
    } else {
        ::unlink(dir.constData());
    }
}

bool IsListening(const QString &socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = UnixAddress(socketPath);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// ---- Console ----

Console::~Console()
{
    if (m_pid > 0 && !m_ended) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0)
        ::close(m_master);
    if (m_notify >= 0)
        ::close(m_notify);
}

bool Console::start()
{
    const QByteArray program = qgetenv("KORVEX_BIN") + "/KorvextermANSIconsole";

    // Watch for the presence socket before the program can publish it.
    m_notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const QByteArray folder = QFile::encodeName(RuntimeFolder());
    m_folderWatch = inotify_add_watch(m_notify, folder.constData(), IN_MOVED_TO | IN_CREATE);
    if (m_folderWatch < 0) {
        m_parentWatch = inotify_add_watch(m_notify, qgetenv("XDG_RUNTIME_DIR").constData(), IN_CREATE);
        // Made meanwhile (by a terminal program), its creation came before our watch on the parent.
        m_folderWatch = inotify_add_watch(m_notify, folder.constData(), IN_MOVED_TO | IN_CREATE);
    }

    m_pid = forkpty(&m_master, nullptr, nullptr, nullptr);
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        termios modes {};
        ::tcgetattr(STDIN_FILENO, &modes);
        modes.c_oflag &= ~OPOST;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        ::execl(program.constData(), "KorvextermANSIconsole", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    return true;
}

bool Console::pump(int timeoutMs)
{
    if (m_ended)
        return false;
    pollfd p {m_master, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return true;
    char buffer[4096];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0)
        return false; // EIO: every copy of the console's side is closed
    m_output.append(buffer, int(n));
    return true;
}

bool Console::waitReady()
{
    const QDeadlineTimer deadline(Patience);
    const QByteArray name = "KorvextermANSIconsole";
    while (!deadline.hasExpired()) {
        pollfd p[2] = {{m_master, POLLIN, 0}, {m_notify, POLLIN, 0}};
        if (::poll(p, 2, Remaining(deadline)) <= 0)
            continue;
        if (p[0].revents && !pump(0))
            return false;
        if (!p[1].revents)
            continue;
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(m_notify, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(events + at);
            at += sizeof(inotify_event) + e->len;
            const QByteArray entry = e->len ? QByteArray(e->name) : QByteArray();
            if (e->wd == m_parentWatch && entry == "korvexterm") {
                // The console made the folder: watch it, and look whether it is done already.
                m_folderWatch = inotify_add_watch(m_notify, QFile::encodeName(RuntimeFolder()).constData(),
                                                  IN_MOVED_TO | IN_CREATE);
                struct stat st {};
                if (::lstat(QFile::encodeName(PresencePath()).constData(), &st) == 0 && S_ISSOCK(st.st_mode))
                    return waitOutput(StartBytes());
            }
            // Published by a rename, so the name appears only once the socket listens.
            if (e->wd == m_folderWatch && entry == name && (e->mask & IN_MOVED_TO))
                return waitOutput(StartBytes());
        }
    }
    return false;
}

void Console::type(const QByteArray &keys)
{
    const char *at = keys.constData();
    qsizetype left = keys.size();
    while (left > 0) {
        const ssize_t n = ::write(m_master, at, size_t(left));
        if (n <= 0 && errno != EINTR)
            return;
        if (n > 0) {
            at += n;
            left -= n;
        }
    }
}

bool Console::waitOutput(const QByteArray &bytes)
{
    const QDeadlineTimer deadline(Patience);
    while (!m_output.contains(bytes)) {
        if (deadline.hasExpired() || !pump(Remaining(deadline)))
            return m_output.contains(bytes);
    }
    return true;
}

bool Console::waitEnd()
{
    const QDeadlineTimer deadline(Patience);
    while (pump(Remaining(deadline))) {
        if (deadline.hasExpired())
            return false;
    }
    // Its terminal is closed; the process is gone or just going.
    if (!m_ended && ::waitpid(m_pid, &m_status, 0) == m_pid)
        m_ended = true;
    return m_ended;
}

bool Console::hangUp()
{
    const int process = int(::syscall(SYS_pidfd_open, m_pid, 0));
    ::close(m_master);
    m_master = -1;
    pollfd p {process, POLLIN, 0};
    const bool gone = process >= 0 && ::poll(&p, 1, Patience) > 0;
    if (process >= 0)
        ::close(process);
    if (gone && ::waitpid(m_pid, &m_status, 0) == m_pid)
        m_ended = true;
    return m_ended;
}

bool Console::exitedNormally() const { return m_ended && WIFEXITED(m_status); }
int Console::exitCode() const { return exitedNormally() ? WEXITSTATUS(m_status) : -1; }

// ---- display text ----

bool SendDisplayText(const QByteArray &text)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(6800);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::send(fd, text.constData(), size_t(text.size()), MSG_NOSIGNAL) == text.size()
        && ::shutdown(fd, SHUT_WR) == 0;
    if (ok) {
        // The console closes its end once it has stored the text and read our close.
        const QDeadlineTimer deadline(Patience);
        char c;
        pollfd p {fd, POLLIN, 0};
        ok = ::poll(&p, 1, Remaining(deadline)) > 0 && ::recv(fd, &c, 1, 0) == 0;
    }
    ::close(fd);
    return ok;
}

// ---- the terminal's line socket ----

TerminalStandIn::TerminalStandIn()
{
    if (!MakeRuntimeFolder())
        return;
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = UnixAddress(TerminalPath());
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

TerminalStandIn::~TerminalStandIn()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(TerminalPath()).constData());
    }
}

bool TerminalStandIn::takeMessage(quint32 &count, QByteArray &data, bool acknowledge)
{
    const QDeadlineTimer deadline(Patience);
    pollfd p {m_fd, POLLIN, 0};
    if (::poll(&p, 1, Remaining(deadline)) <= 0)
        return false;
    const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
        return false;
    unsigned char header[4];
    bool ok = ReadExactly(c, reinterpret_cast<char *>(header), 4, deadline);
    if (ok) {
        count = quint32(header[0]) | quint32(header[1]) << 8 | quint32(header[2]) << 16
            | quint32(header[3]) << 24;
        data.resize(int(qMin<quint32>(count, 1 << 20)));
        ok = ReadExactly(c, data.data(), size_t(data.size()), deadline);
    }
    // Written after "handling" the message: the console waits for it.
    const char ack = 6;
    if (ok && acknowledge)
        ok = ::send(c, &ack, 1, MSG_NOSIGNAL) == 1;
    ::close(c);
    return ok;
}

bool TerminalStandIn::quiet() const
{
    pollfd p {m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// ---- the peer helper ----

bool CanRunAsNobody() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

Peer::~Peer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
}

bool Peer::start(bool asNobody, const QStringList &arguments)
{
    QList<QByteArray> args;
    if (asNobody) {
        // The runtime folder is ours alone; only the right to pass its permission checks
        // comes along, so that the console's own user check is what refuses the peer.
        args << "/usr/bin/setpriv" << "--reuid=nobody" << "--regid=nogroup" << "--clear-groups"
             << "--inh-caps=+dac_override" << "--ambient-caps=+dac_override";
    }
    args << QFile::encodeName(PeerProgram());
    for (const QString &a : arguments)
        args << QFile::encodeName(a);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        std::vector<char *> argv;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_out = pipeFds[0];
    return m_pid > 0;
}

// Reads what the peer printed next: the count read, 0 at its end, -1 when it stays silent.
int Peer::readSome(const QDeadlineTimer &deadline)
{
    pollfd p {m_out, POLLIN, 0};
    if (::poll(&p, 1, Remaining(deadline)) <= 0)
        return -1;
    char buffer[512];
    const ssize_t n = ::read(m_out, buffer, sizeof buffer);
    if (n <= 0)
        return 0;
    m_output.append(buffer, int(n));
    return int(n);
}

bool Peer::waitFor(const QByteArray &line)
{
    const QDeadlineTimer deadline(Patience);
    while (!m_output.contains(line))
        if (readSome(deadline) <= 0)
            return false;
    return true;
}

bool Peer::waitEnd()
{
    const QDeadlineTimer deadline(Patience);
    for (int n; (n = readSome(deadline)) != 0;)
        if (n < 0)
            return false;
    int status = 0;
    const bool ok = ::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m_pid = -1;
    return ok;
}
