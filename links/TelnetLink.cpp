#include "links/TelnetLink.h"

#include "common/Errors.h"
#include "links/TelnetSession.h"

#include <QTcpSocket>
#include <QTimer>

TelnetLink::TelnetLink(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TelnetLink::onTimeout);
    connect(m_socket, &QTcpSocket::connected, this, &TelnetLink::onConnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TelnetLink::onError);
    connect(m_socket, &QTcpSocket::readyRead, this, &TelnetLink::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_state != State::Connected) return;
        m_state = State::Idle;
        emit connectionLost(QStringLiteral("%1: the server closed the connection").arg(m_target));
    });
}

TelnetLink::~TelnetLink()
{
    m_state = State::Idle; // no signals while the owner goes away
    m_socket->abort();
}

bool TelnetLink::connected() const { return m_state == State::Connected; }
bool TelnetLink::connecting() const { return m_state == State::Connecting; }
bool TelnetLink::telnetMode() const { return m_session && m_session->telnetMode(); }

bool TelnetLink::connectTo(const QString &host, quint16 port)
{
    if (m_state != State::Idle) return false;
    m_socket->abort(); // a connection we closed may still be winding down
    m_target = QStringLiteral("%1 port %2").arg(host).arg(port);
    m_hostPort = (host.contains(':') ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(host).arg(port);
    m_session = std::make_unique<TelnetSession>(TelnetSession::Callbacks{
        [this](const QByteArray &bytes) { toServer(bytes); },
        [this](const QByteArray &text) {
            if (m_state == State::Connected) emit dataReceived(text);
        },
        [this](const QString &why) { drop(QStringLiteral("%1: Telnet protocol error: %2").arg(m_target, why)); }});
    m_state = State::Connecting;
    m_timer->start(m_timeoutMs);
    m_socket->connectToHost(host, port);
    return true;
}

void TelnetLink::onConnected()
{
    if (m_state != State::Connecting) return;
    m_timer->stop();
    m_state = State::Connected;
    // Every key is a packet of its own: send it at once, not when the last one is acknowledged.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit connectedToServer();
}

void TelnetLink::onError()
{
    if (m_state == State::Connecting) {
        failAttempt(m_socket->errorString());
        return;
    }
    if (m_state != State::Connected) return;
    // The server closing normally ends in disconnected(); a reset or broken link may not.
    if (m_socket->state() == QAbstractSocket::ConnectedState) return;
    m_state = State::Idle;
    emit connectionLost(QStringLiteral("%1: %2").arg(m_target, m_socket->errorString()));
}

void TelnetLink::onTimeout()
{
    if (m_state != State::Connecting) return;
    failAttempt(QStringLiteral("no answer within %1 seconds").arg(m_timeoutMs / 1000.0));
}

void TelnetLink::failAttempt(const QString &reason)
{
    m_timer->stop();
    m_state = State::Idle;
    m_socket->abort();
    emit connectFailed(QStringLiteral("%1: %2").arg(m_target, reason));
}

void TelnetLink::onReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    // The session may end the connection from inside (a protocol error): it stays alive
    // until this call returns.
    if (m_state == State::Connected && m_session) m_session->received(bytes);
}

bool TelnetLink::closeConnection()
{
    if (m_state != State::Connected) return false;
    m_state = State::Idle;
    m_socket->disconnectFromHost(); // what was written still goes out first
    return true;
}

void TelnetLink::toServer(const QByteArray &bytes)
{
    if (m_state != State::Connected) return; // dropped earlier in the same piece
    m_socket->write(bytes);
    if (m_socket->bytesToWrite() <= kMaxUnsentBytes) return;
    // Hand the system what it takes now: what stays is what the server has not read.
    m_socket->flush();
    if (m_socket->bytesToWrite() > kMaxUnsentBytes)
        drop(QStringLiteral("the Telnet server at %1 does not read what is sent: connection dropped").arg(m_hostPort));
}

void TelnetLink::drop(const QString &reason)
{
    if (m_state != State::Connected) return;
    m_state = State::Idle;
    m_socket->abort(); // what waits is freed with it
    // Not from in here: a handler that opens a box would run inside the session's call,
    // and a new connection made meanwhile would replace the session under it.
    QMetaObject::invokeMethod(this, [this, reason] { emit connectionDropped(reason); }, Qt::QueuedConnection);
}

void TelnetLink::requireConnection() const
{
    if (m_state != State::Connected)
        throw KorvexError(QStringLiteral("The TELNET connection to %1 is closed.").arg(m_target));
}

void TelnetLink::sendChar(char c)
{
    requireConnection();
    m_session->sendChar(c);
    emit dataSent(QByteArray(1, c));
}

void TelnetLink::writeString(const QByteArray &text)
{
    requireConnection();
    m_session->sendText(text);
    emit dataSent(text);
}
