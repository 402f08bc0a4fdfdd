#pragma once
// Real servers on the loopback interface for the Telnet client to meet: one that takes
// the connection and negotiates nothing (as the board's Telnet server does), one that
// negotiates the terminal type with raw Telnet bytes, one that never reads what it is
// sent, a port that refuses, and one that never answers a connect.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace telnetbytes {
const char IAC = char(255), DO = char(253), WILL = char(251), SB = char(250), SE = char(240);
const char TTYPE = char(24), ECHO_ = char(1), SEND = char(1), IS = char(0);
inline QByteArray b(std::initializer_list<char> bytes) { return QByteArray(bytes.begin(), int(bytes.size())); }
}

// Accepts connections on 127.0.0.1 and keeps what the client sent on the newest one.
class PlainPeer : public QObject {
public:
    PlainPeer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                m_client = s;
                received.clear();
                closedByClient = false;
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    received += s->readAll();
                    answer(s);
                });
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    if (s == m_client) closedByClient = true;
                });
                greet(s);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool hasClient() const { return m_client && m_client->state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &bytes)
    {
        if (m_client) {
            m_client->write(bytes);
            m_client->flush();
        }
    }
    void hangUp()
    {
        if (m_client) m_client->disconnectFromHost();
    }

    int connections = 0;
    QByteArray received;
    bool closedByClient = false;

protected:
    virtual void greet(QTcpSocket *) {}
    virtual void answer(QTcpSocket *) {}

private:
    QTcpServer m_server;
    QPointer<QAbstractSocket> m_client; // not QTcpSocket: its disconnected() also comes from ~QAbstractSocket
};

// Asks the client for its terminal type the way a Telnet server does: DO TTYPE, and once
// the client has said WILL TTYPE, SB TTYPE SEND. Also offers to echo.
class NegotiatingPeer : public PlainPeer {
public:
    QByteArray terminalType() const
    {
        using namespace telnetbytes;
        const QByteArray head = b({IAC, SB, TTYPE, IS});
        const int at = received.indexOf(head);
        if (at < 0) return QByteArray();
        const int end = received.indexOf(b({IAC, SE}), at);
        return end < 0 ? QByteArray() : received.mid(at + head.size(), end - at - head.size());
    }

protected:
    void greet(QTcpSocket *s) override
    {
        using namespace telnetbytes;
        m_asked = false;
        s->write(b({IAC, DO, TTYPE, IAC, WILL, ECHO_}));
    }
    void answer(QTcpSocket *s) override
    {
        using namespace telnetbytes;
        if (!m_asked && received.contains(b({IAC, WILL, TTYPE}))) {
            m_asked = true;
            s->write(b({IAC, SB, TTYPE, SEND, IAC, SE}));
        }
    }

private:
    bool m_asked = false;
};

// A server that never reads what the client sends. With `asks`, it asks for the terminal
// type again and again (DO TTYPE, then SB TTYPE SEND without end), so that the client's
// answers pile up; without, it sends nothing and only takes the connection. It runs on
// a thread of its own with blocking writes, so it goes on while the client's event loop
// is busy; its small receive buffer keeps what the system holds of the answers small.
// It writes at most `limit` bytes, then holds the connection open without reading.
class DeafPeer {
public:
    DeafPeer(bool asks, qint64 limit)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listener, 1);
        socklen_t n = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this, asks, limit] { serve(asks, limit); });
    }
    ~DeafPeer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR); // wakes a waiting accept()
        const int fd = m_client.load();
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        m_thread.join();
        if (fd >= 0) ::close(fd);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    qint64 sent() const { return m_sent; }
    // The client ended the connection (a write failed or the far end closed).
    bool clientGone() const { return m_gone; }

private:
    void serve(bool asks, qint64 limit)
    {
        using namespace telnetbytes;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0) return;
        m_client = fd;
        // Whole requests only, each write to its end.
        auto sendAll = [&](const QByteArray &bytes) {
            for (qsizetype at = 0; at < bytes.size();) {
                const ssize_t w = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
                if (w <= 0) return false;
                at += w;
                m_sent += w;
            }
            return true;
        };
        if (asks) {
            QByteArray requests;
            while (requests.size() < 60000) requests += b({IAC, SB, TTYPE, SEND, IAC, SE});
            bool open = sendAll(b({IAC, DO, TTYPE}));
            while (open && !m_stop && m_sent < limit) open = sendAll(requests);
            if (!open) {
                m_gone = true;
                return;
            }
        }
        // Hold the connection, never reading, until the client closes or the peer ends.
        while (!m_stop) {
            pollfd p{fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                m_gone = true;
                return;
            }
        }
    }

    int m_listener = -1;
    std::atomic<int> m_client{-1};
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_gone{false};
    std::atomic<qint64> m_sent{0};
};

// A loopback port that refuses every connect: bound, never listening, so no other
// program can take it meanwhile.
class RefusingPort {
public:
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n);
        m_port = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(m_fd); }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// A loopback port whose connects never complete: it listens with a backlog of none and
// its queue is filled by connections nobody accepts, so the kernel drops every further
// SYN and the client waits for an answer that does not come. Works without a network.
class SilentPort {
public:
    SilentPort()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listener, 0);
        socklen_t n = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &n);
        m_port = ntohs(a.sin_port);
        // Fill the queue until a connect hangs: that one stays pending, and so will ours.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            m_fillers << fd;
            ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 500) == 0) {
                m_full = true;
                break;
            }
        }
    }
    ~SilentPort()
    {
        for (int fd : m_fillers) ::close(fd);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    bool full() const { return m_full; }

private:
    int m_listener = -1;
    QList<int> m_fillers;
    quint16 m_port = 0;
    bool m_full = false;
};
