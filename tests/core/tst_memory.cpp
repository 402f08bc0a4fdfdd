// Freed memory handed back: what a cleared pane freed leaves the process, measured on its
// own resident size. (What the fixed threshold for large blocks does to a flood is
// measured in bench/receive_bench.)
#include "platform/Memory.h"

#include <QFile>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KORVEX_ASAN 1
#endif

namespace {
double residentMB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : -1;
}

char *touched(size_t bytes)
{
    auto *p = static_cast<char *>(malloc(bytes));
    if (p) memset(p, 1, bytes);
    return p;
}
}

class TestMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
#if defined(KORVEX_ASAN) || !defined(__GLIBC__)
        QSKIP("the address sanitizer's allocator (or a C library other than glibc) keeps memory its own way");
#endif
        keepLargeBlocksApart(); // as the program does first thing
    }

    // Many small blocks (the lines of a pane) freed under one still in use: the heap
    // cannot shrink past it, and only handing the free pages back returns them.
    void freedSmallBlocksGoBackOnRelease()
    {
        std::vector<char *> lines;
        for (int i = 0; i < 40000; ++i) lines.push_back(touched(1000));
        char *pin = touched(1000);
        const double full = residentMB();
        for (char *l : lines) free(l);
        releaseFreedMemory();
        const double released = residentMB();
        free(pin);
        QVERIFY2(full - released > 25, qPrintable(QStringLiteral("%1 MB handed back of about 40").arg(full - released)));
    }
};

QTEST_GUILESS_MAIN(TestMemory)
#include "tst_memory.moc"
