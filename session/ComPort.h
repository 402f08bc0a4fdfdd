#pragma once
// The serial port of the board session: a QSerialPort with the settings, calls and events
// the rest of the program relies on. It holds ReplyState. It knows no window: the setup
// dialog belongs to the window side and hands the port its choice as a SerialSettings value.
#include "common/SharedFlags.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The port's settings as one value: what the stores keep and the setup dialog shows.
struct SerialSettings {
    QString port = QStringLiteral("COM3");
    QString baudRate = QStringLiteral("115200"); // a name of TComPort::baudRateNames()
    int customBaudRate = 115200;                  // the speed when baudRate is "Custom"
    QString dataBits = QStringLiteral("8");
    QString stopBits = QStringLiteral("1");
    QString parity = QStringLiteral("None");
    QString flowControl = QStringLiteral("None");

    int bitsPerSecond() const;
    double bitsPerCharacter() const; // start, data, parity and stop bits
};

class TComPort : public ReplyHolder {
    Q_OBJECT
public:
    explicit TComPort(QObject *parent = nullptr);

    static constexpr qint64 kReadBufferBytes = 1024 * 1024;
    ~TComPort() override;

    // The names the settings are stored and shown with.
    static const QStringList &baudRateNames(); // "Custom", "110", ... "256000", then 230400, 460800, 921600
    static const QStringList &dataBitsNames(); // "5".."8"
    static const QStringList &stopBitsNames(); // "1", "1.5", "2"
    static const QStringList &parityNames();   // "None", "Odd", "Even", "Mark", "Space"
    static const QStringList &flowControlNames(); // "Hardware", "Software", "None", "Custom"

    // Opens the port with the current settings; throws KorvexError
    // "Unable to open com port (Error: N)" with a hint on what to do.
    void open();
    void close();
    bool connected() const;
    // Hands the bytes to the port and returns at once: the port passes them on to the
    // device at the device's own pace (a full tty buffer only means later). Throws
    // KorvexError when the port is closed.
    void writeStr(const QByteArray &bytes);
    // Tells how the bytes written so far reach the device: written(false) each time the
    // device took some, written(true) once it took all (at once when nothing waits, or
    // when the port is closed). Forgotten when the port closes.
    void watchWrite(std::function<void(bool all)> written);
    // Why the port last closed: empty when it was closed on purpose, the device's error
    // when it went away.
    QString closeReason() const { return m_closeReason; }
    // What the close means to a sender: "the serial port ... was closed" or "... was lost (why)".
    QString closeDescription() const;
    // Up to `count` bytes that are waiting, at once.
    QByteArray readStr(int count);
    // True while received bytes wait to be read (in the port's buffer or the driver's).
    bool hasUnreadInput() const;
    // The line's speed and the bits one character takes on it (start, data, parity, stop).
    int bitsPerSecond() const;
    double bitsPerCharacter() const;
    // Store 3 of the settings; `path` as the program passes it ("\HKEY_LOCAL_MACHINE\Software\Korvex").
    static constexpr const char *kRegistryPath = "\\HKEY_LOCAL_MACHINE\\Software\\Korvex";
    void loadSettings(const QString &path = QString::fromLatin1(kRegistryPath));
    void storeSettings(const QString &path = QString::fromLatin1(kRegistryPath)) const;
    // What store 3 holds, read as loadSettings() reads it, without a port: korvex-upload
    // takes its defaults from here, so both read the same section the same way.
    static SerialSettings storedSettings(const QString &path = QString::fromLatin1(kRegistryPath));

    SerialSettings settings() const;
    // The setup dialog's choice: the six settings at once, and the custom speed.
    void setSettings(const SerialSettings &settings);

    QString port() const { return m_port; }
    void setPort(const QString &name); // an open port is closed and reopened on the new name
    QString baudRate() const { return m_baudRate; }
    void setBaudRate(const QString &name);
    int customBaudRate() const { return m_customBaudRate; }
    void setCustomBaudRate(int rate);
    QString dataBits() const { return m_dataBits; }
    QString stopBits() const { return m_stopBits; }
    QString parity() const { return m_parity; }
    QString flowControl() const { return m_flowControl; }
    // Sets the six dialog settings at once (unknown names are ignored).
    void setAll(const QString &port, const QString &baud, const QString &dataBits,
                const QString &stopBits, const QString &parity, const QString &flow);

    // The registry section store 3 uses for `path` and the component's name "ComPort1".
    static QByteArray settingsSection(const QString &path);
    QSerialPort *device() { return &m_serial; }

signals:
    void afterOpen();
    void afterClose();
    // A problem the port reported while open (the device went away, a failed read).
    void lineError();
    // Bytes arrived; `count` bytes are waiting.
    void rxChar(int count);
    // What passed the port, as it passed: read by readStr, handed over by writeStr.
    void bytesReceived(const QByteArray &bytes);
    void bytesSent(const QByteArray &bytes);

private:
    void applyToDevice();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void onBytesWritten();
    QString openErrorText(QSerialPort::SerialPortError error) const;

    QSerialPort m_serial;
    QString m_port = QStringLiteral("COM3");
    QString m_baudRate = QStringLiteral("115200");
    int m_customBaudRate = 115200;
    QString m_dataBits = QStringLiteral("8");
    QString m_stopBits = QStringLiteral("1");
    QString m_parity = QStringLiteral("None");
    QString m_flowControl = QStringLiteral("None");
    bool m_opening = false;
    QString m_closeReason;
    static constexpr int kTryAgainLimit = 100;
    int m_tryAgainRun = 0; // "try again" errors since the last byte read
    std::vector<std::function<void(bool)>> m_writeWatchers;
};
