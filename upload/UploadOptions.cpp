#include "upload/UploadOptions.h"

#include "common/Bytes.h"
#include "platform/PrivateProfile.h"
#include "terminal/SettingsStore.h"

#include <QCommandLineParser>
#include <QFile>

namespace {

// Where the terminal keeps its serial port's settings (store 3) and the processor type
// (store 2): the same keys its main window reads.
const QByteArray kComPortSection = "Software\\Korvex\\ComPort1";

void readStoredDefaults(UploadOptions *o)
{
    const QString file = Settings::comPortFileName();
    auto read = [&](const char *key) { return PrivateProfile::readString(file, kComPortSection, key, QByteArray()).trimmed(); };
    o->port = QFile::decodeName(PrivateProfile::readString(file, kComPortSection, "Port", QByteArray()));
    const Settings::UserKeys keys;
    const QByteArray baud = read("BaudRate");
    int rate = 0;
    if (baud.compare("Custom", Qt::CaseInsensitive) == 0) {
        // The terminal sets the custom rate from store 2 after loading the port.
        if (Settings::parseInteger(keys.readString("Custom", "Baudrate", "115200"), &rate) && rate > 0) o->baud = rate;
    } else if (Settings::parseInteger(baud, &rate) && rate > 0) {
        o->baud = rate;
    }
    auto named = [&](const char *key, QString *value) {
        const QByteArray v = read(key);
        if (!v.isEmpty()) *value = QString::fromLatin1(v);
    };
    named("DataBits", &o->dataBits);
    named("StopBits", &o->stopBits);
    named("Parity", &o->parity);
    named("FlowControl", &o->flowControl);
    // The processor-type menu's radio items: the last one stored as set wins.
    if (keys.readBool("MCUtype", "Arduino", true)) o->type = QStringLiteral("arduino");
    if (keys.readBool("MCUtype", "Scamp2", false)) o->type = QStringLiteral("scamp2");
    if (keys.readBool("MCUtype", "Scamp2andANSIconsole", false)) o->type = QStringLiteral("scamp2");
    if (keys.readBool("MCUtype", "ESP32forth", false)) o->type = QStringLiteral("esp32");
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
    const QCommandLineOption type({"t", "type"}, QStringLiteral("arduino | scamp2 | esp32 (default: Korvexterm's processor type)"), "TYPE");
    const QCommandLineOption timeout("timeout", QStringLiteral("reply time per line (default 5000)"), "MS");
    const QCommandLineOption noIncludes("no-includes", QStringLiteral("do not follow include directives"));
    const QCommandLineOption skipComments("skip-comments", QStringLiteral("do not send \"\\ \" comment lines"));
    const QCommandLineOption keepGoing({"k", "keep-going"}, QStringLiteral("go on after a complaint (default: stop at the first)"));
    const QCommandLineOption dryRun({"n", "dry-run"}, QStringLiteral("print exactly the bytes that would be sent, no board needed"));
    const QCommandLineOption quiet({"q", "quiet"}, QStringLiteral("no replies on standard output"));
    const QCommandLineOption checkWords("check-words",
        QStringLiteral("before the upload, warn about each word that is not in WORDS (the board's words, separated "
                       "by blanks or line ends) and that no file of the upload defines"), "WORDS");
    const QCommandLineOption strict("strict", QStringLiteral("with --check-words: send nothing and exit 1 when there is such a word"));
    p.addOptions({port, baud, type, timeout, noIncludes, skipComments, keepGoing, dryRun, quiet, checkWords, strict});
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
        if (t != QLatin1String("arduino") && t != QLatin1String("scamp2") && t != QLatin1String("esp32")) {
            *error = QStringLiteral("--type is one of arduino, scamp2, esp32, not \"%1\"").arg(p.value(type));
            return false;
        }
        o->type = t;
    }
    if (p.isSet(timeout) && !positiveNumber(p.value(timeout), &o->timeoutMs)) {
        *error = QStringLiteral("--timeout wants a positive number of milliseconds, not \"%1\"").arg(p.value(timeout));
        return false;
    }
    o->includes = !p.isSet(noIncludes);
    o->skipComments = p.isSet(skipComments);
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
