// The Wi-Fi password line of TELNET.INF (its fourth line) read from a file of any bytes,
// with the key file in one of the states a user's folder may hold. Input: one byte of
// settings (the key file's state; whether the fourth line is first taken as a password
// to seal; where a sealed line is then damaged), then the file.
// Whatever the line: no exception leaves; a line opens only when it authenticates with
// the user's key (checked here with the key itself), and every line that does opens; a
// line that does not open is the password as it stands; a key file that is not safe is
// refused in words that name it, and reading never makes or changes a key. A sealed
// password is one line of the file and reads back as it was; damaged, it never opens to
// anything else.
#include "FuzzCheck.h"
#include "common/TextRules.h"
#include "platform/DataProtection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sodium.h>
#include <sys/stat.h>

using DataProtection::Opened;

namespace {
// The key of this run's user: fixed, so that seeds in the tree hold lines that open.
const QByteArray kKey = QByteArray::fromHex("6b6f72766578746572d2d046757a7a4b6579466f7254656c6e65742e494e4621");
const QByteArray kPrefix = "KXSB1:";

enum class KeyState { Good, Missing, Readable, Damaged, Link, Folder };

QString g_key;

void removeKey()
{
    QFile::remove(g_key);
    QFile::remove(g_key + QStringLiteral(".real"));
    QDir().rmdir(g_key);
}

void writeKey(const QByteArray &bytes, int mode)
{
    QFile f(g_key);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(bytes) == bytes.size());
    f.close();
    FUZZ_CHECK(::chmod(QFile::encodeName(g_key).constData(), mode_t(mode)) == 0);
}

void makeKey(KeyState state)
{
    removeKey();
    switch (state) {
    case KeyState::Good: writeKey(kKey, 0600); break;
    case KeyState::Missing: break;
    case KeyState::Readable: writeKey(kKey, 0644); break;
    case KeyState::Damaged: writeKey(kKey + 'x', 0600); break;
    case KeyState::Link:
        writeKey(kKey, 0600);
        FUZZ_CHECK(QFile::rename(g_key, g_key + QStringLiteral(".real")) && QFile::link(g_key + QStringLiteral(".real"), g_key));
        break;
    case KeyState::Folder: FUZZ_CHECK(QDir().mkdir(g_key)); break;
    }
}

QByteArray keyBytes()
{
    QFile f(g_key);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the key opens the sealed bytes to: the nonce, then the box.
bool openWithKey(const QByteArray &sealed, QByteArray *clear)
{
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead) return false;
    QByteArray out(sealed.size() - overhead, '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(out.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char *>(kKey.constData()))
        != 0)
        return false;
    *clear = out;
    return true;
}

// The line's seal, decoded by the strict base64 rules: the 64 characters only, in
// groups of four, "=" only as the last group's padding. (Not libsodium's decoder: the
// version in Debian takes every byte from 0x80 up for "/".)
bool strictSeal(const QByteArray &line, QByteArray *sealed)
{
    if (!line.startsWith(kPrefix)) return false;
    const QByteArray b64 = line.mid(kPrefix.size());
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (b64.size() % 4 != 0) return false;
    QByteArray out;
    for (qsizetype g = 0; g < b64.size(); g += 4) {
        const bool last = g + 4 == b64.size();
        const int padding = last ? (b64[g + 3] == '=') + (b64[g + 2] == '=' && b64[g + 3] == '=') : 0;
        unsigned bits = 0;
        for (int i = 0; i < 4; ++i) {
            const qsizetype v = i < 4 - padding ? alphabet.indexOf(b64[g + i]) : 0;
            if (v < 0) return false;
            bits = bits << 6 | unsigned(v);
        }
        out += char(bits >> 16);
        if (padding < 2) out += char(bits >> 8 & 0xff);
        if (padding < 1) out += char(bits & 0xff);
    }
    *sealed = out;
    return true;
}

// Reads a line as the setup window does, and checks what came back.
void checkRead(const QByteArray &line, KeyState state)
{
    const QByteArray keyBefore = keyBytes();
    QByteArray secret = "\x01stale";
    QString problem;
    Opened opened = Opened::AsClearText;
    try {
        opened = DataProtection::unprotect(line, &secret, &problem);
    } catch (...) {
        FUZZ_CHECK(!"an exception left unprotect()");
    }
    switch (opened) {
    case Opened::AsClearText:
        FUZZ_CHECK(secret == line && problem.isEmpty());
        break;
    case Opened::Unsealed: {
        // It authenticates with the key: the line's bytes open to exactly this.
        FUZZ_CHECK(state == KeyState::Good && DataProtection::hasProtectedForm(line));
        const auto decoded = QByteArray::fromBase64Encoding(line.mid(kPrefix.size()), QByteArray::AbortOnBase64DecodingErrors);
        QByteArray clear;
        FUZZ_CHECK(decoded && openWithKey(decoded.decoded, &clear) && clear == secret);
        FUZZ_CHECK(problem.isEmpty());
        break;
    }
    case Opened::KeyRefused:
        FUZZ_CHECK(state != KeyState::Good && state != KeyState::Missing);
        FUZZ_CHECK(secret.isEmpty() && problem.contains(DataProtection::keyFilePath()));
        break;
    default:
        FUZZ_CHECK(!"an answer outside the three");
    }
    // A line that authenticates with a safe key is never taken for clear text.
    QByteArray sealed, clear;
    if (state == KeyState::Good && strictSeal(line, &sealed) && openWithKey(sealed, &clear))
        FUZZ_CHECK(opened == Opened::Unsealed && secret == clear);
    // Reading makes no key and changes none.
    if (state == KeyState::Missing) FUZZ_CHECK(!QFileInfo::exists(g_key) && !QFileInfo(g_key).isSymLink());
    else if (state != KeyState::Folder) FUZZ_CHECK(keyBytes() == keyBefore);
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FUZZ_CHECK(sodium_init() >= 0);
    // The user's config folder: one of the run's own, in memory where the system has that.
    const QString shm = QStringLiteral("/dev/shm");
    static QTemporaryDir home(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/korvex-fuzz-XXXXXX")
                                                          : QDir::tempPath() + QStringLiteral("/korvex-fuzz-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    FUZZ_CHECK(QDir().mkpath(QFileInfo(DataProtection::keyFilePath()).absolutePath()));
    g_key = DataProtection::keyFilePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const int settings = data[0];
    const QByteArray file = fuzzBytes(data + 1, size - 1);
    // Mostly a safe key: that is where lines open.
    static const KeyState kStates[] = {KeyState::Good,     KeyState::Good,     KeyState::Good, KeyState::Missing,
                                       KeyState::Readable, KeyState::Damaged, KeyState::Link, KeyState::Folder};
    const KeyState state = kStates[settings & 7];
    makeKey(state);

    const QList<QByteArray> lines = splitTextLines(file);
    const QByteArray fourth = lines.value(3);
    checkRead(fourth, state);
    if (!(settings & 8) || state != KeyState::Good) return 0;

    // The fourth line taken as a password typed in, sealed and written as the file's
    // fourth line, and read back.
    QByteArray line = "\x01untouched";
    QString problem;
    FUZZ_CHECK(DataProtection::protect(fourth, &line, &problem) && problem.isEmpty());
    FUZZ_CHECK(DataProtection::hasProtectedForm(line) && !line.contains('\r') && !line.contains('\n'));
    FUZZ_CHECK(keyBytes() == kKey);
    const QByteArray written = lines.value(0) + "\r\n" + lines.value(1) + "\r\n" + lines.value(2) + "\r\n" + line + "\r\n";
    const QByteArray readBack = splitTextLines(written).value(3);
    FUZZ_CHECK(readBack == line);
    QByteArray secret;
    FUZZ_CHECK(DataProtection::unprotect(readBack, &secret, &problem) == Opened::Unsealed && secret == fourth);
    checkRead(readBack, state);

    // One character of the seal changed: clear text, or (a change the decoding does not
    // see) the same password, never another one.
    QByteArray damaged = line;
    const qsizetype at = kPrefix.size() + (settings >> 4) * 7 % (line.size() - kPrefix.size());
    damaged[at] = char(damaged[at] ^ (1 << (settings >> 4 & 7)));
    const Opened opened = DataProtection::unprotect(damaged, &secret, &problem);
    FUZZ_CHECK(opened == Opened::AsClearText ? secret == damaged : opened == Opened::Unsealed && secret == fourth);
    checkRead(damaged, state);
    return 0;
}
