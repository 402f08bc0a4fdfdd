#include "links/ConsoleLink.h"

#include "common/Asker.h"
#include "common/Handler.h"
#include "common/LogLine.h"
#include "platform/Paths.h"
#include "platform/PeerCheck.h"
#include "platform/WaitableLock.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <exception>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char PresenceName[] = "KorvextermANSIconsole";
const char LineSocketName[] = "Korvexterm";
const char LineLockName[] = "Korvexterm.lock";
const char ProgramName[] = "KorvextermANSIconsole";
const char RestoreRequest = 'R';
const char LineHandled = 6; // the acknowledgement the console waits for
const quint16 DisplayPort = 6800;
// The GUI thread waits for the console at most this long per step. On the loopback
// interface a live console answers at once and a missing one is refused at once.
const int LinkWaitMs = 3000;
// xterm's window operations stay off as a whole, and the list of those it refuses then
// names every one but RestoreWin (1, de-iconify) and RaiseWin (5): the console sends those.
const char XtermAllowWindowOps[] = "allowWindowOps: false";
const char XtermDisallowedWindowOps[] = "disallowedWindowOps: 2,3,4,6,7,8,9,10,11,13,14,18,19,20,21,22,23,"
                                        "GetChecksum,SetChecksum,GetSelection,SetSelection,SetWinLines,SetXprop";
// One typed line of a terminal; a count beyond this is not a line but garbage.
const quint32 MaxLineMessage = 1u << 20;
// A console sends its whole line at once; a peer that stalls half-way is dropped.
const int LinePatienceMs = 30000;

QString socketPath(const char *name)
{
    const QString dir = Paths::runtimeDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + QLatin1String(name);
}

// Connects to the running console's presence socket; false when no console of ours runs.
bool connectToConsole(QLocalSocket &socket)
{
    const QString path = socketPath(PresenceName);
    if (path.isEmpty()) return false;
    socket.connectToServer(path);
    if (!socket.waitForConnected(LinkWaitMs)) return false;
    if (PeerCheck::isOurUser(socket.socketDescriptor())) return true;
    socket.abort();
    return false;
}

// Handles the bytes a console has sent so far on one connection: once the whole message
// is in, the line goes to the window and the acknowledgement back.
void takeLineBytes(QLocalSocket *socket, QByteArray *received, ConsoleLineListener *listener)
{
    *received += socket->readAll();
    if (received->size() < 4) return;
    const quint32 count = qFromLittleEndian<quint32>(received->constData());
    if (count > MaxLineMessage) {
        socket->abort();
        return;
    }
    if (quint32(received->size() - 4) < count) return;
    // One message per connection; whatever follows it is not read.
    QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
    const QByteArray lpData = received->mid(4, int(count));
    const QPointer<QLocalSocket> alive(socket);
    guarded([&] { emit listener->lineTyped(lpData); });
    if (!alive) return;
    socket->write(&LineHandled, 1);
    socket->disconnectFromServer(); // the acknowledgement is written first
}

void serveLineConnection(QLocalSocket *socket, ConsoleLineListener *listener)
{
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerCheck::isOurUser(socket->socketDescriptor())) {
        socket->abort();
        return;
    }
    auto received = std::make_shared<QByteArray>();
    auto *patience = new QTimer(socket);
    patience->setSingleShot(true);
    QObject::connect(patience, &QTimer::timeout, socket, [socket] { socket->abort(); });
    patience->start(LinePatienceMs);
    QObject::connect(socket, &QLocalSocket::readyRead, socket,
                     [socket, received, listener] { takeLineBytes(socket, received.get(), listener); });
    if (socket->bytesAvailable() > 0) takeLineBytes(socket, received.get(), listener);
}

} // namespace

bool ANSIconsoleExists()
{
    QLocalSocket console;
    return connectToConsole(console);
}

void SendToANSIconsole(const QByteArray &text, const QString &warning)
{
    if (!ANSIconsoleExists()) return;
    QByteArray bytes = text;
    bytes.replace('\r', QByteArray());
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), DisplayPort);
    bool ok = client.waitForConnected(LinkWaitMs);
    if (ok && !bytes.isEmpty()) ok = client.write(bytes) == bytes.size() && client.waitForBytesWritten(LinkWaitMs);
    if (ok) {
        // The console shows only text of our own user, and learns who we are from the
        // kernel's list of sockets, which names no user for a socket already closed. So
        // our end stays open until the console has closed its own: we only stop sending
        // (the console reads that as the end of the text) and wait for its close.
        ok = ::shutdown(int(client.socketDescriptor()), SHUT_WR) == 0
            && (client.state() == QAbstractSocket::UnconnectedState || client.waitForDisconnected(LinkWaitMs));
    }
    if (!ok) {
        client.abort();
        Asker::warning(warning);
    }
}

QStringList ConsoleTerminalCommand(const QString &program)
{
    QStringList command = QProcess::splitCommand(qEnvironmentVariable("TERMINAL"));
    if (command.isEmpty()) {
        const bool debianChoice = !QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator")).isEmpty();
        command << (debianChoice ? QStringLiteral("x-terminal-emulator") : QStringLiteral("xterm"));
    }
    // xterm ignores the console's restore and raise unless it may do window operations.
    // It gets those two only: with all of them allowed, it would also answer a title report
    // by typing the title into the console, which sends it to the board as a line.
    // Its wrappers (uxterm, lxterm, koi8rxterm, and x-terminal-emulator pointing at one of
    // them) run it under another class name, which an "XTerm*" resource does not reach.
    const QString found = QStandardPaths::findExecutable(command.first());
    const QString real = QFileInfo(found.isEmpty() ? command.first() : found).canonicalFilePath();
    const QString name = QFileInfo(real.isEmpty() ? command.first() : real).fileName();
    if (name.endsWith(QLatin1String("xterm"))) {
        const QString scope = name == QLatin1String("xterm") ? QStringLiteral("XTerm*") : QStringLiteral("*");
        command << QStringLiteral("-xrm") << scope + QLatin1String(XtermAllowWindowOps) << QStringLiteral("-xrm")
                << scope + QLatin1String(XtermDisallowedWindowOps);
    }
    command << QStringLiteral("-e") << program;
    return command;
}

void OpenANSIconsole(const QString &programDir)
{
    QLocalSocket console;
    if (connectToConsole(console)) {
        console.write(&RestoreRequest, 1);
        console.flush();
        // The console answers once it has written the window operations; a console
        // that does not answer in time is not reported.
        console.waitForReadyRead(LinkWaitMs);
        console.abort();
        return;
    }
    const QString program = programDir + QLatin1Char('/') + QLatin1String(ProgramName);
    if (!QFileInfo(program).isFile()) {
        Asker::warning(QStringLiteral("KorvextermANSIconsole.exe not found in Korvexterm's EXE DIR! Must be in same DIR"));
        return;
    }
    QStringList command = ConsoleTerminalCommand(program);
    const QString emulator = command.takeFirst();
    // Neither waited for nor kept: the first send finds the console by itself. A start
    // that fails is not reported.
    QProcess::startDetached(emulator, command);
}

ConsoleLineListener::ConsoleLineListener(QObject *parent) : QObject(parent) {}

ConsoleLineListener::~ConsoleLineListener()
{
    // The socket's name goes first: whoever takes over once the lock is free makes its own.
    delete m_server;
    m_server = nullptr;
    delete m_lock;
}

bool ConsoleLineListener::listen()
{
    if (m_lock) return m_lock->state() == WaitableLock::State::Held || m_lock->state() == WaitableLock::State::Waiting;
    const QString path = socketPath(LineLockName);
    if (path.isEmpty()) return false;
    m_lock = new WaitableLock(path, this);
    connect(m_lock, &WaitableLock::taken, this, &ConsoleLineListener::startServer);
    switch (m_lock->take()) {
    case WaitableLock::State::Held:
        startServer();
        return true;
    case WaitableLock::State::Waiting:
        return true; // another Korvexterm takes the lines until it goes
    default:
        return false;
    }
}

void ConsoleLineListener::startServer()
{
    const QString path = socketPath(LineSocketName);
    // With the lock ours, whatever has the name was left by a Korvexterm that ended
    // without removing it.
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(this);
    server->setObjectName(QStringLiteral("ConsoleLines"));
    if (path.isEmpty() || !server->listen(path)) {
        delete server;
        m_lock->release(); // another Korvexterm may do better
        return;
    }
    m_server = server;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, this] {
        while (QLocalSocket *socket = server->nextPendingConnection()) serveLineConnection(socket, this);
    });
}
