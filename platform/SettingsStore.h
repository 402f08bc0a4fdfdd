#pragma once
// The three settings stores and their value rules.
//   store 1: Korvexterm.ini   fonts and background colours of the text panes
//   store 2: UserKeys.ini     one section per top-level key (Custom, MCUtype, Window, ...)
//   store 3: ComPort1.ini     the serial port's own settings
// All three live in the per-user config folder. Each access object reads or writes
// the file directly; nothing is cached between accesses.
#include <QByteArray>
#include <QString>

namespace Settings {

// Integer text as the stores read it: leading blanks, an optional sign, "$" for
// hexadecimal, otherwise decimal; the whole rest must be digits. Hexadecimal
// values wrap to 32 bits (so $FF000008 is a negative system colour).
bool parseInteger(const QByteArray &text, int *value);
// Store 1: a text of more than two characters starting with 0x or 0X is hexadecimal.
int iniInteger(const QByteArray &text, int fallback);

QString iniFileName();      // store 1
QString userKeysFileName(); // store 2
QString comPortFileName();  // store 3
// The file of store 1 for a bare settings-file name such as "Korvexterm".
QString settingsFile(const QString &bareName);

// Store 1 access object: one settings file.
class IniFile {
public:
    explicit IniFile(const QString &bareName);
    QByteArray readString(const QByteArray &section, const QByteArray &key, const QByteArray &fallback) const;
    int readInteger(const QByteArray &section, const QByteArray &key, int fallback) const;
    // Throws KorvexError "Unable to write to <file>" when the file cannot be written.
    void writeString(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    void writeInteger(const QByteArray &section, const QByteArray &key, int value);
    QString fileName() const { return m_file; }

private:
    QString m_file;
};

// Store 2 access object: the top-level keys, every value a string.
class UserKeys {
public:
    UserKeys();
    QByteArray readString(const QByteArray &key, const QByteArray &value, const QByteArray &fallback) const;
    int readInteger(const QByteArray &key, const QByteArray &value, int fallback) const;
    bool readBool(const QByteArray &key, const QByteArray &value, bool fallback) const;
    void writeString(const QByteArray &key, const QByteArray &value, const QByteArray &text);
    void writeInteger(const QByteArray &key, const QByteArray &value, int number);
    void writeBool(const QByteArray &key, const QByteArray &value, bool flag);

private:
    QString m_file;
};

}
