#pragma once
// The narrow handle through which the main window reads the Telnet setup window's
// fields when it connects or sets a board up; the setup window implements it.
#include <QByteArray>
#include <QString>

class TelnetSettings {
public:
    virtual ~TelnetSettings() = default;
    virtual QString serverAddress() const = 0;
    virtual QString portText() const = 0;
    virtual QByteArray wifiName() const = 0;
    virtual QByteArray wifiPassword() const = 0;
};
