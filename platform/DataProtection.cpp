#include "platform/DataProtection.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DataProtection {

namespace {
const QByteArray kPrefix = QByteArrayLiteral("KXSB1:");
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;

struct Key {
    unsigned char bytes[kKeySize];
    Key() { std::memset(bytes, 0, sizeof bytes); }
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

enum class KeyResult { Ready, Missing, Refused };

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }
QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool readAll(int fd, unsigned char *out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Checks an open key file: ours, a plain file, no access for anyone else, the right size.
bool keyFileSafe(int fd, const QString &path, QString *problem)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *problem = QStringLiteral("Cannot examine the key file %1: %2.").arg(shown(path), systemError(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *problem = QStringLiteral("The key file %1 is not a plain file. Remove it; a new key is made at the next save "
                                  "(passwords stored with the old key must then be typed again).").arg(shown(path));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *problem = QStringLiteral("The key file %1 belongs to another user. Remove it; a new key is made at the next save "
                                  "(passwords stored with the old key must then be typed again).").arg(shown(path));
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        *problem = QStringLiteral("The key file %1 can be read or changed by other users (mode %2). "
                                  "Make it private with: chmod 600 %1")
                       .arg(shown(path), QString::number(st.st_mode & 0777, 8).rightJustified(4, QLatin1Char('0')));
        return false;
    }
    if (st.st_size != off_t(kKeySize)) {
        *problem = QStringLiteral("The key file %1 is damaged (%2 bytes instead of %3). Remove it; a new key is made "
                                  "at the next save (passwords stored with the old key must then be typed again).")
                       .arg(shown(path)).arg(qint64(st.st_size)).arg(kKeySize);
        return false;
    }
    return true;
}

KeyResult loadKey(Key *key, bool create, QString *problem)
{
    const QString path = keyFilePath();
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NOFOLLOW: a link planted in place of the key must not lead us elsewhere.
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const bool ok = keyFileSafe(fd, path, problem) && readAll(fd, key->bytes, kKeySize);
            if (!ok && problem->isEmpty())
                *problem = QStringLiteral("Cannot read the key file %1: %2.").arg(shown(path), systemError(errno));
            ::close(fd);
            return ok ? KeyResult::Ready : KeyResult::Refused;
        }
        if (errno == ELOOP) {
            *problem = QStringLiteral("The key file %1 is a symbolic link. Remove it; a new key is made at the next save "
                                      "(passwords stored with the old key must then be typed again).").arg(shown(path));
            return KeyResult::Refused;
        }
        if (errno != ENOENT) {
            *problem = QStringLiteral("Cannot open the key file %1: %2.").arg(shown(path), systemError(errno));
            return KeyResult::Refused;
        }
        if (!create) return KeyResult::Missing;
        Paths::ensureDir(Paths::configDir());
        const int out = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            if (errno == EEXIST) continue; // made meanwhile by another run: use that one
            *problem = QStringLiteral("Cannot create the key file %1: %2.").arg(shown(path), systemError(errno));
            return KeyResult::Refused;
        }
        randombytes_buf(key->bytes, kKeySize);
        const bool written = writeAll(out, key->bytes, kKeySize) && ::fsync(out) == 0;
        const int error = errno;
        ::close(out);
        if (!written) {
            ::unlink(name.constData());
            *problem = QStringLiteral("Cannot write the key file %1: %2.").arg(shown(path), systemError(error));
            return KeyResult::Refused;
        }
        return KeyResult::Ready;
    }
    *problem = QStringLiteral("Cannot open the key file %1.").arg(shown(path));
    return KeyResult::Refused;
}

bool sodiumReady(QString *problem)
{
    if (sodium_init() >= 0) return true;
    *problem = QStringLiteral("The encryption library could not be started.");
    return false;
}
}

QString keyFilePath() { return Paths::configDir() + QStringLiteral("/TelnetPassword.key"); }

bool hasProtectedForm(const QByteArray &line) { return line.startsWith(kPrefix); }

bool protect(const QByteArray &secret, QByteArray *line, QString *problem)
{
    QString why;
    if (!sodiumReady(&why)) {
        *problem = why;
        return false;
    }
    Key key;
    if (loadKey(&key, true, &why) != KeyResult::Ready) {
        *problem = why;
        return false;
    }
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + secret.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(secret.constData()),
                          size_t(secret.size()), nonce, key.bytes);
    *line = kPrefix + sealed.toBase64();
    return true;
}

Opened unprotect(const QByteArray &line, QByteArray *secret, QString *problem)
{
    *secret = line;
    if (!hasProtectedForm(line)) return Opened::AsClearText;
    const auto decoded = QByteArray::fromBase64Encoding(line.mid(kPrefix.size()), QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    if (!decoded || decoded.decoded.size() < overhead) return Opened::AsClearText;
    QString why;
    if (!sodiumReady(&why)) return Opened::AsClearText;
    Key key;
    switch (loadKey(&key, false, &why)) {
    case KeyResult::Missing:
        return Opened::AsClearText;
    case KeyResult::Refused:
        *problem = why;
        secret->clear();
        return Opened::KeyRefused;
    case KeyResult::Ready:
        break;
    }
    const QByteArray &sealed = decoded.decoded;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray clear(sealed.size() - overhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(clear.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce, key.bytes) != 0)
        return Opened::AsClearText;
    *secret = clear;
    return Opened::Unsealed;
}

}
