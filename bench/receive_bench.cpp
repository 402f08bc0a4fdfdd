// Receive benchmark: a simulated board floods text into a connected terminal (the real
// windows, offscreen); prints MB/s for a small and a large flood and the ratio of their
// times (flat cost per byte gives 10), then the CPU an idle connected terminal uses.
#include "app/Program.h"
#include "terminal/ComPort.h"
#include "terminal/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

namespace {
struct Board {
    QProcess proc;
    QString path;
    explicit Board(qint64 floodBytes)
    {
        proc.setProgram(qEnvironmentVariable("KORVEX_BIN", QStringLiteral(KORVEX_BIN_DIR)) + QStringLiteral("/korvex-boardsim"));
        QStringList args{"--flavour", "arduino"};
        if (floodBytes > 0) args << "--flood" << QString::number(floodBytes);
        proc.setArguments(args);
        proc.start();
        proc.waitForStarted();
        while (!proc.canReadLine() && proc.waitForReadyRead(5000)) {}
        path = QString::fromLocal8Bit(proc.readLine()).trimmed();
    }
    ~Board()
    {
        proc.terminate();
        proc.waitForFinished(3000);
    }
};

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Seconds from connect until the flood's end marker is in the pane.
double flood(qint64 bytes)
{
    Board board(bytes);
    CreateWindows();
    Korvex->show();
    Korvex->ComPort1->setPort(board.path);
    QElapsedTimer t;
    t.start();
    Korvex->Connect1Click();
    const bool done = QTest::qWaitFor(
        [] {
            const QTextBlock last = Korvex->Memo1->document()->lastBlock();
            return last.previous().text().startsWith(QLatin1String("FLOOD-END"));
        },
        600000);
    const double s = t.elapsed() / 1000.0;
    if (!done) qFatal("the flood's end never arrived");
    Korvex->ComPort1->close();
    DestroyWindows();
    return s;
}
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: a benchmark never touches the user's.
    QTemporaryDir home;
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(var));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
    QApplication app(argc, argv);
    const qint64 small = 2 * 1000 * 1000, large = 20 * 1000 * 1000;
    const double ts = flood(small);
    const double tl = flood(large);
    printf("receive  2 MB: %8.2f s  %8.2f MB/s\n", ts, small / 1e6 / ts);
    printf("receive 20 MB: %8.2f s  %8.2f MB/s\n", tl, large / 1e6 / tl);
    printf("time ratio 20 MB / 2 MB: %.2f (flat cost per byte: 10; goal <= 11)\n", tl / ts);

    Board idle(0);
    CreateWindows();
    Korvex->show();
    Korvex->ComPort1->setPort(idle.path);
    Korvex->Connect1Click();
    QTest::qWait(500);
    const double c0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(10000);
    const double used = cpuSeconds() - c0;
    printf("idle connected terminal: %.3f s CPU in %.1f s wall = %.3f %% of a core (goal <= 0.2 %%)\n", used,
           wall.elapsed() / 1000.0, 100.0 * used / (wall.elapsed() / 1000.0));
    DestroyWindows();
    return 0;
}
