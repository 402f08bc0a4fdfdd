// Starts as the program does and ends once the main window's first frame is painted. With
// "--empty" it shows an empty Qt main window instead: the reference a start-up is held
// against. It prints the steady clock's reading (ns) at the end of that first frame.
#include "app/Program.h"
#include "platform/Memory.h"

#include <QApplication>
#include <QMainWindow>

#include <chrono>
#include <cstdio>

namespace {
struct FirstPaint : QObject {
    bool seen = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !seen) {
            seen = true;
            // Queued: it runs once the whole frame (the children too) is painted.
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    const auto now = std::chrono::steady_clock::now().time_since_epoch();
                    printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                    fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};
}

int main(int argc, char **argv)
{
    const bool empty = argc > 1 && qstrcmp(argv[1], "--empty") == 0;
    if (!empty) keepLargeBlocksApart(); // as the program's main() does
    QApplication app(argc, argv);
    FirstPaint probe;
    if (empty) {
        QMainWindow w;
        w.resize(1200, 500);
        w.installEventFilter(&probe);
        w.show();
        return app.exec();
    }
    CreateWindows();
    Korvex->installEventFilter(&probe);
    Korvex->show();
    const int rc = app.exec();
    DestroyWindows();
    return rc;
}
