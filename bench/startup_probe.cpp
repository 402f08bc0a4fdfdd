// Starts as the program does and ends at the main window's first paint. With "--empty" it
// shows an empty Qt main window instead: the reference a start-up is held against.
#include "app/Program.h"

#include <QApplication>
#include <QMainWindow>

namespace {
struct FirstPaint : QObject {
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return false;
    }
};
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstPaint probe;
    const bool empty = argc > 1 && qstrcmp(argv[1], "--empty") == 0;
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
