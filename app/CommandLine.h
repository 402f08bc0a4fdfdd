#pragma once
// The terminal's command line, read before any window system is touched: --help,
// --version and a wrong call are answered from here, so they work over ssh and in
// scripts where there is no display.
#include <QString>
#include <QStringList>

struct StartOptions {
    enum class Action { Run, PrintAndExit };
    Action action = Action::Run;
    int exitCode = 0;     // for PrintAndExit: 0 for --help and --version, 2 for a wrong call
    QString text;         // for PrintAndExit: what to print
    bool toStderr = false; // the text is an error message
    QString file;         // for Run: the source file to open, empty for none
    QString port;         // for Run: the serial port to connect to at start, empty for none
    int baud = 0;         // with the port: its speed, 0 for the stored one
};

// True when `argument` names a serial device rather than a source file: a path under /dev,
// or a character device (a link to one included).
bool namesADevice(const QString &argument);

// `arguments` as main() got them, the program's name first. Qt's own options
// (-platform, -style, ...) are let through for the application object to take.
StartOptions parseStartOptions(const QStringList &arguments);
