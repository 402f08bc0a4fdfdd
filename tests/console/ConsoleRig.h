#pragma once
// The console program under a real pseudo-terminal, and the real sockets around it:
// the test plays the user at the keyboard, the terminal program sending display text,
// and the terminal's line socket.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// How long any wait may take before the test gives up. A fail-safe, never a measurement.
constexpr int Patience = 10000;

// What the console prints before anything else: the title, the banner, the reset.
QByteArray StartBytes();

// $XDG_RUNTIME_DIR/korvexterm and the two socket paths in it.
QString RuntimeFolder();
QString PresencePath();
QString TerminalPath();
// A private runtime folder, as a terminal program that ran before would leave it.
bool MakeRuntimeFolder();
// Removes whatever is at the runtime folder's place (a folder, a link, a file).
void ClearRuntimeFolder();
bool IsListening(const QString &socketPath);

class Console {
public:
    ~Console();

    // Starts the program on a new pseudo-terminal (output post-processing off, so the
    // bytes read are the bytes written; otherwise the kernel's usual cooked modes).
    bool start();
    // Until the presence socket has been published (the console serves from then on) and
    // what it printed before that has been read. The console prints first, but the kernel
    // hands a pseudo-terminal's output to the reading side later, on a worker of its own,
    // so the presence can be seen before those bytes can be read. False when the console
    // ended first.
    bool waitReady();
    void type(const QByteArray &keys);
    // Until the output (everything since the start) contains `bytes`.
    bool waitOutput(const QByteArray &bytes);
    // Until the program has ended; its whole output is then in output().
    bool waitEnd();
    // Closes our side of the pseudo-terminal, as closing the window does, and waits
    // until the program has ended.
    bool hangUp();

    QByteArray output() const { return m_output; }
    pid_t pid() const { return m_pid; }
    int masterFd() const { return m_master; }
    bool exitedNormally() const;
    int exitCode() const;

    // Reads what the console has written so far, waiting at most timeoutMs.
    // False once the console's side of the terminal is closed.
    bool pump(int timeoutMs);

private:
    pid_t m_pid = -1;
    int m_master = -1;
    int m_status = -1;
    bool m_ended = false;
    int m_notify = -1;
    int m_folderWatch = -1;
    int m_parentWatch = -1;
    QByteArray m_output;
};

// Sends one piece of display text the way the terminal does (connect, write, close) and
// waits until the console has closed the connection, that is, has stored the text.
bool SendDisplayText(const QByteArray &text);

// The terminal's line socket, listened on by the test itself.
class TerminalStandIn {
public:
    TerminalStandIn();
    ~TerminalStandIn();
    bool listening() const { return m_fd >= 0; }
    // Accepts the next connection, reads one message and acknowledges it (or, as a
    // terminal that ends meanwhile, closes without acknowledging).
    bool takeMessage(quint32 &count, QByteArray &data, bool acknowledge = true);
    // No connection is waiting.
    bool quiet() const;

private:
    int m_fd = -1;
};

// The helper program korvex_console_peer, run as ourselves or (through setpriv) as nobody.
class Peer {
public:
    ~Peer();
    bool start(bool asNobody, const QStringList &arguments);
    // Until the peer has written `line` on its standard output.
    bool waitFor(const QByteArray &line);
    // Until it has ended; everything it wrote is in output().
    bool waitEnd();
    QByteArray output() const { return m_output; }

private:
    int readSome(const QDeadlineTimer &deadline);
    pid_t m_pid = -1;
    int m_out = -1;
    QByteArray m_output;
};

// Whether this test may run a peer as another user.
bool CanRunAsNobody();
