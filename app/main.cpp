#include "app/CommandLine.h"
#include "app/Program.h"
#include "common/Handler.h"
#include "platform/Memory.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    keepLargeBlocksApart(); // before the first allocations that could raise the threshold
    // Before the application object: it needs a display, --help and --version do not.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const StartOptions options = parseStartOptions(arguments);
    if (options.action == StartOptions::Action::PrintAndExit) {
        fputs(options.text.toLocal8Bit().constData(), options.toStderr ? stderr : stdout);
        return options.exitCode;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KORVEX_VERSION));
    CreateWindows();
    // The loop is left without asking the other windows to close (as quit() would): a tool
    // window's close only hides it and runs its own handler, which may write files or ask,
    // and one that stayed would keep the program running without its main window.
    QObject::connect(Korvex, &TKorvex::programEndRequested, &app, [] { QCoreApplication::exit(0); });
    Korvex->show();
    if (!options.port.isEmpty()) {
        // After the first show, which reads the stored speeds: the command line's win.
        const QString port = options.port;
        const int baud = options.baud;
        QTimer::singleShot(0, Korvex, [port, baud] { Korvex->connectAtStart(port, baud); });
    }
    if (!options.file.isEmpty()) {
        const QString file = QDir::current().absoluteFilePath(options.file);
        // Once the main window is up, so that a box about the file shows over it.
        QTimer::singleShot(0, SourceFile, [file] { guarded([&] { SourceFile->OpenFile(file); }); });
    }
    const int rc = app.exec();
    DestroyWindows();
    return rc;
}
