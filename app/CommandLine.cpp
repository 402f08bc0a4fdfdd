#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
// The options that Qt's application object takes out of the command line itself; each
// takes a value unless marked. Accepted here so that "korvexterm -platform xcb" works.
struct QtOption {
    const char *name;
    bool value;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"qmljsdebugger", true},
    {"style", true}, {"stylesheet", true}, {"session", true}, {"display", true}, {"geometry", true},
    {"name", true}, {"title", true}, {"visual", true}, {"reverse", false}, {"widgetcount", false},
    {"nograb", false}, {"dograb", false}, {"sync", false},
};
}

StartOptions parseStartOptions(const QStringList &arguments)
{
    const QString program = arguments.isEmpty() ? QStringLiteral("korvexterm") : QFileInfo(arguments.first()).fileName();
    QCommandLineParser p;
    // Qt's options are single-dash words; the terminal's own have a long and a short form.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.setApplicationDescription(
        QStringLiteral("A terminal for Forth systems on small boards (FlashForth, ESP32Forth)."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    p.addOption(help);
    p.addOption(version);
    for (const QtOption &q : kQtOptions) {
        QCommandLineOption o(QString::fromLatin1(q.name), QString(), q.value ? QStringLiteral("value") : QString());
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        p.addOption(o);
    }
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("connect to this serial port at start (ttyUSB0, /dev/ttyACM0, ...)"),
                                  QStringLiteral("PORT"));
    const QCommandLineOption baud({QStringLiteral("b"), QStringLiteral("baud")},
                                  QStringLiteral("the port's speed in bits per second (default: the stored one)"), QStringLiteral("N"));
    p.addOption(port);
    p.addOption(baud);
    p.addPositionalArgument(QStringLiteral("FILE"),
                            QStringLiteral("a Forth source file to open in the source window; a device (/dev/ttyUSB0) "
                                           "is connected to as with --port"),
                            QStringLiteral("[FILE|PORT]"));

    StartOptions s;
    auto wrong = [&](const QString &message) {
        s.action = StartOptions::Action::PrintAndExit;
        s.exitCode = 2;
        s.toStderr = true;
        s.text = QStringLiteral("%1: %2\nTry '%1 --help' for the options.\n").arg(program, message);
        return s;
    };
    if (!p.parse(arguments)) return wrong(p.errorText());
    if (p.isSet(help)) {
        s.action = StartOptions::Action::PrintAndExit;
        s.text = p.helpText().replace(QStringLiteral("<executable_name>"), program);
        return s;
    }
    if (p.isSet(version)) {
        s.action = StartOptions::Action::PrintAndExit;
        s.text = QStringLiteral("korvexterm " KORVEX_VERSION "\n");
        return s;
    }
    QStringList files;
    if (p.isSet(port)) s.port = p.value(port);
    for (const QString &a : p.positionalArguments()) {
        if (namesADevice(a) && s.port.isEmpty()) s.port = a;
        else if (namesADevice(a)) return wrong(QStringLiteral("one PORT at most"));
        else files << a;
    }
    if (files.size() > 1) return wrong(QStringLiteral("one FILE at most"));
    if (!files.isEmpty()) s.file = files.first();
    if (p.isSet(baud)) {
        bool ok = false;
        s.baud = p.value(baud).toInt(&ok);
        if (!ok || s.baud <= 0) return wrong(QStringLiteral("--baud wants a positive number of bits per second, not \"%1\"").arg(p.value(baud)));
        if (s.port.isEmpty()) return wrong(QStringLiteral("--baud goes with a port: give one with --port"));
    }
    return s;
}

bool namesADevice(const QString &argument)
{
    if (argument.startsWith(QLatin1String("/dev/"))) return true;
    struct stat st {};
    return ::stat(QFile::encodeName(argument).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}
