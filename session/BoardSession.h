#pragma once
// The board session: the link to the board, without a widget. It owns the transports (the
// serial port and the Telnet link), the receive path (the queue and its drain, the escape
// filter, the reply rule, the complaint probe, the words capture, the console mirror and the
// session log's tap), and opening, closing, losing and reconnecting the port. It tells what
// happened through its signals and takes what is to be sent through sendBytes(), sendLine(),
// sendKey() and sendMacro(). It opens no box: the one question it has (the compile question)
// goes out through the hook the window side sets.
//
// The program entry creates one and hands it to every window that talks to the board;
// korvex-upload's host uses the same object, without a display.
#include "common/SharedFlags.h"
#include "session/BoardType.h"
#include "session/EscapeFilter.h"
#include "session/ReplyRule.h"
#include "session/SessionLog.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>

class PortReconnect;
class QTimer;
class ReplyWatch;
class TComPort;
class TelnetLink;
class WordsCapture;

// The receive queue: one entry per chunk read, oldest first, guarded by its lock.
struct TRxQueue {
    QMutex Lock;
    QList<QByteArray> Chunks;
    qint64 Bytes = 0; // held in Chunks
};

// The console program's mirror of the board's text, as the window side provides it.
class ConsoleMirror {
public:
    virtual ~ConsoleMirror() = default;
    virtual bool running() const = 0;
    virtual void mirror(const QByteArray &text) = 0;
};

class BoardSession : public QObject {
    Q_OBJECT
public:
    explicit BoardSession(QObject *parent = nullptr);
    ~BoardSession() override;

    // How long received text collects before it is shown; an upload shows its replies in
    // larger steps.
    static constexpr int kDisplayMs = 15;
    static constexpr int kUploadDisplayMs = 100;
    // At most this much received text waits for the display: beyond it the port is not
    // read until the display has caught up, and the kernel holds the rest (flow control
    // then does its work), so a peer that sends faster than the pane shows costs no memory.
    static constexpr qint64 kMaxQueuedBytes = 1024 * 1024;

    // The components, under the names the program has always given them.
    TComPort *ComPort1;
    PortReconnect *ComPortReconnect;
    QTimer *Timer1; // the receive drain: single-shot, armed only while the queue holds something
    TelnetLink *IdTelnet1;
    EscapeFilter PendingEscape; // the held-back escape text
    TRxQueue RxQueue;

    const BoardType &boardType() const { return *m_type; }
    void setBoardType(const BoardType &type);

    // Without a display (korvex-upload) nothing is queued for the pane: received() alone
    // carries the board's text.
    void setDisplayed(bool on) { m_displayed = on; }

    // The window side's handles.
    void setWordsCapture(WordsCapture *capture) { m_wordsCapture = capture; }
    void setConsoleMirror(ConsoleMirror *mirror) { m_console = mirror; }
    // The compile question: asked with the complaint's line, answers Yes (go on) or No.
    using ComplaintQuestion = std::function<bool(const QByteArray &complaintLine)>;
    void setComplaintQuestion(ComplaintQuestion ask) { m_askComplaint = std::move(ask); }

    // "Go on at the first line end".
    void setGoOnAtFirstLineEnd(bool on);
    bool goOnAtFirstLineEnd() const;

    // True while the received text not yet shown may hold a compile complaint.
    bool complaintQueued() const { return m_complaintQueued; }
    // Shows the queued text now (and asks about a complaint in it) instead of at the next tick.
    void showQueuedNow();
    // True while the drain runs (its question may be open).
    bool draining() const { return m_timerBusy; }
    // The pane was cleared: its last line is empty.
    void paneCleared();

    SessionLog &sessionLog() { return m_sessionLog; }

    // ---- open, close ----
    bool serialOpen() const;
    bool telnetConnected() const;
    // "Serial Connect": opens the port when closed and wakes the board's prompt. Throws
    // KorvexError with the reason and what to try.
    void connectSerial();
    // "Serial Disconnect".
    void disconnectSerial();
    void setReconnectAutomatically(bool on);
    // A Telnet connection is about to be made: what came before is no part of its text.
    void telnetStarting() { m_telnetEndedWithCr = false; }

    // ---- sending ----
    // The bytes as they are, to the serial port. Throws KorvexError when it is closed or
    // the write fails.
    void sendBytes(const QByteArray &bytes);
    // A line and the board's line end.
    void sendLine(const QByteArray &line);
    // A key typed for a board that takes keys one by one: Enter is the board's line end.
    void sendKey(char key);
    // A macro: to the serial port when open, and over Telnet when connected.
    void sendMacro(const QByteArray &text);

public slots:
    // The receive path.
    void ComPort1RxChar(int count);
    void Timer1Timer();
    void IdTelnet1DataAvailable(const QByteArray &data);

signals:
    // Text for the end of the pane, line breaks as received.
    void paneText(const QByteArray &text);
    // The board's own line editing (a chunk holding a backspace): shown byte by byte.
    void paneKeystrokes(const QByteArray &text);
    // Lines of the program's own for the pane ("--- port ... lost ---"), after what the board
    // sent before them.
    void paneNotices(const QStringList &lines);
    // The escape filter's effects.
    void paneClearRequested();
    void beepRequested();
    void escapeHeld(bool holding);
    // The compile question is open / answered: an upload must hold still meanwhile.
    void compileQuestionOpened();
    void compileQuestionClosed();
    // "No" at the compile question, or the port lost: the running upload is cancelled.
    void uploadCancelRequested();
    // The board's SD-card prompt has come.
    void sdPromptSeen();
    // A line for the log window, time of day included.
    void logLine(const QByteArray &line);
    // Every chunk the port read, as it came, before anything else sees it.
    void received(const QByteArray &chunk);
    // A chunk just read completed a complaint (before the reply rule saw it).
    void complaintArrived();
    // The serial port: opened, closed, lost with its device, opened again by itself.
    void serialOpened();
    void serialClosed();
    void linkLost(const QString &device);
    void linkReconnected(const QString &device);
    // The session log could not be written: it has stopped.
    void sessionLogFailed(const QString &why);
    // The Telnet link.
    void telnetOpened();
    void telnetConnectFailed(const QString &reason);
    // The session dropped the connection (a server that does not read, a protocol error).
    void telnetDropped(const QString &reason);

private:
    void noteLine(const QByteArray &message); // time followed by a message that begins with a blank
    void notice(const QString &line);
    void showNotices();
    void armTimer();
    bool noteComplaint(const QByteArray &chunk);
    void trackLastLine(const QByteArray &text);
    QByteArray lastLine() const;
    void onLineError();
    void recordSession(SessionLog::Direction direction, const QByteArray &bytes);
    QByteArray filterEscapes(const QByteArray &text);

    const BoardType *m_type;
    bool m_displayed = true;
    WordsCapture *m_wordsCapture = nullptr;
    ConsoleMirror *m_console = nullptr;
    ComplaintQuestion m_askComplaint;
    SessionLog m_sessionLog;
    ReplyWatch *m_replyWatch = nullptr; // raises ReplyState when the board has answered
    ReplyRule m_sdPromptRule;           // the board's prompt, for the SD card's commands
    QByteArray m_rxTail;   // the last bytes received, for complaints cut between two chunks
    // The pane's last line as the board's text made it (their tails): the line being
    // received, and the one before it.
    QByteArray m_currentLine;
    QByteArray m_previousLine;
    QStringList m_notices; // waiting for the received text queued before them
    bool m_complaintQueued = false;
    bool m_timerBusy = false;
    bool m_telnetEndedWithCr = false; // a CR LF that comes in two pieces is one line break
};
