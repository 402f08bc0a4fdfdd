#pragma once
// A simulated board on a real pseudo-terminal (korvex-boardsim), for tests that open
// the serial port for real and compare what the board received byte for byte.
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtTest>

#include <csignal>

class BoardSim {
public:
    explicit BoardSim(const QString &flavour = QStringLiteral("arduino"), const QStringList &extra = {})
        : m_record(QDir::current().absoluteFilePath(QStringLiteral("board-%1.rec").arg(++counter()))),
          m_recordRead(m_record + QStringLiteral(".read"))
    {
        QFile::remove(m_record);
        QFile::remove(m_recordRead);
        const QString bin = qEnvironmentVariable("KORVEX_BIN") + QStringLiteral("/korvex-boardsim");
        m_proc.setProgram(bin);
        m_proc.setArguments(QStringList{"--flavour", flavour, "--record", m_record, "--record-read", m_recordRead,
                                         "--exit-with-parent"} + extra);
        m_proc.start();
        if (!m_proc.waitForStarted(5000)) qFatal("cannot start %s", qPrintable(bin));
        while (!m_proc.canReadLine() && m_proc.waitForReadyRead(5000)) {}
        m_path = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
        if (m_path.isEmpty()) qFatal("korvex-boardsim printed no path");
    }
    ~BoardSim() { stop(); }

    QString path() const { return m_path; }
    // Everything the board received so far.
    QByteArray received() const
    {
        QFile f(m_record);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What the board read from its receive buffer: shorter than received() when bytes
    // were lost while it was busy.
    QByteArray readByBoard() const
    {
        QFile f(m_recordRead);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Waits (running the event loop) until the board received `bytes` in total.
    bool waitReceived(const QByteArray &bytes, int ms = 5000) const
    {
        return QTest::qWaitFor([&] { return received() == bytes; }, ms);
    }
    // Pulls the cable: the far end of the pseudo-terminal goes away.
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    // SIGUSR1 pulls the cable out, SIGUSR2 plugs it in again (a new pty under --link).
    void signal(int sig) const { ::kill(pid_t(m_proc.processId()), sig); }

private:
    static int &counter()
    {
        static int n = 0;
        return n;
    }
    QProcess m_proc;
    QString m_record;
    QString m_recordRead;
    QString m_path;
};
