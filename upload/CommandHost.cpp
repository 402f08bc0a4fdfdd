#include "upload/CommandHost.h"

#include "platform/SerialDevices.h"
#include "terminal/PaneText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void toStderr(const QByteArray &text)
{
    fwrite(text.constData(), 1, size_t(text.size()), stderr);
    fflush(stderr);
}

void toStdout(const QByteArray &bytes)
{
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    fflush(stdout);
}

QByteArray local(const QString &text) { return text.toLocal8Bit(); }

// The complaint's own line of a reply: the last line that shows a complaint text or the
// NAK, without the NAK and the line end.
QByteArray complaintLine(const QByteArray &reply, bool nakMarksErrors)
{
    QByteArray text = reply;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    const QList<QByteArray> lines = text.split('\n');
    QByteArray found;
    for (const QByteArray &l : lines) {
        if (PaneText::isCompileComplaint(l, l, nakMarksErrors)) found = l;
    }
    if (found.isEmpty())
        for (const QByteArray &l : lines)
            if (!l.trimmed().isEmpty()) found = l;
    return PaneText::withoutNak(found).trimmed();
}

QSerialPort::DataBits dataBits(const QString &s)
{
    switch (s.toInt()) {
    case 5: return QSerialPort::Data5;
    case 6: return QSerialPort::Data6;
    case 7: return QSerialPort::Data7;
    default: return QSerialPort::Data8;
    }
}

} // namespace

CommandHost::CommandHost(const UploadOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_fileName(QFile::encodeName(options.file)), m_watch(&m_reply),
      m_engine(this, &m_reply, &m_cancel), m_progressWanted(isatty(STDERR_FILENO) == 1)
{
    m_engine.setReplyTimeoutMs(options.timeoutMs);
    m_watch.setInputPending([this] { return m_serial.isOpen() && m_serial.bytesAvailable() > 0; });
    // Connected after the engine. A reply that holds a complaint is reported here before
    // the engine goes on: the engine writes the next line at once only when the host
    // agrees (mayWriteAtReply), and otherwise queues its next step.
    connect(&m_reply, &ReplyHolder::replyStateChanged, this, &CommandHost::onReplyState);
    connect(&m_serial, &QSerialPort::readyRead, this, &CommandHost::onReadyRead);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &CommandHost::onSerialError);
    connect(&m_serial, &QSerialPort::bytesWritten, this, &CommandHost::onBytesWritten);
}

CommandHost::~CommandHost()
{
    m_serial.blockSignals(true);
    if (m_serial.isOpen()) m_serial.close();
}

void CommandHost::setStatus(Status s)
{
    // The first cause stays: a board that went away after a complaint still complained.
    if (m_statusSet) return;
    m_statusSet = true;
    m_status = s;
}

bool CommandHost::openPort()
{
    const QString location = SerialDevices::devicePath(m_options.port);
    m_serial.setPortName(SerialDevices::systemLocation(m_options.port));
    if (!m_serial.open(QIODevice::ReadWrite)) {
        QString help;
        switch (m_serial.error()) {
        case QSerialPort::DeviceNotFoundError:
            help = QStringLiteral("port %1 does not exist: is the board plugged in? Name the port with --port.").arg(location);
            break;
        case QSerialPort::PermissionError: {
            const QString group = SerialDevices::owningGroup(m_options.port);
            help = QStringLiteral("permission denied for %1: either another program holds the port, or your user may not "
                                  "use serial ports: add it to the group \"%2\" (sudo usermod -aG %2 $USER), "
                                  "then log out and in again.").arg(location, group);
            break;
        }
        case QSerialPort::OpenError:
            help = QStringLiteral("port %1 is in use by another program: close that program and try again.").arg(location);
            break;
        default:
            help = QStringLiteral("port %1: %2").arg(location, m_serial.errorString());
            break;
        }
        toStderr("korvex-upload: cannot open the serial port: " + local(help) + " (" + local(m_serial.errorString()) + ")\n");
        return false;
    }
    m_serial.setBaudRate(m_options.baud);
    m_serial.setDataBits(dataBits(m_options.dataBits));
    m_serial.setStopBits(m_options.stopBits == QLatin1String("2")     ? QSerialPort::TwoStop
                         : m_options.stopBits == QLatin1String("1.5") ? QSerialPort::OneAndHalfStop
                                                                      : QSerialPort::OneStop);
    const QString par = m_options.parity.toLower();
    m_serial.setParity(par == QLatin1String("odd")    ? QSerialPort::OddParity
                       : par == QLatin1String("even")  ? QSerialPort::EvenParity
                       : par == QLatin1String("mark")  ? QSerialPort::MarkParity
                       : par == QLatin1String("space") ? QSerialPort::SpaceParity
                                                       : QSerialPort::NoParity);
    const QString flow = m_options.flowControl.toLower();
    m_serial.setFlowControl(flow == QLatin1String("hardware")   ? QSerialPort::HardwareControl
                            : flow == QLatin1String("software") ? QSerialPort::SoftwareControl
                                                                : QSerialPort::NoFlowControl);
    // DTR and RTS stay inactive, as in the terminal; a pseudo-terminal refuses, which is harmless.
    m_serial.setDataTerminalReady(false);
    m_serial.setRequestToSend(false);
    m_serial.clearError();
    const double stop = m_options.stopBits == QLatin1String("2") ? 2.0 : m_options.stopBits == QLatin1String("1.5") ? 1.5 : 1.0;
    const double bits = 1.0 + qBound(5, m_options.dataBits.toInt(), 8) + (par == QLatin1String("none") ? 0.0 : 1.0) + stop;
    m_watch.setQuietMs(ReplyRule::quietMs(m_options.baud, bits));
    return true;
}

bool CommandHost::start(const QList<QByteArray> &lines)
{
    if (!m_options.dryRun && !openPort()) {
        setStatus(CannotOpen);
        return false;
    }
    connect(&m_engine, &UploadEngine::finished, this, [this] {
        clearProgress();
        // Out of the engine's stack before anything is torn down.
        QTimer::singleShot(0, this, [this] { emit done(m_status); });
    });
    if (!m_engine.start(lines)) {
        // Nothing to send: an empty file.
        QTimer::singleShot(0, this, [this] { emit done(m_status); });
    }
    return true;
}

void CommandHost::stop()
{
    setCancelRequest(&m_cancel, CancelRequest::Requested);
}

void CommandHost::interrupt()
{
    setStatus(Interrupted);
    stop();
}

QByteArray CommandHost::where() const { return m_file + ':' + QByteArray::number(m_line) + ": "; }

void CommandHost::lineReached(const QByteArray &file, int line)
{
    m_line = line;
    // Worked out once per file, not per line: each look at the current folder is a
    // system call, and a fast board answers thousands of lines a second.
    if (file == m_reachedFile && !m_file.isNull()) return;
    m_reachedFile = file;
    // Include files are found by absolute path; inside the current folder the name an
    // editor shows is the shorter one.
    const QString name = QFile::decodeName(file);
    const QString relative = QDir::current().relativeFilePath(name);
    m_file = QFileInfo(name).isAbsolute() && !relative.startsWith(QLatin1String("..")) ? QFile::encodeName(relative) : file;
}

bool CommandHost::writeToPort(const QByteArray &bytes, QString *error)
{
    m_replyText.clear();
    m_complaint = false;
    if (m_options.dryRun) {
        toStdout(bytes);
        // Every line is answered at once: the engine goes on through a queued call.
        m_reply.setReplyState(ReplyState::EndOfLine);
        return true;
    }
    if (!m_serial.isOpen() || m_boardGone) {
        *error = QStringLiteral("the port %1 is closed").arg(m_options.port);
        return false;
    }
    // What the device takes now goes at once; the rest waits in the port, whose write
    // notifier hands it on as the device takes more. A full tty buffer is no failure.
    qint64 done = 0;
    if (m_serial.bytesToWrite() == 0) {
        QString why;
        done = SerialDevices::writeNow(m_serial.handle(), bytes.constData(), bytes.size(), &why);
        if (done < 0) {
            *error = why;
            return false;
        }
    }
    if (done < bytes.size() && m_serial.write(bytes.constData() + done, bytes.size() - done) != bytes.size() - done) {
        *error = m_serial.errorString();
        return false;
    }
    return true;
}

void CommandHost::watchWrite(std::function<void(bool all)> written)
{
    // The reply time runs from the last bytes the device took, as in the window.
    if (m_options.dryRun || !m_serial.isOpen() || m_serial.bytesToWrite() == 0) {
        written(true);
        return;
    }
    m_writeWatchers.push_back(std::move(written));
}

void CommandHost::onBytesWritten()
{
    if (m_writeWatchers.empty()) return;
    const bool all = m_serial.bytesToWrite() == 0;
    const std::vector<std::function<void(bool)>> watchers = m_writeWatchers;
    if (all) m_writeWatchers.clear();
    for (const auto &w : watchers) w(all);
}

void CommandHost::onReadyRead()
{
    const QByteArray chunk = m_serial.readAll();
    if (chunk.isEmpty()) return;
    if (!m_options.quiet) {
        clearProgress();
        toStdout(chunk);
    }
    const bool nakMarksErrors = !isEsp32();
    m_replyText += chunk;
    // Only the new bytes and a few before them are looked at, as in the window.
    const QByteArray probe = m_rxTail + chunk;
    if (m_engine.isRunning() && !m_complaint && PaneText::isCompileComplaint(probe, chunk, nakMarksErrors)) {
        m_complaint = true;
        setStatus(Complained);
        // Before the reply rule sees these bytes: the next line must not go out.
        if (!m_options.keepGoing) stop();
    }
    m_rxTail = probe.right(16);
    m_watch.received(chunk, isEsp32() ? ReplyRule::Dialect::Esp32 : ReplyRule::Dialect::FlashForth, false);
}

void CommandHost::onReplyState(ReplyState state)
{
    if (state == ReplyState::Waiting) return;
    if (m_complaint) {
        reportComplaint();
        m_complaint = false;
    }
    if (state == ReplyState::TimedOut && !m_boardGone) {
        clearProgress();
        toStderr(where() + "warning: no reply within " + QByteArray::number(m_options.timeoutMs) + " ms\n");
    }
}

void CommandHost::reportComplaint()
{
    clearProgress();
    toStderr(where() + "error: " + complaintLine(m_replyText, !isEsp32()) + '\n');
}

void CommandHost::onSerialError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || m_boardGone) return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError && error != QSerialPort::WriteError) return;
    // "Try again" is a full buffer or an empty read, not a board that went away.
    if (SerialDevices::isTryAgain(m_serial.errorString())) {
        m_serial.clearError();
        char probe;
        m_serial.peek(&probe, 1); // turns the input watch on again
        return;
    }
    m_boardGone = true;
    clearProgress();
    toStderr("korvex-upload: the board on " + local(SerialDevices::devicePath(m_options.port)) + " went away (" +
             local(m_serial.errorString()) + "): is it still plugged in and powered? Nothing more was sent.\n");
    setStatus(CannotOpen);
    stop();
    QTimer::singleShot(0, this, [this] {
        m_serial.close();
        // The line in flight has no reply to wait for.
        if (m_engine.isRunning() && m_reply.replyState() == ReplyState::Waiting) m_reply.setReplyState(ReplyState::EndOfLine);
    });
}

void CommandHost::warn(const QByteArray &text, std::function<void()> done)
{
    clearProgress();
    toStderr(where() + "warning: " + text + '\n');
    // An include that cannot be read is a file that could not be opened; the upload
    // goes on past it, as in the window.
    if (text.startsWith("Include File not found")) setStatus(CannotOpen);
    done();
}

void CommandHost::askGoOnAfterSilence(int lines, std::function<void(bool goOn)> answer)
{
    clearProgress();
    if (m_options.keepGoing) {
        answer(true);
        return;
    }
    toStderr("korvex-upload: the board has not answered the last " + QByteArray::number(lines) +
             " lines: stopped (--keep-going goes on). Is the port, the speed or the processor type right?\n");
    setStatus(Complained);
    answer(false);
}

void CommandHost::uploadEnded(bool cancelled)
{
    if (cancelled && !m_statusSet) setStatus(CannotOpen); // a failing write
}

// The engine's figures, at most ten times a second, as one line updated in place.
void CommandHost::uploadFiguresChanged(const UploadProgress &figures)
{
    if (!m_progressWanted || !figures.running()) return;
    const qint64 leftMs = figures.msLeft();
    const QByteArray eta = leftMs >= 0 ? QByteArray::number((leftMs + 500) / 1000) + " s left" : QByteArray("-");
    const QByteArray text = "\r" + QByteArray::number(figures.done()) + '/' + QByteArray::number(figures.total()) + " lines, level " +
                            QByteArray::number(m_level) + ' ' + (m_file.isEmpty() ? m_fileName : m_file) + ", " +
                            UploadProgress::rateText(figures.linesPerSecond()) + " lines/s, " + eta + "\x1b[K";
    toStderr(text);
    m_progressShown = true;
}

void CommandHost::clearProgress()
{
    if (!m_progressShown) return;
    toStderr("\r\x1b[K");
    m_progressShown = false;
}
