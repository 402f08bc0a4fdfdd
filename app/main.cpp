#include "app/Program.h"
#include "terminal/MainWindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    CreateWindows();
    Korvex->show();
    const int rc = app.exec();
    DestroyWindows();
    return rc;
}
