// Start-up benchmark: the time from starting the program until its main window's first
// frame is painted, against an empty Qt main window started the same way, runs
// alternating. The time to the process's end is shown too: it adds the closing (the close
// handlers save the settings), which is not part of the start.
#include "BenchRig.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
struct Run {
    double toFrameMs = 0;
    double toEndMs = 0;
};

Run runOnce(const QString &program, const QStringList &args)
{
    QProcess p;
    const auto start = std::chrono::steady_clock::now();
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) qFatal("%s did not end cleanly", qPrintable(program));
    const auto end = std::chrono::steady_clock::now();
    bool ok = false;
    const long long frameNs = p.readAllStandardOutput().trimmed().toLongLong(&ok);
    if (!ok) qFatal("%s printed no time of its first frame", qPrintable(program));
    const long long startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    Run r;
    r.toFrameMs = double(frameNs - startNs) / 1e6;
    r.toEndMs = std::chrono::duration<double, std::milli>(end - start).count();
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useOwnSettings(home);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? atoi(argv[1]) : 21;
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/startup_probe");
    std::vector<double> kFrame, eFrame, frameRatios, kEnd, eEnd, endRatios;
    runOnce(probe, {});
    runOnce(probe, {QStringLiteral("--empty")}); // warm the file cache for both
    for (int i = 0; i < runs; ++i) {
        const Run k = runOnce(probe, {});
        const Run e = runOnce(probe, {QStringLiteral("--empty")});
        kFrame.push_back(k.toFrameMs);
        eFrame.push_back(e.toFrameMs);
        frameRatios.push_back(k.toFrameMs / e.toFrameMs);
        kEnd.push_back(k.toEndMs);
        eEnd.push_back(e.toEndMs);
        endRatios.push_back(k.toEndMs / e.toEndMs);
    }
    printf("start-up, median of %d runs each, alternating (ratio: median of the pairs' ratios)\n", runs);
    printf("                       to the first frame   to the process's end\n");
    printf("  korvexterm windows   %10.1f ms        %10.1f ms\n", median(kFrame), median(kEnd));
    printf("  empty Qt window      %10.1f ms        %10.1f ms\n", median(eFrame), median(eEnd));
    printf("  ratio                %10.2f           %10.2f\n", median(frameRatios), median(endRatios));
    printf("goal: the first frame's ratio <= 2\n");
    return 0;
}
