#include "upload/UploadOptions.h"

#include "common/Bytes.h"
#include "platform/PrivateProfile.h"
#include "platform/SettingsStore.h"
#include "session/ComPort.h"

#include <QCommandLineParser>
#include <QFile>

namespace {

// The terminal's own settings, read as its main window reads them: the serial port's
// (store 3) and the processor type and custom speed (store 2).
void readStoredDefaults(UploadOptions *o)
{
    const SerialSettings stored = TComPort::storedSettings();
    const Settings::UserKeys keys;
    o->port = stored.port;
    int rate = 0;
    if (stored.baudRate == QLatin1String("Custom")) {
        // The terminal sets the custom rate from store 2 after loading the port.
        if (Settings::parseInteger(keys.readString("Custom", "Baudrate", "115200"), &rate) && rate > 0) o->baud = rate;
    } else if (Settings::parseInteger(stored.baudRate.toLatin1(), &rate) && rate > 0) {
        o->baud = rate;
    }
    o->dataBits = stored.dataBits;
    o->stopBits = stored.stopBits;
    o->parity = stored.parity;
    o->flowControl = stored.flowControl;
    // The processor-type menu's radio items: the last one stored as set wins.
    const BoardType *type = BoardType::fromStores(keys);
    o->type = QLatin1String(type ? type->id : BoardType::fallback().id);
}

bool positiveNumber(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v <= 0) return false;
    *value = v;
    return true;
}

} // namespace

bool parseUploadOptions(const QStringList &arguments, UploadOptions *o, QString *error, bool *exitNow)
{
    *exitNow = false;
    readStoredDefaults(o);

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Sends a Forth source file to the board line by line, as Korvexterm's source window does:\n"
        "each line waits for the board's answer, include directives are followed.\n"
        "Exit status: 0 all sent, 1 the board complained, 2 usage error, 3 a port or file\n"
        "could not be opened or the board went away, 130 interrupted."));
    const QCommandLineOption port({"p", "port"}, QStringLiteral("serial port (default: Korvexterm's serial settings)"), "PATH");
    const QCommandLineOption baud({"b", "baud"}, QStringLiteral("baud rate (default: Korvexterm's serial settings)"), "N");
    const QCommandLineOption type({"t", "type"},
                                  QStringLiteral("%1 (default: Korvexterm's processor type)").arg(BoardType::ids().join(QStringLiteral(" | "))),
                                  "TYPE");
    const QCommandLineOption timeout("timeout", QStringLiteral("reply time per line (default 5000)"), "MS");
    const QCommandLineOption noIncludes("no-includes", QStringLiteral("do not follow include directives"));
    const QCommandLineOption sendComments("send-comments", QStringLiteral("send \"\\ \" comment lines too (default: skipped, as the source window does)"));
    // The default; still taken so that existing scripts keep working.
    QCommandLineOption skipComments("skip-comments", QStringLiteral("do not send \"\\ \" comment lines (the default)"));
    skipComments.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption keepGoing({"k", "keep-going"}, QStringLiteral("go on after a complaint (default: stop at the first)"));
    const QCommandLineOption dryRun({"n", "dry-run"}, QStringLiteral("print exactly the bytes that would be sent, no board needed"));
    const QCommandLineOption quiet({"q", "quiet"}, QStringLiteral("no replies on standard output"));
    const QCommandLineOption checkWords("check-words",
        QStringLiteral("before the upload, warn about each word that is not in WORDS (the board's words, separated "
                       "by blanks or line ends) and that no file of the upload defines"), "WORDS");
    const QCommandLineOption strict("strict", QStringLiteral("with --check-words: send nothing and exit 1 when there is such a word"));
    p.addOptions({port, baud, type, timeout, noIncludes, sendComments, skipComments, keepGoing, dryRun, quiet, checkWords,
                  strict});
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption version = p.addVersionOption();
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the Forth source file"));

    if (!p.parse(arguments)) {
        *error = p.errorText();
        return false;
    }
    if (p.isSet(help)) {
        *exitNow = true;
        *error = p.helpText();
        return true;
    }
    if (p.isSet(version)) {
        *exitNow = true;
        *error = QStringLiteral("korvex-upload " KORVEX_VERSION "\n");
        return true;
    }
    if (p.isSet(port)) o->port = p.value(port);
    if (p.isSet(baud) && !positiveNumber(p.value(baud), &o->baud)) {
        *error = QStringLiteral("--baud wants a positive number of bits per second, not \"%1\"").arg(p.value(baud));
        return false;
    }
    if (p.isSet(type)) {
        const QString t = p.value(type).toLower();
        if (!BoardType::byId(t)) {
            *error = QStringLiteral("--type is one of %1, not \"%2\"").arg(BoardType::ids().join(QStringLiteral(", ")), p.value(type));
            return false;
        }
        o->type = t;
    }
    if (p.isSet(timeout) && !positiveNumber(p.value(timeout), &o->timeoutMs)) {
        *error = QStringLiteral("--timeout wants a positive number of milliseconds, not \"%1\"").arg(p.value(timeout));
        return false;
    }
    o->includes = !p.isSet(noIncludes);
    if (p.isSet(sendComments) && p.isSet(skipComments)) {
        *error = QStringLiteral("--send-comments and --skip-comments contradict each other: give one");
        return false;
    }
    o->skipComments = !p.isSet(sendComments);
    o->keepGoing = p.isSet(keepGoing);
    o->dryRun = p.isSet(dryRun);
    o->quiet = p.isSet(quiet);
    if (p.isSet(checkWords)) o->checkWords = p.value(checkWords);
    o->strict = p.isSet(strict);
    if (o->strict && o->checkWords.isEmpty()) {
        *error = QStringLiteral("--strict needs --check-words WORDS, the file of the board's words");
        return false;
    }
    const QStringList files = p.positionalArguments();
    if (files.size() != 1) {
        *error = files.isEmpty() ? QStringLiteral("no FILE given: name the Forth source file to send")
                                 : QStringLiteral("one FILE at a time, not %1").arg(files.size());
        return false;
    }
    o->file = files.first();
    if (!o->dryRun && o->port.trimmed().isEmpty()) {
        *error = QStringLiteral("no serial port: give one with --port, or choose one in Korvexterm's Serial-Setup");
        return false;
    }
    return true;
}
