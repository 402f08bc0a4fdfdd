// Start-up benchmark: the time from starting the program until its main window is first
// painted, against an empty Qt main window started the same way, runs alternating.
#include "BenchRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {
double runMs(const QString &program, const QStringList &args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) qFatal("%s did not end cleanly", qPrintable(program));
    return double(t.nsecsElapsed()) / 1e6;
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
    std::vector<double> korvex, empty, ratios;
    runMs(probe, {});
    runMs(probe, {QStringLiteral("--empty")}); // warm the file cache for both
    for (int i = 0; i < runs; ++i) {
        const double k = runMs(probe, {});
        const double e = runMs(probe, {QStringLiteral("--empty")});
        korvex.push_back(k);
        empty.push_back(e);
        ratios.push_back(k / e);
    }
    printf("start-up to the first paint, median of %d runs each, alternating:\n", runs);
    printf("  korvexterm windows  %7.1f ms\n  empty Qt window     %7.1f ms\n", median(korvex), median(empty));
    printf("  ratio %.2f (median of the pairs' ratios; goal <= 2)\n", median(ratios));
    return 0;
}
