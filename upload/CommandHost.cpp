#include "upload/CommandHost.h"

#include "common/Errors.h"
#include "platform/SerialDevices.h"
#include "session/ComPort.h"
#include "session/PaneText.h"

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
QByteArray complaintLine(const QByteArray &reply, const BoardType &type)
{
    QByteArray text = reply;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    const QList<QByteArray> lines = text.split('\n');
    QByteArray found;
    for (const QByteArray &l : lines) {
        if (PaneText::isCompileComplaint(l, l, type.nakMarksErrors) || PaneText::endsLineWithComplaint({}, l + '\n', type.complaintTexts))
            found = l;
    }
    if (found.isEmpty())
        for (const QByteArray &l : lines)
            if (!l.trimmed().isEmpty()) found = l;
    return PaneText::withoutNak(found).trimmed();
}

} // namespace

CommandHost::CommandHost(const UploadOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_fileName(QFile::encodeName(options.file)),
      m_engine(this, m_session.ComPort1, &m_cancel), m_progressWanted(isatty(STDERR_FILENO) == 1)
{
    m_session.setDisplayed(false);
    m_session.setBoardType(options.boardType());
    m_session.setReconnectAutomatically(false); // a board that went away ends the command
    m_engine.setReplyTimeoutMs(options.timeoutMs);
    // Connected after the engine. A reply that holds a complaint is reported here before
    // the engine goes on: the engine writes the next line at once only when the host
    // agrees (mayWriteAtReply), and otherwise queues its next step.
    connect(m_session.ComPort1, &ReplyHolder::replyStateChanged, this, &CommandHost::onReplyState);
    connect(&m_session, &BoardSession::received, this, &CommandHost::onReceived);
    connect(&m_session, &BoardSession::complaintArrived, this, &CommandHost::onComplaint);
    connect(&m_session, &BoardSession::linkLost, this, &CommandHost::onLinkLost);
}

CommandHost::~CommandHost() = default;

void CommandHost::setStatus(Status s)
{
    // The first cause stays: a board that went away after a complaint still complained.
    if (m_statusSet) return;
    m_statusSet = true;
    m_status = s;
}

bool CommandHost::openPort()
{
    SerialSettings s;
    s.port = m_options.port;
    s.baudRate = QStringLiteral("Custom"); // any speed the device takes, named or not
    s.customBaudRate = m_options.baud;
    s.dataBits = m_options.dataBits;
    s.stopBits = m_options.stopBits;
    s.parity = m_options.parity;
    s.flowControl = m_options.flowControl;
    try {
        m_session.ComPort1->setSettings(s);
        m_session.ComPort1->open();
    } catch (const KorvexError &) {
        // In the command's own words: what went wrong and what to try here.
        const QSerialPort *serial = m_session.ComPort1->device();
        const QString location = SerialDevices::devicePath(m_options.port);
        QString help;
        switch (serial->error()) {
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
            help = QStringLiteral("port %1: %2").arg(location, serial->errorString());
            break;
        }
        toStderr("korvex-upload: cannot open the serial port: " + local(help) + " (" + local(serial->errorString()) + ")\n");
        return false;
    }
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
        m_session.ComPort1->setReplyState(ReplyState::EndOfLine);
        return true;
    }
    if (!m_session.serialOpen() || m_boardGone) {
        *error = QStringLiteral("the port %1 is closed").arg(m_options.port);
        return false;
    }
    try {
        m_session.sendBytes(bytes);
    } catch (const KorvexError &e) {
        *error = e.message();
        return false;
    }
    return true;
}

void CommandHost::watchWrite(std::function<void(bool all)> written)
{
    // The reply time runs from the last bytes the device took, as in the window.
    if (m_options.dryRun) written(true);
    else m_session.ComPort1->watchWrite(std::move(written));
}

void CommandHost::onReceived(const QByteArray &chunk)
{
    if (!m_options.quiet) {
        clearProgress();
        toStdout(chunk);
    }
    m_replyText += chunk;
}

void CommandHost::onComplaint()
{
    // Before the reply rule sees these bytes: the next line must not go out.
    if (!m_engine.isRunning() || m_complaint) return;
    m_complaint = true;
    setStatus(Complained);
    if (!m_options.keepGoing) stop();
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
    toStderr(where() + "error: " + complaintLine(m_replyText, m_options.boardType()) + '\n');
}

void CommandHost::onLinkLost(const QString &device)
{
    if (m_boardGone) return;
    m_boardGone = true;
    clearProgress();
    toStderr("korvex-upload: the board on " + local(device) + " went away (" + local(m_session.ComPort1->closeReason()) +
             "): is it still plugged in and powered? Nothing more was sent.\n");
    setStatus(CannotOpen);
    stop();
    QTimer::singleShot(0, this, [this] {
        // The line in flight has no reply to wait for.
        if (m_engine.isRunning() && m_session.ComPort1->replyState() == ReplyState::Waiting)
            m_session.ComPort1->setReplyState(ReplyState::EndOfLine);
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
