#include "LocalLink.h"

#include "ConsoleErrors.h"
#include "QuitSignals.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char PresenceName[] = "KorvextermANSIconsole";
const char TerminalName[] = "Korvexterm";
const char RestoreRequest = 'R';
const char RestoreSequence[] = "\x1b[1t\x1b[5t"; // xterm window ops: de-iconify, raise

sockaddr_un UnixAddress(const std::string &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw ERuntimeFolderError("Socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int UnixSocket()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ESocketError(SystemMessage("Could not create socket", errno));
    return fd;
}

bool ConnectTo(int fd, const sockaddr_un &address)
{
    int rc;
    do
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Whether a console program answers on `path` right now.
bool SomeoneListens(const sockaddr_un &address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = ConnectTo(fd, address);
    ::close(fd);
    return answered;
}

bool SendAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string RuntimeFolder()
{
    const char *base = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = base && *base ? std::string(base) + "/korvexterm"
                                             : "/tmp/korvexterm-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) == 0)
        ::chmod(folder.c_str(), 0700); // the umask must not decide who may enter
    else if (errno != EEXIST)
        throw ERuntimeFolderError(SystemMessage("Could not create runtime folder " + folder, errno));

    // lstat: a symbolic link planted in /tmp must not redirect our sockets.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        throw ERuntimeFolderError(SystemMessage("Could not examine runtime folder " + folder, errno));
    if (!S_ISDIR(st.st_mode))
        throw ERuntimeFolderError("Runtime folder " + folder + " is not a directory");
    if (st.st_uid != ::geteuid())
        throw ERuntimeFolderError("Runtime folder " + folder + " belongs to another user");
    if (st.st_mode & 077)
        throw ERuntimeFolderError("Runtime folder " + folder + " is open to other users");
    return folder;
}

bool PeerIsOurUser(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::geteuid();
}

PresenceSocket::PresenceSocket(const std::string &folder) : m_path(folder + "/" + PresenceName)
{
    const sockaddr_un final = UnixAddress(m_path);
    const std::string staging = m_path + "." + std::to_string(::getpid());
    const sockaddr_un temporary = UnixAddress(staging);

    // Bound and listening under a private name first, then renamed into place: whoever
    // sees the name can connect at once.
    m_fd = UnixSocket();
    ::unlink(staging.c_str());
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&temporary), sizeof temporary) != 0) {
        const int err = errno;
        ::close(m_fd);
        throw ESocketBindError(SystemMessage("Could not bind socket to " + staging, err));
    }
    ::chmod(staging.c_str(), 0600);
    if (::listen(m_fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(m_fd);
        ::unlink(staging.c_str());
        throw ESocketError(SystemMessage("Could not listen on " + staging, err));
    }

    // A name left behind by a console that died is taken over; a live one is not.
    if (SomeoneListens(final)) {
        ::close(m_fd);
        ::unlink(staging.c_str());
        throw EConsoleAlreadyRunning("Another console program answers on " + m_path);
    }
    if (::rename(staging.c_str(), m_path.c_str()) != 0) {
        const int err = errno;
        ::close(m_fd);
        ::unlink(staging.c_str());
        throw ESocketBindError(SystemMessage("Could not publish socket " + m_path, err));
    }
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

PresenceSocket::~PresenceSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
        ::unlink(m_path.c_str());
}

int PresenceSocket::takeFd()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

std::unique_ptr<StreamServer> StartPresenceServer(PresenceSocket &socket, Screen &screen)
{
    return std::make_unique<StreamServer>(
        socket.takeFd(),
        [&screen](int fd) {
            // Nothing sent before the close: that was a presence probe, and the connection
            // itself was the answer.
            char request = 0;
            ssize_t n;
            do
                n = ::recv(fd, &request, 1, 0);
            while (n < 0 && errno == EINTR);
            if (n == 1 && request == RestoreRequest) {
                screen.write(RestoreSequence, sizeof RestoreSequence - 1);
                ::send(fd, &RestoreRequest, 1, MSG_NOSIGNAL);
            }
        },
        PeerIsOurUser);
}

LineFate SendTypedLine(const std::string &folder, const std::string &typedLine)
{
    const sockaddr_un address = UnixAddress(folder + "/" + TerminalName);
    const int fd = UnixSocket();
    // No terminal, a name left behind by one that ended, or a listener of another user.
    if (!ConnectTo(fd, address) || !PeerIsOurUser(fd)) {
        ::close(fd);
        return LineFate::NoTerminal;
    }

    // cbData counts the line, its LF and the NUL that ends the receiver's copy.
    const std::uint32_t count = static_cast<std::uint32_t>(typedLine.size() + 1);
    std::string message;
    message.reserve(4 + count);
    for (int shift = 0; shift < 32; shift += 8)
        message.push_back(static_cast<char>((count >> shift) & 0xFF));
    message += typedLine;
    message.push_back('\0');

    LineFate fate = LineFate::NoTerminal;
    if (SendAll(fd, message)) {
        // Sent synchronously: the terminal writes one byte once its handler has run. A
        // terminal that closes without it went before handling the line. Only a quit
        // signal ends the wait early.
        pollfd wait {fd, POLLIN, 0};
        if (!WaitForEvents(&wait, 1)) {
            fate = LineFate::Interrupted;
        } else {
            char ack;
            ssize_t n;
            do
                n = ::recv(fd, &ack, 1, 0);
            while (n < 0 && errno == EINTR);
            if (n == 1)
                fate = LineFate::Handled;
        }
    }
    ::close(fd);
    return fate;
}
