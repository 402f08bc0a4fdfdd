#include "app/Program.h"
#include "common/Handler.h"
#include "platform/Memory.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

int main(int argc, char **argv)
{
    keepLargeBlocksApart(); // before the first allocations that could raise the threshold
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KORVEX_VERSION));
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("A terminal for Forth systems on small boards (FlashForth, ESP32Forth)."));
    options.addHelpOption();
    options.addVersionOption();
    options.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("a Forth source file to open in the source window"),
                                  QStringLiteral("[FILE]"));
    options.process(app); // --help and --version print and exit here
    if (options.positionalArguments().size() > 1) {
        fputs("korvexterm: one FILE at most\n", stderr);
        return 2;
    }
    CreateWindows();
    // The loop is left without asking the other windows to close (as quit() would): a tool
    // window's close only hides it and runs its own handler, which may write files or ask,
    // and one that stayed would keep the program running without its main window.
    QObject::connect(Korvex, &TKorvex::programEndRequested, &app, [] { QCoreApplication::exit(0); });
    Korvex->show();
    if (!options.positionalArguments().isEmpty()) {
        const QString file = QDir::current().absoluteFilePath(options.positionalArguments().first());
        // Once the main window is up, so that a box about the file shows over it.
        QTimer::singleShot(0, SourceFile, [file] { guarded([&] { SourceFile->OpenFile(file); }); });
    }
    const int rc = app.exec();
    DestroyWindows();
    return rc;
}
