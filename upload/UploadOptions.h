#pragma once
// The command line of korvex-upload and the defaults it takes from Korvexterm's settings
// stores (read only: the command never writes them).
#include "session/BoardType.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct UploadOptions {
    QString file;
    QString port;
    int baud = 9600;
    // The serial settings besides the speed, as the terminal stores them.
    QString dataBits = QStringLiteral("8");
    QString stopBits = QStringLiteral("1");
    QString parity = QStringLiteral("None");
    QString flowControl = QStringLiteral("None");
    QString type = QStringLiteral("arduino"); // a BoardType id
    int timeoutMs = 5000;
    bool includes = true;
    bool skipComments = true; // as the source window's "Skip \ comment lines" starts
    bool keepGoing = false;
    bool dryRun = false;
    bool quiet = false;
    QString checkWords;  // a file of the board's words: warn about the others before the upload
    bool strict = false; // with checkWords: send nothing when there is such a word

    const BoardType &boardType() const
    {
        const BoardType *t = BoardType::byId(type);
        return t ? *t : BoardType::fallback();
    }
};

// Fills `options` from the settings stores, then from the arguments. False on a usage
// error, with the message in `error`; `exitNow` is set (and the text to print put in
// `error`) for --help and --version.
bool parseUploadOptions(const QStringList &arguments, UploadOptions *options, QString *error, bool *exitNow);
