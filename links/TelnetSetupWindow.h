#pragma once
// The Telnet setup window (form object TELNET): the board's address and port and the
// Wi-Fi name and password the board is set up with. They live in "TELNET.INF": the one in
// the folder Korvexterm was started in when there is one, otherwise the one in the data
// folder; loaded once at start and written to the same file each time the window is
// closed. The password is stored protected (platform/DataProtection.h), never in clear.
#include "common/HideOnClose.h"
#include "links/TelnetSettings.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

class TTELNET : public HideOnClose<QWidget>, public TelnetSettings {
    Q_OBJECT
public:
    explicit TTELNET(QWidget *parent = nullptr);

    static constexpr const char *kFileName = "TELNET.INF";
    // What the fields hold when there is no file.
    static constexpr const char *kDefaultAddress = "192.168.1.50";
    static constexpr const char *kDefaultPort = "23";
    static constexpr const char *kDefaultWifiName = "MyWiFi";

    QLabel *Label1, *Label2, *Label3, *Label4;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
    QCheckBox *CheckBox1;

    QString serverAddress() const override;
    QString portText() const override;
    QByteArray wifiName() const override;
    QByteArray wifiPassword() const override;

    // The settings file this window reads and writes (chosen when it is made).
    QString filePath() const;
    // Where TELNET.INF is for a start in the current folder.
    static QString settingsFilePath();

public slots:
    // "TELNET" > "Setup": shown modally, without holding up the event loop.
    void showSetup();
    void FormCreate();
    void FormClose();
    void CheckBox1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closed() override { FormClose(); }

private:
    QString m_filePath;

    // Line 4 as the file had it in protected form: written back unchanged when the
    // password could not be read or protected in this run.
    QByteArray m_storedLine;
    // The stored password could not be read (its key was refused) and the field has not
    // been touched since.
    bool m_passwordUnread = false;
    bool m_placed = false;
};
