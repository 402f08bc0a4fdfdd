#include "session/ComPort.h"

#include "common/Bytes.h"
#include "common/Errors.h"
#include "platform/PrivateProfile.h"
#include "platform/SerialDevices.h"
#include "platform/SettingsStore.h"

#include <QFile>

namespace {
QString findName(const QStringList &names, const QString &value)
{
    for (const QString &n : names)
        if (n.compare(value, Qt::CaseInsensitive) == 0) return n;
    return QString();
}

// A name such as ttyUSB0 means /dev/ttyUSB0; a path is taken as typed but opened by
// its canonical spelling, so that lock files agree however it was written.
}

TComPort::TComPort(QObject *parent) : ReplyHolder(parent)
{
    setObjectName(QStringLiteral("ComPort1"));
    setProperty("Tag", 0);
    // The port reads no further ahead than this: a reader that falls behind leaves the rest
    // with the kernel (and flow control), not in memory.
    m_serial.setReadBufferSize(kReadBufferBytes);
    connect(&m_serial, &QSerialPort::readyRead, this, [this] { emit rxChar(int(m_serial.bytesAvailable())); });
    connect(&m_serial, &QSerialPort::errorOccurred, this, &TComPort::onErrorOccurred);
    connect(&m_serial, &QSerialPort::bytesWritten, this, &TComPort::onBytesWritten);
}

TComPort::~TComPort()
{
    m_serial.blockSignals(true);
    if (m_serial.isOpen()) m_serial.close();
}

const QStringList &TComPort::baudRateNames()
{
    // The rates ESP32 boards run at follow the classic list, which stays as it was, so
    // that every stored name keeps its meaning.
    static const QStringList n{"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                               "19200", "38400", "56000", "57600", "115200", "128000", "256000",
                               "230400", "460800", "921600"};
    return n;
}
const QStringList &TComPort::dataBitsNames() { static const QStringList n{"5", "6", "7", "8"}; return n; }
const QStringList &TComPort::stopBitsNames() { static const QStringList n{"1", "1.5", "2"}; return n; }
const QStringList &TComPort::parityNames() { static const QStringList n{"None", "Odd", "Even", "Mark", "Space"}; return n; }
const QStringList &TComPort::flowControlNames() { static const QStringList n{"Hardware", "Software", "None", "Custom"}; return n; }

void TComPort::open()
{
    if (m_serial.isOpen()) return;
    if (m_port.trimmed().isEmpty())
        throw KorvexError(QStringLiteral("Unable to open com port (Error: 2)\n\n"
                                         "No serial port is chosen yet. Choose one under \"Serial-Setup\" "
                                         "(or a Bluetooth port under \"BlueTooth\")."));
    m_serial.setPortName(SerialDevices::systemLocation(m_port));
    applyToDevice();
    m_opening = true;
    m_closeReason.clear();
    m_tryAgainRun = 0;
    const bool ok = m_serial.open(QIODevice::ReadWrite);
    m_opening = false;
    if (!ok) throw KorvexError(openErrorText(m_serial.error()));
    // DTR and RTS stay inactive; a pseudo-terminal refuses the request, which is harmless.
    m_serial.setDataTerminalReady(false);
    m_serial.setRequestToSend(false);
    m_serial.clearError();
    emit afterOpen();
}

QString TComPort::openErrorText(QSerialPort::SerialPortError error) const
{
    // The device file as the user named it (the serial port's own name drops "/dev/").
    const QString location = SerialDevices::devicePath(m_port);
    int code = 5;
    QString help;
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        code = 2;
        help = QStringLiteral("Port %1 does not exist. Is the board plugged in? Choose the port under \"Serial-Setup\".").arg(location);
        break;
    case QSerialPort::PermissionError: {
        code = 13;
        const QString group = SerialDevices::owningGroup(m_port);
        help = QStringLiteral("Permission denied for %1. Either another program holds the port, or your user may not "
                              "use serial ports: add it to the group \"%2\" (sudo usermod -aG %2 $USER), "
                              "then log out and in again.").arg(location, group);
        break;
    }
    case QSerialPort::OpenError:
        code = 16;
        help = QStringLiteral("Port %1 is in use by another program. Close that program and try again.").arg(location);
        break;
    default:
        help = QStringLiteral("Port %1: %2").arg(location, m_serial.errorString());
        break;
    }
    return QStringLiteral("Unable to open com port (Error: %1)\n\n%2\n(%3)").arg(code).arg(help, m_serial.errorString());
}

void TComPort::close()
{
    if (!m_serial.isOpen()) return;
    m_serial.close();
    // Bytes not yet handed to the device are gone with the port; nobody waits for them.
    std::vector<std::function<void(bool)>> watchers;
    watchers.swap(m_writeWatchers);
    emit afterClose();
}

QString TComPort::closeDescription() const
{
    const QString location = SerialDevices::devicePath(m_port);
    if (m_closeReason.isEmpty()) return QStringLiteral("the serial port %1 was closed").arg(location);
    return QStringLiteral("the serial port %1 was lost (%2)").arg(location, m_closeReason);
}

bool TComPort::connected() const { return m_serial.isOpen(); }

void TComPort::writeStr(const QByteArray &bytes)
{
    if (!m_serial.isOpen())
        throw KorvexError(QStringLiteral("The serial port %1 is not open.").arg(m_port));
    // The port takes the bytes into its buffer and hands what the device takes now straight
    // on (flush() does not block); the rest goes as the device takes more. Nothing waits
    // for a full tty buffer.
    if (m_serial.write(bytes) != bytes.size())
        throw KorvexError(QStringLiteral("Writing to the serial port %1 failed: %2").arg(m_port, m_serial.errorString()));
    m_serial.flush();
    // A device that is gone says so here: the error closed the port.
    if (!m_serial.isOpen())
        throw KorvexError(QStringLiteral("Writing to the serial port %1 failed: %2").arg(m_port, m_closeReason));
    emit bytesSent(bytes);
}

void TComPort::watchWrite(std::function<void(bool all)> written)
{
    if (!m_serial.isOpen() || m_serial.bytesToWrite() == 0) {
        written(true);
        return;
    }
    m_writeWatchers.push_back(std::move(written));
}

void TComPort::onBytesWritten()
{
    if (m_writeWatchers.empty()) return;
    const bool all = m_serial.bytesToWrite() == 0;
    std::vector<std::function<void(bool)>> watchers = m_writeWatchers;
    if (all) m_writeWatchers.clear();
    for (const auto &w : watchers) w(all);
}

QByteArray TComPort::readStr(int count)
{
    if (!m_serial.isOpen())
        throw KorvexError(QStringLiteral("Reading from the serial port %1 failed: the port is closed.").arg(m_port));
    const QByteArray data = m_serial.read(count);
    if (!data.isEmpty()) {
        m_tryAgainRun = 0;
        emit bytesReceived(data);
    }
    return data;
}

bool TComPort::hasUnreadInput() const
{
    if (!m_serial.isOpen()) return false;
    return m_serial.bytesAvailable() > 0 || SerialDevices::unreadBytes(m_serial.handle()) > 0;
}

int TComPort::bitsPerSecond() const { return settings().bitsPerSecond(); }

double TComPort::bitsPerCharacter() const { return settings().bitsPerCharacter(); }

void TComPort::onErrorOccurred(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::UnsupportedOperationError: // a pseudo-terminal refuses DTR, RTS, parity
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
        return;
    default:
        break;
    }
    if (m_opening || !m_serial.isOpen()) return;
    // The device itself tells whether it went away: one that has not hung up only said
    // "try again" (a full tty buffer takes the rest once it has room, and a read that found
    // nothing after all reads again). The port stops watching for input after such an
    // error, so it is asked to watch again. Only a long run of them with nothing read in
    // between counts as a loss.
    if (!SerialDevices::hungUp(m_serial.handle()) && ++m_tryAgainRun < kTryAgainLimit) {
        m_serial.clearError();
        char probe;
        m_serial.peek(&probe, 1); // reading, even nothing, turns the input watch on again
        return;
    }
    // The device went away (USB pulled, far end of a pty closed). QSerialPort would
    // repeat this error for ever while the port stays open, so close it first.
    m_closeReason = m_serial.errorString();
    m_serial.clearError();
    close();
    emit lineError();
}

void TComPort::applyToDevice()
{
    const qint32 rate = m_baudRate == QLatin1String("Custom") ? m_customBaudRate : m_baudRate.toInt();
    if (rate > 0) m_serial.setBaudRate(rate);
    m_serial.setDataBits(QSerialPort::DataBits(qBound(5, m_dataBits.toInt(), 8)));
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
                                                   QSerialPort::MarkParity, QSerialPort::SpaceParity};
    m_serial.setParity(parities[qMax(0, parityNames().indexOf(m_parity))]);
    m_serial.setStopBits(m_stopBits == QLatin1String("2")     ? QSerialPort::TwoStop
                         : m_stopBits == QLatin1String("1.5") ? QSerialPort::OneAndHalfStop
                                                              : QSerialPort::OneStop);
    if (m_flowControl == QLatin1String("Hardware")) m_serial.setFlowControl(QSerialPort::HardwareControl);
    else if (m_flowControl == QLatin1String("Software")) m_serial.setFlowControl(QSerialPort::SoftwareControl);
    else if (m_flowControl == QLatin1String("None")) m_serial.setFlowControl(QSerialPort::NoFlowControl);
    // "Custom" keeps the switches as they are.
}

void TComPort::setPort(const QString &name)
{
    if (name == m_port) return;
    m_port = name;
    if (m_serial.isOpen()) {
        close();
        open();
    }
}

void TComPort::setBaudRate(const QString &name)
{
    const QString n = findName(baudRateNames(), name);
    if (n.isEmpty()) return;
    m_baudRate = n;
    if (m_serial.isOpen()) applyToDevice();
}

void TComPort::setCustomBaudRate(int rate)
{
    m_customBaudRate = rate;
    if (m_serial.isOpen()) applyToDevice();
}

void TComPort::setAll(const QString &port, const QString &baud, const QString &dataBits, const QString &stopBits,
                      const QString &parity, const QString &flow)
{
    auto pick = [](const QStringList &names, const QString &v, const QString &keep) {
        const QString n = findName(names, v);
        return n.isEmpty() ? keep : n;
    };
    m_baudRate = pick(baudRateNames(), baud, m_baudRate);
    m_dataBits = pick(dataBitsNames(), dataBits, m_dataBits);
    m_stopBits = pick(stopBitsNames(), stopBits, m_stopBits);
    m_parity = pick(parityNames(), parity, m_parity);
    m_flowControl = pick(flowControlNames(), flow, m_flowControl);
    if (m_serial.isOpen()) applyToDevice();
    setPort(port);
}

QByteArray TComPort::settingsSection(const QString &path)
{
    // The text before the first backslash names the hive; the rest, a backslash and
    // the component's name form the key.
    const int slash = path.indexOf(QLatin1Char('\\'));
    const QString rest = slash >= 0 ? path.mid(slash + 1) : path;
    return (rest + QStringLiteral("\\ComPort1")).toLatin1();
}

SerialSettings TComPort::storedSettings(const QString &path)
{
    const QString file = Settings::comPortFileName();
    const QByteArray section = settingsSection(path);
    auto read = [&](const char *key) { return bytesToText(PrivateProfile::readString(file, section, key, QByteArray())); };
    auto pick = [&](const QStringList &names, const char *key, const char *fallback) {
        const QString n = findName(names, read(key));
        return n.isEmpty() ? QString::fromLatin1(fallback) : n;
    };
    SerialSettings s;
    // The port is a device file's name: kept as the file system spells it.
    s.port = QFile::decodeName(PrivateProfile::readString(file, section, "Port", QByteArray()));
    s.baudRate = pick(baudRateNames(), "BaudRate", "9600");
    s.stopBits = pick(stopBitsNames(), "StopBits", "1");
    s.dataBits = pick(dataBitsNames(), "DataBits", "8");
    s.parity = pick(parityNames(), "Parity", "None");
    s.flowControl = pick(flowControlNames(), "FlowControl", "Custom");
    s.customBaudRate = -1; // none stored
    if (s.baudRate == QLatin1String("Custom")) {
        int rate = 0;
        if (Settings::parseInteger(read("CustomBaudRate").toLatin1(), &rate)) s.customBaudRate = rate;
    }
    return s;
}

void TComPort::loadSettings(const QString &path)
{
    SerialSettings s = storedSettings(path);
    if (s.customBaudRate < 0) s.customBaudRate = m_customBaudRate;
    try {
        setSettings(s);
    } catch (const KorvexError &e) {
        throw KorvexError(QStringLiteral("Failed to load settings\n\n%1").arg(e.message()));
    }
}

SerialSettings TComPort::settings() const
{
    SerialSettings s;
    s.port = m_port;
    s.baudRate = m_baudRate;
    s.customBaudRate = m_customBaudRate;
    s.dataBits = m_dataBits;
    s.stopBits = m_stopBits;
    s.parity = m_parity;
    s.flowControl = m_flowControl;
    return s;
}

void TComPort::setSettings(const SerialSettings &s)
{
    m_customBaudRate = s.customBaudRate;
    setAll(s.port, s.baudRate, s.dataBits, s.stopBits, s.parity, s.flowControl);
}

int SerialSettings::bitsPerSecond() const
{
    return baudRate == QLatin1String("Custom") ? customBaudRate : baudRate.toInt();
}

double SerialSettings::bitsPerCharacter() const
{
    const double stop = stopBits == QLatin1String("2") ? 2.0 : stopBits == QLatin1String("1.5") ? 1.5 : 1.0;
    return 1.0 + qBound(5, dataBits.toInt(), 8) + (parity == QLatin1String("None") ? 0.0 : 1.0) + stop;
}

void TComPort::storeSettings(const QString &path) const
{
    const QString file = Settings::comPortFileName();
    const QByteArray section = settingsSection(path);
    QString why;
    auto writeBytes = [&](const char *key, const QByteArray &value) {
        if (!PrivateProfile::writeString(file, section, key, value, &why))
            throw KorvexError(QStringLiteral("Failed to store settings\n\n%1: %2").arg(file, why));
    };
    // The values other than the port are names of the component's own, all ASCII.
    auto write = [&](const char *key, const QString &value) {
        writeBytes(key, textToBytes(value, QStringLiteral("The serial port settings were not stored.")));
    };
    writeBytes("Port", QFile::encodeName(m_port));
    write("BaudRate", m_baudRate);
    if (m_baudRate == QLatin1String("Custom")) write("CustomBaudRate", QString::number(m_customBaudRate));
    write("StopBits", m_stopBits);
    write("DataBits", m_dataBits);
    write("Parity", m_parity);
    write("FlowControl", m_flowControl);
}
