// Upload benchmark: a 10,000-line Forth file uploaded to a simulated board on a
// pseudo-terminal, once through the program's own upload (the real windows, offscreen:
// "Send all text to processor") and once through a minimal uploader written here (write
// a line, block until the reply's line end, next), with 0 ms and 1 ms compile time per
// line. Prints lines/s for both and their ratio. Beside them the command korvex-upload on
// the same board and file (no window to paint), from its start to its exit.
//
// Then what the reply rule costs: the same program with the board's rule (prompt, NAK or
// a quiet line end) and with "Go on at the first line end", on one-line definitions
// (answered by the prompt), on definitions spread over three lines (two of them answered
// by the quiet time, as FlashForth sends no prompt inside a definition) and on ESP32Forth
// (whose first line end is only the echo). Prints microseconds per line for both.
//
// Last, the window at the boards' own speeds (boards that take every character's time on
// the line) against a minimal uploader that waits by the same reply rule; "upload_bench N
// speeds" runs only that part.
#include "app/Program.h"
#include "BenchRig.h"
#include "source/SourceWindow.h"
#include "terminal/MainWindow.h"
#include "session/ReplyRule.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The same definitions, each over three lines: two inside the open definition.
QList<QByteArray> spreadLines(int n)
{
    QList<QByteArray> lines;
    for (int i = 0; lines.size() < n; ++i)
        lines << ": w" + QByteArray::number(i) << "  " + QByteArray::number(i) + " dup" << "  * drop ;";
    return lines.mid(0, n);
}

// CPU time in microseconds: of the calling thread (the GUI thread), or of the children
// that ended and were waited for.
double cpuUs(int who)
{
    rusage u {};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}
double g_windowCpuUs = 0;  // of the last run through the window
double g_commandCpuUs = 0; // of the last korvex-upload run

struct Run {
    QString flavour = QStringLiteral("arduino");
    int delayMs = 0;
    bool firstLineEnd = false;
    QString baud; // the port setting (a pseudo-terminal ignores it; the quiet time follows it)
    int boardBaud = 0; // the simulated line's speed; 0: as fast as the pty goes
};

// Seconds for the minimal uploader.
double reference(const QList<QByteArray> &lines, int delayMs)
{
    Board board({"--delay-ms", QString::number(delayMs)});
    const int fd = openRaw(board.path);
    drain(fd); // the power-on banner
    QElapsedTimer t;
    t.start();
    char buf[4096];
    for (const QByteArray &l : lines) {
        const QByteArray out = l + '\r';
        if (::write(fd, out.constData(), size_t(out.size())) != out.size()) qFatal("write failed");
        for (bool eol = false; !eol;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) qFatal("read failed");
            eol = memchr(buf, '\r', size_t(n)) != nullptr;
        }
    }
    const double s = t.elapsed() / 1000.0;
    ::close(fd);
    return s;
}

// Seconds for a minimal uploader that waits by the board's reply rule, as the window
// does: write the line, block in poll() and read() until the prompt or NAK (or, inside a
// definition, a line end followed by the quiet time), next.
double referenceByRule(const QList<QByteArray> &lines, const Run &run)
{
    QStringList options{"--delay-ms", QString::number(run.delayMs)};
    if (run.boardBaud > 0) options << "--baud" << QString::number(run.boardBaud);
    Board board(options, run.flavour);
    const int fd = openRaw(board.path);
    drain(fd); // the power-on banner
    const bool esp32 = run.flavour == QLatin1String("esp32");
    const ReplyRule::Dialect dialect = esp32 ? ReplyRule::Dialect::Esp32 : ReplyRule::Dialect::FlashForth;
    const int quietMs = ReplyRule::quietMs(run.baud.toInt(), 10);
    ReplyRule rule;
    QElapsedTimer t;
    t.start();
    char buf[4096];
    for (const QByteArray &l : lines) {
        const QByteArray out = l + (esp32 ? '\n' : '\r');
        rule.restart();
        if (::write(fd, out.constData(), size_t(out.size())) != out.size()) qFatal("write failed");
        while (rule.verdict() != ReplyRule::Verdict::Answered) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, rule.verdict() == ReplyRule::Verdict::Quiet ? quietMs : 10000);
            if (ready == 0 && rule.verdict() == ReplyRule::Verdict::Quiet) {
                rule.quietTimeOver();
                continue;
            }
            if (ready <= 0) qFatal("the board did not answer");
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) qFatal("read failed");
            rule.feed(QByteArray(buf, int(n)), dialect);
        }
    }
    const double s = t.elapsed() / 1000.0;
    ::close(fd);
    return s;
}

// Seconds for the program's own upload, from the button to "Sourcefile parsing completed".
double korvexterm(const QList<QByteArray> &lines, const Run &run)
{
    QStringList options{"--delay-ms", QString::number(run.delayMs)};
    if (run.boardBaud > 0) options << "--baud" << QString::number(run.boardBaud);
    Board board(options, run.flavour);
    connectWindows(board, run.flavour, run.baud);
    Korvex->clearPane();
    SourceFile->cbFirstLineEnd->setChecked(run.firstLineEnd);
    setMemoBytes(SourceFile->Memo1, lines.join("\r\n"));
    const double cpu = cpuUs(RUSAGE_THREAD);
    const double s = secondsUntil(SourceFile->Engine, &UploadEngine::finished, [] { SourceFile->Button1Click(); });
    g_windowCpuUs = cpuUs(RUSAGE_THREAD) - cpu;
    closeWindows();
    return s;
}

// Seconds for korvex-upload, from starting the process until it has exited.
double command(const QList<QByteArray> &lines, int delayMs)
{
    Board board({"--delay-ms", QString::number(delayMs)});
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("bench.fs")));
    if (!file.open(QIODevice::WriteOnly) || file.write(lines.join("\r\n") + "\r\n") < 0) qFatal("cannot write the file");
    file.close();
    settle(500); // the banner
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    const double cpu = cpuUs(RUSAGE_CHILDREN);
    p.start(QStringLiteral(KORVEX_BIN_DIR "/korvex-upload"),
            {"--type", "arduino", "--baud", "38400", "--port", board.path, file.fileName()});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) qFatal("korvex-upload failed: %s", p.readAllStandardError().constData());
    const double s = t.elapsed() / 1000.0;
    g_commandCpuUs = cpuUs(RUSAGE_CHILDREN) - cpu;
    return s;
}
}

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 10000;
    const QList<QByteArray> lines = definitionLines(n);
    // "upload_bench N speeds": only the last part, the boards' own speeds.
    const bool speedsOnly = argc > 2 && strcmp(argv[2], "speeds") == 0;
    if (!speedsOnly) printf("%d lines        korvexterm       korvex-upload    reference        korvexterm/ref  korvex-upload/ref\n", n);
    const QList<int> delays = speedsOnly ? QList<int>{} : QList<int>{0, 1};
    for (int delay : delays) {
        const double r = reference(lines, delay);
        Run run;
        run.delayMs = delay;
        run.baud = QStringLiteral("38400");
        const double k = korvexterm(lines, run);
        const double c = command(lines, delay);
        printf("compile %d ms:  %8.0f lines/s  %8.0f lines/s  %8.0f lines/s   %.3f           %.3f\n", delay, n / k, n / c, n / r,
               r / k, r / c);
        // What the elapsed times hide on a busy machine: the CPU each spends per line.
        printf("  CPU per line:    %8.1f us        %8.1f us\n", g_windowCpuUs / n, g_commandCpuUs / n);
    }

    if (!speedsOnly) printf("\nreply rule (%d lines, paced boards %d)          board's rule   first line end   difference\n", n, qMax(30, n / 20));
    struct Case {
        const char *name;
        QList<QByteArray> lines;
        Run run;
    };
    const int paced = qMax(30, n / 20); // a paced board takes milliseconds a line
    const QList<Case> cases{
        {"FlashForth, one-line definitions", lines, {QStringLiteral("arduino"), 0, false, QStringLiteral("38400")}},
        {"FlashForth, three-line definitions", spreadLines(n), {QStringLiteral("arduino"), 0, false, QStringLiteral("38400")}},
        {"FlashForth, three-line, 1 ms", spreadLines(n), {QStringLiteral("arduino"), 1, false, QStringLiteral("38400")}},
        {"FlashForth, one-line, 38400 baud, 5 ms", definitionLines(paced), {QStringLiteral("arduino"), 5, false, QStringLiteral("38400"), 38400}},
        {"FlashForth, three-line, 38400 baud, 5 ms", spreadLines(paced), {QStringLiteral("arduino"), 5, false, QStringLiteral("38400"), 38400}},
        {"ESP32Forth, one-line definitions", lines, {QStringLiteral("esp32"), 0, false, QStringLiteral("115200")}},
        {"ESP32Forth, 115200 baud, 1 ms", definitionLines(paced), {QStringLiteral("esp32"), 1, false, QStringLiteral("115200"), 115200}},
    };
    for (const Case &c : speedsOnly ? QList<Case>{} : cases) {
        Run sound = c.run, first = c.run;
        first.firstLineEnd = true;
        const double count = c.lines.size();
        const double a = korvexterm(c.lines, sound) * 1e6 / count;
        const double b = korvexterm(c.lines, first) * 1e6 / count;
        printf("%-42s %8.0f us/line  %8.0f us/line  %+8.0f us/line\n", c.name, a, b, a - b);
    }

    // At the boards' own speeds: the window against the minimal uploader that waits by the
    // same rule, on boards that take every character's time on the line.
    printf("\nat the boards' speeds (%d lines)                 korvexterm     reference      korvexterm/ref\n", paced);
    for (const Case &c : cases) {
        if (c.run.boardBaud == 0) continue;
        const double count = c.lines.size();
        const double r = referenceByRule(c.lines, c.run);
        const double k = korvexterm(c.lines, c.run);
        printf("%-42s %8.0f us/line  %8.0f us/line  %.3f\n", c.name, k * 1e6 / count, r * 1e6 / count, r / k);
    }
    return 0;
}
