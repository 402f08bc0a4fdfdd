#pragma once
// The per-user protection of a stored secret (the Wi-Fi password of TELNET.INF): the
// secret is sealed with a key that only this user can read, and written as one line of
// text. Here the key is 32 random bytes in the config folder, mode 0600, made on first
// use; a key file that other users could read or replace is not used.
#include <QByteArray>
#include <QString>

namespace DataProtection {

// Where the key lives.
QString keyFilePath();

// True when a line has the protected form's prefix (it may still fail to open).
bool hasProtectedForm(const QByteArray &line);

// Seals a secret into one line of text. False when the key cannot be used or made;
// *problem then says which file and what to do, and *line is left alone.
bool protect(const QByteArray &secret, QByteArray *line, QString *problem);

enum class Opened {
    AsClearText, // not in the protected form, or it does not open with our key: the line is the secret
    Unsealed,    // opened with our key
    KeyRefused,  // in the protected form, but the key file is not safe to use; *problem says why
};
// Reads a line written by protect() or an older clear-text line.
Opened unprotect(const QByteArray &line, QByteArray *secret, QString *problem);

}
