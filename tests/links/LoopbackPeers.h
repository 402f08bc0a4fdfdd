#pragma once
// Real servers on the loopback interface for the Telnet client to meet: one that takes
// the connection and negotiates nothing (as the board's Telnet server does), one that
// negotiates the terminal type with raw Telnet bytes, a port that refuses, and one that
// never answers a connect.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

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
