#pragma once
// The Telnet client of the main window: one connection to an ESP32 board's Telnet
// server over a TCP socket, with the protocol of links/TelnetSession. Everything runs in
// the event loop: connecting never blocks, and an attempt that gets no answer ends
// after the connect time-out. The local end takes any free port. What waits to be sent
// is bounded: a server that does not read what it is sent (while asking for more answers,
// or while the user types) is dropped once that passes kMaxUnsentBytes.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QTcpSocket;
class QTimer;
class TelnetSession;

class TelnetLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 10000;
    // The most that may wait to be sent beyond what the system's socket buffers hold.
    static constexpr qint64 kMaxUnsentBytes = 1 << 20;

    explicit TelnetLink(QObject *parent = nullptr);
    ~TelnetLink() override;

    bool connected() const;
    // True from connectTo() until the attempt succeeds or fails.
    bool connecting() const;
    // Starts an attempt; false, and nothing happens, while connected or connecting.
    bool connectTo(const QString &host, quint16 port);
    void setConnectTimeout(int ms) { m_timeoutMs = ms; }
    // Closes the connection; false when there was none.
    bool closeConnection();

    // A typed character (CR as CR LF until the server negotiates Telnet). Throws
    // KorvexError when there is no connection.
    void sendChar(char c);
    // A text as it is. Throws KorvexError when there is no connection.
    void writeString(const QByteArray &text);
    bool telnetMode() const;

signals:
    void connectedToServer();
    // The attempt failed or timed out; reason in words for the user.
    void connectFailed(const QString &reason);
    // The board's text, Telnet commands removed.
    void dataReceived(const QByteArray &data);
    // What was sent as text (before the protocol's own doubling and line-end rules).
    void dataSent(const QByteArray &data);
    // The connection ended without closeConnection() (the server closed it, or it broke).
    void connectionLost(const QString &reason);
    // We ended the connection: the server does not read what is sent, or its stream
    // cannot be parsed on. Reason in words for the user. Delivered from the event loop,
    // never from inside a send or a receive.
    void connectionDropped(const QString &reason);

private:
    enum class State { Idle, Connecting, Connected };
    void onConnected();
    void onError();
    void onReadyRead();
    void onTimeout();
    void failAttempt(const QString &reason);
    void requireConnection() const;
    void toServer(const QByteArray &bytes);
    void drop(const QString &reason);

    QTcpSocket *m_socket;
    QTimer *m_timer;
    std::unique_ptr<TelnetSession> m_session;
    State m_state = State::Idle;
    int m_timeoutMs = kConnectTimeoutMs;
    QString m_target;   // "host port N", for the messages
    QString m_hostPort; // "host:N"
};
