// Receive benchmark: a simulated board floods text into a connected terminal (the real
// windows, offscreen); prints MB/s for a small and a large flood and the ratio of their
// times (flat cost per byte gives 10), then the CPU an idle connected terminal uses.
// Then the pane alone: 1 MB without a line end against 1 MB in 80-byte lines, appended in
// the pieces a display tick delivers (`receive_bench pane [MB]` runs only that).
#include "app/Program.h"
#include "BenchRig.h"
#include "session/ComPort.h"
#include "terminal/MainWindow.h"
#include "platform/SettingsStore.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

namespace {
double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double rssMB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

struct Memory {
    double idle = 0, flooded = 0, cleared = 0;
};

// Seconds from connect until the flood's end marker is in the pane; with `memory`, the
// process's resident size connected and idle, after the flood, and after "Clear screen".
double flood(qint64 bytes, Memory *memory = nullptr)
{
    Board board(bytes > 0 ? QStringList{"--flood", QString::number(bytes)} : QStringList{});
    CreateWindows();
    Korvex->show();
    Session->ComPort1->setPort(board.path);
    if (memory) {
        QTest::qWait(300);
        memory->idle = rssMB();
    }
    QElapsedTimer t;
    t.start();
    Korvex->Connect1Click();
    // A plain event loop, as the program runs it (QTest's waits sleep between rounds).
    QEventLoop loop;
    QTimer poll;
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The marker is followed by the replies to the connect's line ends.
        QTextBlock b = Korvex->Memo1->document()->lastBlock();
        for (int i = 0; i < 4 && b.isValid(); ++i, b = b.previous())
            if (b.text().startsWith(QLatin1String("FLOOD-END"))) {
                done = true;
                loop.quit();
            }
    });
    poll.start(20);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    const double s = t.elapsed() / 1000.0;
    if (!done) qFatal("the flood's end never arrived");
    if (memory) {
        QTest::qWait(300);
        memory->flooded = rssMB();
        Korvex->SureClearscreen1Click();
        QTest::qWait(300);
        memory->cleared = rssMB();
    }
    closeWindows();
    return s;
}
}

// Seconds to show `bytes` of received text in the pane, in lines of `lineLength` bytes
// (CR LF included; 0: no line end at all; -1: NUL bytes, which draw nothing), appended `chunk` bytes a tick with the event
// loop (and so the painting) running between the appends, as the display timer does.
double paneFeed(qint64 bytes, int lineLength, int chunk)
{
    QByteArray text;
    text.reserve(bytes);
    for (qint64 i = 0; text.size() < bytes; ++i) {
        if (lineLength < 0) text += '\0';
        else if (lineLength > 0 && (i % lineLength) >= lineLength - 2) text += (i % lineLength) == lineLength - 2 ? '\r' : '\n';
        else text += char('!' + i % 90);
    }
    CreateWindows();
    Korvex->show();
    settle(200);
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer tick;
    qint64 at = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        Korvex->appendToPane(text.mid(at, chunk));
        at += chunk;
        if (at >= text.size()) loop.quit();
    });
    tick.start(0);
    loop.exec();
    settle(0);
    const double s = t.elapsed() / 1000.0;
    if (lineLength >= 0 && Korvex->paneText().size() < bytes / 2) qFatal("the pane lost the text");
    closeWindows();
    return s;
}

void paneCase(double megabytes = 1.0)
{
    const qint64 mb = qint64(megabytes * 1e6);
    printf("pane, %.2f MB appended              lines of 80 bytes   no line end   NUL bytes   no line end/lines\n", megabytes);
    for (const int chunk : {256, 4096}) {
        const double lines = paneFeed(mb, 80, chunk);
        const double none = paneFeed(mb, 0, chunk);
        const double nul = paneFeed(mb, -1, chunk);
        printf("  %5d bytes a tick (%5lld ticks):   %6.2f s               %6.2f s     %6.2f s    %.2f (flat: 1)\n", chunk,
               mb / chunk, lines, none, nul, none / lines);
    }
}

// The same flood read by the simplest possible reader: raw read() calls until the marker.
double referenceFlood(qint64 bytes)
{
    Board board(bytes > 0 ? QStringList{"--flood", QString::number(bytes)} : QStringList{});
    const int fd = openRaw(board.path);
    QElapsedTimer t;
    t.start();
    if (::write(fd, "\r\r", 2) != 2) qFatal("write failed");
    QByteArray tail;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) qFatal("read failed");
        tail += QByteArray(buf, int(n));
        if (tail.contains("FLOOD-END")) break;
        tail = tail.right(16);
    }
    const double s = t.elapsed() / 1000.0;
    ::close(fd);
    return s;
}

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "pane") {
        paneCase(argc > 2 ? atof(argv[2]) : 1.0);
        DestroyWindows();
        return 0;
    }
    // Sizes in MB may be given for a quick look: receive_bench 0.2 2
    const qint64 small = qint64((argc > 1 ? atof(argv[1]) : 2.0) * 1e6);
    const qint64 large = qint64((argc > 2 ? atof(argv[2]) : 20.0) * 1e6);
    // A third figure sets the pane's scrollback in lines, as a user would in the user keys.
    if (argc > 3) Settings::UserKeys().writeString("Scrollback", "Lines", argv[3]);
    // Memory first, while the process is fresh: later floods leave the heap grown.
    Memory mem;
    flood(large, &mem);
    const double ts = flood(small);
    const double tl = flood(large);
    const double rs = referenceFlood(small), rl = referenceFlood(large);
    printf("                 korvexterm              raw read() reference   korvexterm/reference\n");
    printf("receive %5.1f MB: %6.2f s %8.2f MB/s   %6.2f s %8.2f MB/s   %.2f\n", small / 1e6, ts, small / 1e6 / ts, rs,
           small / 1e6 / rs, rs / ts);
    printf("receive %5.1f MB: %6.2f s %8.2f MB/s   %6.2f s %8.2f MB/s   %.2f\n", large / 1e6, tl, large / 1e6 / tl, rl,
           large / 1e6 / rl, rl / tl);
    printf("time ratio: %.2f (flat cost per byte: %.2f; goal <= 1.1 times that)\n", tl / ts, double(large) / double(small));
    printf("memory: idle %.1f MB, after %.0f MB flood %.1f MB (+%.1f, goal <= +40), after Clear screen %.1f MB (+%.1f, goal <= +10)\n",
           mem.idle, large / 1e6, mem.flooded, mem.flooded - mem.idle, mem.cleared, mem.cleared - mem.idle);

    Board idle({});
    connectWindows(idle, QStringLiteral("arduino"));
    const double c0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop idleLoop;
    QTimer::singleShot(10000, &idleLoop, &QEventLoop::quit);
    idleLoop.exec();
    const double used = cpuSeconds() - c0;
    printf("idle connected terminal: %.3f s CPU in %.1f s wall = %.3f %% of a core (goal <= 0.2 %%)\n", used,
           wall.elapsed() / 1000.0, 100.0 * used / (wall.elapsed() / 1000.0));
    paneCase();
    DestroyWindows();
    return 0;
}
