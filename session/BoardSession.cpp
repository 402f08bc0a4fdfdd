#include "session/BoardSession.h"

#include "common/Bytes.h"
#include "common/Errors.h"
#include "common/Handler.h"
#include "common/LogLine.h"
#include "links/TelnetLink.h"
#include "platform/SerialDevices.h"
#include "session/ComPort.h"
#include "session/PaneText.h"
#include "session/PortReconnect.h"
#include "session/ReplyRule.h"
#include "session/WordsCapture.h"

#include <QTimer>

namespace {
// The pane's last line is kept only as far as a complaint text reaches back.
constexpr int kLastLineBytes = 256;
}

BoardSession::BoardSession(QObject *parent) : QObject(parent), m_type(&BoardType::fallback())
{
    setObjectName(QStringLiteral("BoardSession"));
    ComPort1 = new TComPort(this);
    ComPortReconnect = new PortReconnect(ComPort1, this);
    IdTelnet1 = new TelnetLink(this);
    IdTelnet1->setObjectName(QStringLiteral("IdTelnet1"));
    m_replyWatch = new ReplyWatch(ComPort1, this);
    m_replyWatch->setInputPending([this] { return ComPort1->hasUnreadInput(); });
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Armed only while the receive queue holds something, so an idle terminal costs nothing.
    // Text that arrives meanwhile is shown in one append, and the pane is not repainted
    // for every few bytes.
    Timer1->setSingleShot(true);
    Timer1->setInterval(kDisplayMs);
    connect(Timer1, &QTimer::timeout, this, &BoardSession::Timer1Timer);

    connect(ComPort1, &TComPort::rxChar, this, &BoardSession::ComPort1RxChar);
    connect(ComPort1, &TComPort::afterOpen, this, &BoardSession::serialOpened);
    connect(ComPort1, &TComPort::afterClose, this, &BoardSession::serialClosed);
    connect(ComPort1, &TComPort::lineError, this, &BoardSession::onLineError);
    connect(ComPort1, &TComPort::bytesReceived, this, [this](const QByteArray &b) { recordSession(SessionLog::Direction::Received, b); });
    connect(ComPort1, &TComPort::bytesSent, this, [this](const QByteArray &b) { recordSession(SessionLog::Direction::Sent, b); });
    connect(ComPortReconnect, &PortReconnect::reconnected, this, [this](const QString &device) {
        noteLine(" COM port reconnected");
        notice(QStringLiteral("--- port %1 reconnected ---").arg(device));
        emit linkReconnected(device);
    });
    connect(ComPortReconnect, &PortReconnect::reopenFailed, this, [this](const QString &device, const QString &why) {
        noteLine(" Warning: " + textToProbeBytes(device) + " is back but could not be opened again - " + textToProbeBytes(why));
    });
    connect(ComPortReconnect, &PortReconnect::waitRefused, this, [this](const QString &device, const QString &why) {
        noteLine(" Warning: cannot wait for " + textToProbeBytes(device) + " to come back - " + textToProbeBytes(why)
                 + " - use Serial Connect when the board is plugged in");
    });

    connect(IdTelnet1, &TelnetLink::connectedToServer, this, &BoardSession::telnetOpened);
    connect(IdTelnet1, &TelnetLink::connectFailed, this, &BoardSession::telnetConnectFailed);
    connect(IdTelnet1, &TelnetLink::dataReceived, this, &BoardSession::IdTelnet1DataAvailable);
    connect(IdTelnet1, &TelnetLink::connectionDropped, this, [this](const QString &why) { // we ended it: say why
        noteLine(" Warning: " + why.toLocal8Bit());
        emit telnetDropped(why);
    });
    connect(IdTelnet1, &TelnetLink::dataReceived, this, [this](const QByteArray &b) { recordSession(SessionLog::Direction::Received, b); });
    connect(IdTelnet1, &TelnetLink::dataSent, this, [this](const QByteArray &b) { recordSession(SessionLog::Direction::Sent, b); });
}

BoardSession::~BoardSession() = default;

void BoardSession::setBoardType(const BoardType &type)
{
    for (const BoardType &row : BoardType::all())
        if (row == type) m_type = &row;
}

void BoardSession::noteLine(const QByteArray &message) { emit logLine(longTimeNow() + message); }

void BoardSession::setGoOnAtFirstLineEnd(bool on) { m_replyWatch->setFirstLineEnd(on); }
bool BoardSession::goOnAtFirstLineEnd() const { return m_replyWatch->firstLineEnd(); }

// ---- open, close ---------------------------------------------------------------------------

bool BoardSession::serialOpen() const { return ComPort1->connected(); }
bool BoardSession::telnetConnected() const { return IdTelnet1->connected(); }

void BoardSession::connectSerial()
{
    ComPortReconnect->cancel(); // connected by hand: whatever this gives, no reopening by itself
    if (!ComPort1->connected()) ComPort1->open();
    emit logLine("COM port Connected at " + longTimeNow());
    ComPort1->writeStr(m_type->connectWake);
}

void BoardSession::disconnectSerial()
{
    ComPortReconnect->cancel();
    if (ComPort1->connected()) ComPort1->close();
    noteLine(" COM port DISconnected");
}

void BoardSession::setReconnectAutomatically(bool on) { ComPortReconnect->setEnabled(on); }

void BoardSession::onLineError()
{
    const QString device = SerialDevices::devicePath(ComPort1->port());
    ComPortReconnect->portLost();
    // A device that will be opened again when it is back is no reason to restart anything.
    if (ComPortReconnect->waiting())
        noteLine(" Warning: COM port " + textToProbeBytes(device) + " lost (" + textToProbeBytes(ComPort1->closeReason())
                 + ") - it is opened again when it is back");
    else
        noteLine(" Warning: Had COMport problem - may hang up program - Restart Shell");
    // The port closes on its error: its device went away.
    notice(QStringLiteral("--- port %1 lost ---").arg(device));
    // A running upload stops: it must not go on by itself to a board that comes back.
    if (SharedFlags::UploadActive) emit uploadCancelRequested();
    emit linkLost(device);
}

// ---- sending -------------------------------------------------------------------------------

void BoardSession::sendBytes(const QByteArray &bytes) { ComPort1->writeStr(bytes); }

void BoardSession::sendLine(const QByteArray &line) { ComPort1->writeStr(line + m_type->lineEnd); }

void BoardSession::sendKey(char key) { ComPort1->writeStr(key == '\r' ? m_type->lineEnd : QByteArray(1, key)); }

void BoardSession::sendMacro(const QByteArray &text)
{
    if (ComPort1->connected()) ComPort1->writeStr(text);
    if (IdTelnet1->connected()) IdTelnet1->writeString(text);
}

// ---- the receive path ----------------------------------------------------------------------

void BoardSession::armTimer()
{
    // While an upload runs the pane is shown in fewer, larger appends: painting the
    // pane is what competes with the upload for the GUI thread.
    if (!m_timerBusy && !Timer1->isActive()) Timer1->start(SharedFlags::UploadActive ? kUploadDisplayMs : kDisplayMs);
}

void BoardSession::ComPort1RxChar(int count)
{
    // Run from the port's signal: nothing it raises may leave into the event loop.
    guarded([&] {
        // The display is behind: the rest stays with the port (and the kernel) until the
        // drain has shown what waits.
        if (m_displayed && RxQueue.Bytes >= kMaxQueuedBytes) {
            // A full queue is shown at the next turn of the event loop, not at the next
            // tick: waiting for the tick while reading pauses made a flood a fifth slower.
            if (!m_timerBusy) Timer1->start(0);
            return;
        }
        QByteArray chunk;
        try {
            chunk = ComPort1->readStr(count);
        } catch (const KorvexError &e) {
            // A failed read loses nothing already queued; say so and keep receiving.
            noteLine(" Warning: COMport read problem - " + e.message().toLatin1());
            return;
        }
        if (chunk.isEmpty()) return;
        emit received(chunk);
        const bool capture = m_wordsCapture && m_wordsCapture->capturing();
        // While Telnet is connected the pane shows what that link brings: a board answers
        // over both, and the serial port's copy goes to the session log only.
        const bool toPane = m_displayed && !IdTelnet1->connected();
        // Text still queued for the display goes first: the chunk joins it (the pane's rule
        // takes back characters for its backspaces there too), or its rub-out would take
        // back a character shown before the queued ones.
        const bool keystrokes = toPane && m_type->backspaceEcho && chunk.contains('\x08') && RxQueue.Chunks.isEmpty() && !m_timerBusy;
        if (keystrokes) {
            trackLastLine(chunk);
            emit paneKeystrokes(chunk);
        } else {
            QMutexLocker lock(&RxQueue.Lock);
            if (toPane) {
                RxQueue.Chunks.append(chunk);
                RxQueue.Bytes += chunk.size();
            }
            if (capture) m_wordsCapture->captured(chunk);
        }
        if (!keystrokes && noteComplaint(chunk)) emit complaintArrived();
        // Whether the board has answered the line an upload waits for.
        m_replyWatch->setQuietMs(ReplyRule::quietMs(ComPort1->bitsPerSecond(), ComPort1->bitsPerCharacter()));
        m_replyWatch->received(chunk, m_type->dialect, capture);
        if (keystrokes || !toPane) return;
        // The SD card's commands wait for the board's prompt: the reply rule finds it
        // wherever the chunks cut it.
        if (m_type->sdCard && m_sdPromptRule.feed(chunk, m_type->dialect) == ReplyRule::Verdict::Answered) {
            m_sdPromptRule.restart();
            emit sdPromptSeen();
        }
        armTimer();
    });
}

bool BoardSession::noteComplaint(const QByteArray &chunk)
{
    // Only the new bytes (and a few before them) are looked at: O(chunk) per chunk.
    const QByteArray probe = m_rxTail + chunk;
    const bool found = PaneText::isCompileComplaint(probe, chunk, m_type->nakMarksErrors)
                    || PaneText::endsLineWithComplaint(m_rxTail, chunk, m_type->complaintTexts);
    if (found) m_complaintQueued = true;
    m_rxTail = probe.right(16);
    return found;
}

void BoardSession::showQueuedNow()
{
    Timer1->stop();
    Timer1Timer();
}

void BoardSession::trackLastLine(const QByteArray &text)
{
    // Lines as the pane breaks them: CR, LF and CR LF each end one (a CR and an LF in two
    // texts are two breaks, as in the pane). Only what follows the last two breaks matters:
    // found from the end, so a chunk of many lines costs no copy per line.
    auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    auto breakBefore = [&](int end) { // the break that ends the line ending at end, or -1
        int i = end - 1;
        while (i >= 0 && !isBreak(text[i])) --i;
        return i;
    };
    const int last = breakBefore(int(text.size()));
    if (last < 0) {
        m_currentLine += text;
    } else {
        // A CR LF is one break: the line before it ends before the CR.
        int lineEnd = last;
        if (text[last] == '\n' && last > 0 && text[last - 1] == '\r') lineEnd = last - 1;
        const int previous = breakBefore(lineEnd);
        if (previous >= 0) {
            const int from = qMax(previous + 1, lineEnd - kLastLineBytes);
            m_previousLine = text.mid(from, lineEnd - from);
        }
        else m_previousLine = m_currentLine + text.left(lineEnd);
        m_currentLine = text.mid(last + 1);
    }
    if (m_currentLine.size() > kLastLineBytes) m_currentLine = m_currentLine.right(kLastLineBytes);
    if (m_previousLine.size() > kLastLineBytes) m_previousLine = m_previousLine.right(kLastLineBytes);
}

QByteArray BoardSession::lastLine() const
{
    // A final empty line after a line break does not count, as in the pane.
    return m_currentLine.isEmpty() ? m_previousLine : m_currentLine;
}

void BoardSession::paneCleared()
{
    m_currentLine.clear();
    m_previousLine.clear();
}

QByteArray BoardSession::filterEscapes(const QByteArray &text)
{
    const EscapeFilter::Result r = PendingEscape.run(text);
    for (int i = 0; i < r.beeps; ++i) emit beepRequested();
    if (r.clearPane) {
        paneCleared();
        emit paneClearRequested();
    }
    emit escapeHeld(r.holding);
    return r.text;
}

void BoardSession::Timer1Timer()
{
    if (RxQueue.Chunks.isEmpty()) return;
    m_timerBusy = true;
    guarded([&] {
        QByteArray text;
        {
            QMutexLocker lock(&RxQueue.Lock);
            text.reserve(RxQueue.Bytes);
            for (const QByteArray &c : RxQueue.Chunks) text += c;
            RxQueue.Chunks.clear();
            RxQueue.Bytes = 0;
            m_complaintQueued = false;
        }
        const QByteArray raw = text;
        if (m_type->escapeFilter) {
            text = filterEscapes(text);
            // An ESC the filter leaves (the board's echo of the Esc key, for one) is no
            // character: drawn, it would be a box. The console still gets it.
            text.replace(QByteArray(1, '\x1b'), QByteArray());
        }
        // FlashForth marks every error with a NAK: a complaint, but no character to show.
        const QByteArray shown = m_type->nakMarksErrors ? PaneText::withoutNak(text) : text;
        const QByteArray lineBefore = m_currentLine;
        trackLastLine(shown);
        emit paneText(shown);
        const bool console = m_console && m_console->running();
        if (console) m_console->mirror(raw);
        if (!console && (PaneText::isCompileComplaint(lastLine(), text, m_type->nakMarksErrors)
                         || PaneText::endsLineWithComplaint(lineBefore, shown, m_type->complaintTexts))) {
            noteLine(" Warning during compile");
            emit compileQuestionOpened();
            const bool yes = m_askComplaint ? m_askComplaint(lastLine()) : false;
            if (yes) ComPort1->setReplyState(ReplyState::EndOfLine);
            else emit uploadCancelRequested();
            emit compileQuestionClosed();
        }
    });
    m_timerBusy = false;
    showNotices();
    if (!RxQueue.Chunks.isEmpty()) armTimer();
    // What the port kept back while the queue was full.
    else if (ComPort1->connected() && ComPort1->hasUnreadInput()) ComPort1RxChar(int(kMaxQueuedBytes));
}

void BoardSession::notice(const QString &line)
{
    m_notices << line;
    // Text received before it waits in the queue for the display timer, which shows the
    // notice after it.
    if (!m_timerBusy && RxQueue.Chunks.isEmpty()) showNotices();
    else armTimer();
}

void BoardSession::showNotices()
{
    if (m_notices.isEmpty()) return;
    const QStringList lines = m_notices;
    m_notices.clear();
    paneCleared(); // the notices' lines are no board text
    emit paneNotices(lines);
}

void BoardSession::IdTelnet1DataAvailable(const QByteArray &data)
{
    // Straight into the pane: no queue, no escape filter, no console, no reply flag.
    QByteArray text = data;
    if (m_telnetEndedWithCr && text.startsWith('\n')) text.remove(0, 1);
    if (!data.isEmpty()) m_telnetEndedWithCr = data.endsWith('\r');
    if (text.isEmpty()) return;
    trackLastLine(text);
    emit paneText(text);
}

void BoardSession::recordSession(SessionLog::Direction direction, const QByteArray &bytes)
{
    const QString error = m_sessionLog.record(direction, bytes);
    if (error.isEmpty()) return;
    // Said once, in the log and on the status bar; the session goes on without the file.
    noteLine(" Warning: " + error.toLocal8Bit());
    emit sessionLogFailed(error);
}
