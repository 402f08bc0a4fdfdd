#include "DisplayPort.h"

#include "ConsoleErrors.h"
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

bool TCPServerEvents::OnExecute(int fd, Mailbox &mailbox)
{
    std::array<char, 65536> buffer;
    ssize_t n;
    do
        n = ::recv(fd, buffer.data(), buffer.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;

    std::string text(buffer.data(), static_cast<std::size_t>(n));
    // "Everything so far": what else is already waiting joins this store.
    while ((n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    const bool closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);

    mailbox.store(std::move(text));
    return !closed;
}

std::unique_ptr<StreamServer> StartDisplayServer(Mailbox &mailbox)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ESocketError(SystemMessage("Could not create socket", errno));

    // Lets a restarted console bind while old connections linger; a live listener
    // on the port still makes bind() fail.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(DisplayPortNumber);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string where = "127.0.0.1:" + std::to_string(DisplayPortNumber);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        const int err = errno;
        ::close(fd);
        throw ESocketBindError(SystemMessage("Could not bind socket to " + where, err));
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        throw ESocketBindError(SystemMessage("Could not listen on " + where, err));
    }
    // Any local user can connect to a loopback port: only text of our own user's programs
    // is shown (and with it, could make the terminal do things).
    return std::make_unique<StreamServer>(
        fd,
        [&mailbox](int connection) {
            while (TCPServerEvents::OnExecute(connection, mailbox)) {
            }
        },
        LoopbackPeerIsOurUser);
}
