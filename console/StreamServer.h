#pragma once
// A listening stream socket served by one accept thread and one std::thread per
// accepted connection. Used for the display port (TCP) and the presence socket (Unix).
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class StreamServer {
public:
    // Runs on the connection's own thread; the connection is closed when it returns.
    using Handler = std::function<void(int fd)>;
    // Runs on the accept thread right after accept(); false closes the connection at once.
    using Admission = std::function<bool(int fd)>;

    // Takes over a socket that is already listening and starts serving it.
    StreamServer(int listeningFd, Handler handler, Admission admission = {});
    // stop()
    ~StreamServer();
    StreamServer(const StreamServer &) = delete;
    StreamServer &operator=(const StreamServer &) = delete;

    // Closes the listening socket, shuts the open connections down (their blocked reads
    // return), and waits for all threads.
    void stop();

private:
    struct Connection {
        std::thread thread;
        int fd = -1;                    // -1 once the thread has closed it (under m_lock)
        std::atomic<bool> done {false};
    };

    void acceptLoop();
    void serve(Connection *connection);
    void joinFinished();

    int m_listeningFd;
    int m_stopFd;
    Handler m_handler;
    Admission m_admission;
    std::thread m_acceptThread;

    std::mutex m_lock;
    std::list<std::unique_ptr<Connection>> m_connections;
    bool m_stopped = false;
};
