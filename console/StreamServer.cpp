#include "StreamServer.h"

#include "ConsoleErrors.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

StreamServer::StreamServer(int listeningFd, Handler handler, Admission admission)
    : m_listeningFd(listeningFd),
      m_stopFd(eventfd(0, EFD_CLOEXEC)),
      m_handler(std::move(handler)),
      m_admission(std::move(admission))
{
    if (m_stopFd < 0) {
        const int err = errno;
        ::close(m_listeningFd);
        throw ESocketError(SystemMessage("Could not create the server's stop event", err));
    }
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

StreamServer::~StreamServer() { stop(); }

void StreamServer::stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_stopped)
            return;
        m_stopped = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_stopFd, &one, sizeof one);
    m_acceptThread.join();
    ::close(m_listeningFd);
    ::close(m_stopFd);

    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto &c : m_connections)
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
    }
    // No new connections can appear now; the list is ours alone.
    for (auto &c : m_connections)
        c->thread.join();
    m_connections.clear();
}

void StreamServer::acceptLoop()
{
    pollfd fds[2] = {{m_listeningFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;

        const int fd = ::accept4(m_listeningFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: back off instead of spinning on a listener that stays ready.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                ::poll(&fds[1], 1, 100);
            continue;
        }
        if (m_admission && !m_admission(fd)) {
            ::close(fd);
            continue;
        }

        joinFinished();
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection *raw = connection.get();
        std::lock_guard<std::mutex> hold(m_lock);
        try {
            raw->thread = std::thread([this, raw] { serve(raw); });
        } catch (const std::system_error &) {
            ::close(fd); // no thread to be had: drop this connection, keep listening
            continue;
        }
        m_connections.push_back(std::move(connection));
    }
}

void StreamServer::serve(Connection *connection)
{
    try {
        m_handler(connection->fd);
    } catch (...) {
        // A failing connection ends that connection, nothing else.
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ::close(connection->fd);
        connection->fd = -1;
    }
    connection->done = true;
}

void StreamServer::joinFinished()
{
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            auto next = std::next(it);
            if ((*it)->done)
                finished.splice(finished.end(), m_connections, it);
            it = next;
        }
    }
    for (auto &c : finished)
        c->thread.join();
}
