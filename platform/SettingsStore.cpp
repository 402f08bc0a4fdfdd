#include "platform/SettingsStore.h"

#include "common/Errors.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"

namespace Settings {

bool parseInteger(const QByteArray &text, int *value)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hex = false;
    if (i < n && text[i] == '$') { hex = true; ++i; }
    if (i >= n) return false;
    quint64 acc = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        acc = acc * (hex ? 16 : 10) + quint64(d);
        if (acc > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return false;
    }
    qint64 v;
    if (hex) v = qint64(qint32(quint32(acc)));
    else {
        v = negative ? -qint64(acc) : qint64(acc);
        if (v > 0x7FFFFFFF) return false;
    }
    if (hex && negative) v = qint64(qint32(quint32(-v)));
    *value = int(v);
    return true;
}

int iniInteger(const QByteArray &text, int fallback)
{
    QByteArray t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = '$' + t.mid(2);
    int v;
    return parseInteger(t, &v) ? v : fallback;
}

QString iniFileName() { return Paths::configDir() + QStringLiteral("/Korvexterm.ini"); }
QString userKeysFileName() { return Paths::configDir() + QStringLiteral("/UserKeys.ini"); }
QString comPortFileName() { return Paths::configDir() + QStringLiteral("/ComPort1.ini"); }
QString settingsFile(const QString &bareName) { return Paths::configDir() + QLatin1Char('/') + bareName + QStringLiteral(".ini"); }

IniFile::IniFile(const QString &bareName) : m_file(settingsFile(bareName)) {}

QByteArray IniFile::readString(const QByteArray &section, const QByteArray &key, const QByteArray &fallback) const
{
    return PrivateProfile::readString(m_file, section, key, fallback);
}

int IniFile::readInteger(const QByteArray &section, const QByteArray &key, int fallback) const
{
    bool found = false;
    const QByteArray t = PrivateProfile::readString(m_file, section, key, QByteArray(), &found);
    return found ? iniInteger(t, fallback) : fallback;
}

void IniFile::writeString(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    if (!PrivateProfile::writeString(m_file, section, key, value))
        throw KorvexError(QStringLiteral("Unable to write to %1").arg(m_file));
}

void IniFile::writeInteger(const QByteArray &section, const QByteArray &key, int value)
{
    writeString(section, key, QByteArray::number(value));
}

UserKeys::UserKeys() : m_file(userKeysFileName()) {}

QByteArray UserKeys::readString(const QByteArray &key, const QByteArray &value, const QByteArray &fallback) const
{
    return PrivateProfile::readString(m_file, key, value, fallback);
}

int UserKeys::readInteger(const QByteArray &key, const QByteArray &value, int fallback) const
{
    bool found = false;
    const QByteArray t = PrivateProfile::readString(m_file, key, value, QByteArray(), &found);
    int v;
    return found && parseInteger(t, &v) ? v : fallback;
}

bool UserKeys::readBool(const QByteArray &key, const QByteArray &value, bool fallback) const
{
    return readInteger(key, value, fallback ? 1 : 0) != 0;
}

void UserKeys::writeString(const QByteArray &key, const QByteArray &value, const QByteArray &text)
{
    QString why;
    if (!PrivateProfile::writeString(m_file, key, value, text, &why))
        throw KorvexError(QStringLiteral("Failed to write the setting %1\\%2 to %3: %4")
                              .arg(QString::fromLatin1(key), QString::fromLatin1(value), m_file, why));
}

void UserKeys::writeInteger(const QByteArray &key, const QByteArray &value, int number)
{
    writeString(key, value, QByteArray::number(number));
}

void UserKeys::writeBool(const QByteArray &key, const QByteArray &value, bool flag)
{
    writeString(key, value, flag ? "1" : "0");
}

}
