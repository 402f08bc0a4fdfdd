// How often an idle, connected terminal wakes: the program's windows on the display it is
// given (a real one under X, offscreen otherwise) connected to a simulated board that sends
// nothing, then every thread's context switches and the CPU used over a span (60 s unless
// given). A thread that sleeps until something happens switches only when woken.
// idle_probe [seconds] [noblink]
#include "BenchRig.h"
#include "app/Program.h"
#include "platform/Memory.h"

#include <QApplication>
#include <QMap>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

struct ThreadCounts {
    QByteArray name;
    qint64 switches = 0;
};

QMap<QByteArray, ThreadCounts> threadSwitches()
{
    QMap<QByteArray, ThreadCounts> out;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        ThreadCounts c;
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly)) c.name = comm.readAll().trimmed();
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                c.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        out.insert(tid.toLatin1(), c);
    }
    return out;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    keepLargeBlocksApart();
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        useOwnSettings(home); // offscreen
    else {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        useOwnSettings(home);
        qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("xcb") : platform);
    }
    QApplication app(argc, argv);
    refuseBoxes();
    setvbuf(stdout, nullptr, _IONBF, 0);
    const int seconds = argc > 1 ? atoi(argv[1]) : 60;
    // "noblink": the same without the text cursor's blink, to tell what is left besides it.
    const bool noBlink = argc > 2 && QByteArray(argv[2]) == "noblink";
    if (noBlink) QApplication::setCursorFlashTime(0);

    Board board({});
    connectWindows(board, QStringLiteral("arduino"));
    settle(2000); // the banner, the connect's replies and the first paints are over

    const auto before = threadSwitches();
    const double c0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    settle(seconds * 1000);
    const double s = wall.elapsed() / 1000.0;
    const double used = cpuSeconds() - c0;
    const auto after = threadSwitches();

    qint64 total = 0;
    printf("idle connected terminal on %s, %.1f s%s:\n", QGuiApplication::platformName().toLatin1().constData(), s,
           noBlink ? ", cursor blink off" : "");
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const qint64 n = it->switches - before.value(it.key()).switches;
        total += n;
        if (n > 0) printf("  thread %-6s %-16s %8.2f wake-ups/s\n", it.key().constData(), it->name.constData(), n / s);
    }
    printf("wake-ups: %.2f per second (all threads); CPU %.3f %% of a core\n", total / s, 100.0 * used / s);
    closeWindows();
    return 0;
}
