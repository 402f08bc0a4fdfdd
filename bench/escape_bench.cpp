// The escape filter on one large batch (what the display timer hands it after the
// receive queue has filled, e.g. while the compile question is open): the time for
// 1 MB against the time for 64 KB of the same text, measured in the same run (CPU
// time of the filtering thread, best of several runs taking turns). The
// filter as its rules are written (one search of the whole text per rule and round)
// is measured beside it at 16 KB and 64 KB.
#include "EscapeOracle.h"
#include "session/EscapeFilter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {
const QByteArray E(1, '\x1b');

QByteArray repeatTo(const QByteArray &unit, int size)
{
    QByteArray t;
    t.reserve(size + unit.size());
    while (t.size() < size) t += unit;
    t.truncate(size);
    return t;
}

// CPU time of this thread, in seconds: on a busy machine the wall clock also counts
// the time other programs had the core.
double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The best of `runs` runs of each, the two taking turns, in seconds.
void bestOf(int runs, const std::function<void()> &a, double *ta, const std::function<void()> &b, double *tb)
{
    *ta = *tb = 1e30;
    for (int i = 0; i < runs; ++i) {
        double t = cpuSeconds();
        a();
        *ta = std::min(*ta, cpuSeconds() - t);
        t = cpuSeconds();
        b();
        *tb = std::min(*tb, cpuSeconds() - t);
    }
}

// ESC [ ESC [ ... 0m 0m: each removal joins the next sequence, all of them nested.
QByteArray nested(int size)
{
    const int k = size / 5;
    QByteArray t;
    for (int i = 0; i < k; ++i) t += E + "[";
    for (int i = 0; i < k; ++i) t += "0m";
    return t + QByteArray(size - t.size(), 'x');
}

// Keeps the compiler from dropping a filter run whose result nobody reads.
volatile qsizetype g_sink;
}

int main(int argc, char **argv)
{
    const int small = 64 * 1024, large = 1024 * 1024;
    const bool withLiteral = !(argc > 1 && QByteArray(argv[1]) == "--no-literal");
    struct Mix {
        const char *name;
        QByteArray unit;
        QByteArray (*build)(int) = nullptr;
        QByteArray text(int size) const { return build ? build(size) : repeatTo(unit, size); }
    };
    const Mix mixes[] = {
        {"ESC[0m X repeated", E + "[0mX"},
        {"colour replies", E + "[31m 3 " + E + "[0m ok<#,ram>" + E + "[32m\r\n" + E + "[10;5H" + E + "[?25l"},
        {"unnamed sequences", E + "[K" + E + "[2K" + E + "[6n" + E + "[?1049hline\r\n"},
        {"text, a colour per line", "1 2 + . 3 " + E + "[1mok" + E + "[0m<#,ram> dup swap over rot\r\n"},
        {"nested sequences", QByteArray(), nested},
    };
    std::printf("%-26s %12s %12s %8s %18s\n", "batch", "64 KB", "1 MB", "ratio", "goal: ratio <= 20");
    bool met = true;
    for (const auto &m : mixes) {
        const QByteArray a = m.text(small), b = m.text(large);
        double ta, tb;
        bestOf(9, [&] { EscapeFilter f; g_sink = f.run(a).text.size(); }, &ta,
               [&] { EscapeFilter f; g_sink = f.run(b).text.size(); }, &tb);
        const double ratio = tb / ta;
        met = met && ratio <= 20;
        std::printf("%-26s %9.2f ms %9.2f ms %8.1f %18s\n", m.name, ta * 1e3, tb * 1e3, ratio, ratio <= 20 ? "met" : "NOT MET");
    }
    if (withLiteral) {
        std::printf("\nthe rules done literally    %12s %12s %8s\n", "16 KB", "64 KB", "ratio");
        for (const auto &m : mixes) {
            const QByteArray a = m.text(small / 4), b = m.text(small);
            double ta, tb;
            bestOf(1, [&] { EscapeOracle f(false); g_sink = f.run(a).text.size(); }, &ta,
                   [&] { EscapeOracle f(false); g_sink = f.run(b).text.size(); }, &tb);
            std::printf("%-26s %9.2f ms %9.2f ms %8.1f\n", m.name, ta * 1e3, tb * 1e3, tb / ta);
        }
    }
    return met ? 0 : 1;
}
