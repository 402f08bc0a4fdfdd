#pragma once
// A host on the far side of korvex-boardsim: starts the simulator, opens the slave it
// prints like a terminal program would (raw termios) and reads with poll() deadlines.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class SimHost {
public:
    SimHost() = default;
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;
    ~SimHost();

    // Starts the simulator with these arguments and opens its slave (unless openPort is
    // false). False, with why(), when that fails.
    bool start(const QStringList& args, bool openPort = true);
    bool openPort(const QString& path = {});
    void closePort();
    QString path() const { return m_path; }
    int fd() const { return m_fd; }
    QString why() const { return m_why; }

    bool send(const QByteArray& bytes);
    // Exactly n bytes, or fewer when the deadline passes first.
    QByteArray readBytes(int n, int timeoutMs = 5000);
    // Until what was read ends with `end` (or the deadline passes).
    QByteArray readUntil(const QByteArray& end, int timeoutMs = 5000);
    // What one read() returns once something is there; empty on timeout.
    QByteArray readChunk(int timeoutMs = 5000);
    // True when nothing arrives within ms.
    bool quiet(int ms);

    // Sends the signal and waits for the simulator to end; its exit code, -1 if it crashed
    // or did not end.
    int stop(int signal);
    QProcess& process() { return m_proc; }

private:
    QProcess m_proc;
    QString m_path;
    QString m_why;
    int m_fd = -1;
};

// Waits (inotify, no polling loop) until the file holds at least `size` bytes.
bool waitForFileSize(const QString& path, qint64 size, int timeoutMs = 5000);
