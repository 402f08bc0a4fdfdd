#pragma once
// The main window (form object Korvex): the terminal pane, the menus, the status bar and
// the serial port. It knows no later window: it tells them what happened through its
// signals, which the program entry connects.
#include "terminal/CommandHistory.h"
#include "terminal/EscapeFilter.h"
#include "terminal/SessionLog.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QStringList>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class ReplyWatch;
class PortReconnect;
class TComLed;
class TComPort;
class TelnetLink;
class TelnetSettings;
class UnsavedEdits;
class WordsCapture;

// The receive queue: one entry per chunk read, oldest first, guarded by its lock.
// Created before the first window and freed when the process ends.
struct TRxQueue {
    QMutex Lock;
    QList<QByteArray> Chunks;
};
extern TRxQueue *RxQueue;
void CreateRxQueue();
void FreeRxQueue();

class TKorvex : public QMainWindow {
    Q_OBJECT
public:
    explicit TKorvex(QWidget *parent = nullptr);
    ~TKorvex() override;

    static constexpr const char *ComPortRegistryPath = "\\HKEY_LOCAL_MACHINE\\Software\\Korvex";
    static constexpr int PanelCount = 8;
    // How long received text collects before it is shown, and how often the pane is
    // painted at most; an upload shows its replies in larger steps.
    static constexpr int kDisplayMs = 15;
    static constexpr int kFrameMs = 16;
    static constexpr int kUploadFrameMs = 100;
    // The pane's scrollback ("Scrollback"/"Lines" in the user keys); a stored value below
    // the minimum is taken as unset.
    static constexpr int kDefaultScrollbackLines = 100000;
    static constexpr int kMinScrollbackLines = 100;
    static constexpr int kScrollbackSlack = 2000;

    // Controls.
    QFrame *Panel1;
    QLabel *Panel1Caption;
    QPushButton *Button1;
    TComLed *ComLed1;
    QFrame *Shape1;
    QPlainTextEdit *Memo1;
    QFrame *Panel2;
    QLabel *Label2;
    QLineEdit *Edit1;
    QLabel *StatusPanel[PanelCount];
    // Non-visual components.
    TComPort *ComPort1;
    // "Reconnect automatically": opens ComPort1 again when its lost device comes back.
    PortReconnect *ComPortReconnect;
    QTimer *Timer1;
    // The Telnet client: while it is connected the command line talks over it.
    TelnetLink *IdTelnet1;
    // The command history (the hidden list box of the command line) and its cursor.
    CommandHistory ListBox1;
    // The held-back escape text; emptied each time the window is shown.
    EscapeFilter PendingEscape;

    // Menu items, named after their captions.
    // The session log: "Log session to file...", its time stamps, its end.
    QAction *LogSession1, *LogSessionStamps1, *StopSessionLog1;
    QLabel *SessionLogPanel; // shown while the session log is active
    // "Reconnect automatically" (checkable, in the user keys).
    QAction *ReconnectAutomatically1;
    QAction *File1, *Exit1, *SourceFileWindow1, *TerminalSetUp1, *FontSelction1, *BackgroundColor1,
        *SerialSetup1, *BlueTooth1, *Connect1, *Disconnect1, *ClearScreen1, *SureClearscreen1, *No1, *Log1,
        *ProcessorType1, *Arduino1, *SCAMPPIC241, *SCAMPPIC24usingANSIConsole1, *ESP32, *W10ANSIconsole1,
        *Fkeys1, *Words1, *WEBlinks1, *TELNET1, *Setup1, *ConnectviaaSocketdirectly1, *Disconnect2, *Connect2,
        *Help1, *About1;
    QActionGroup *ProcessorTypeGroup;

    void setPanelText(int panel, const QString &text);
    QString panelText(int panel) const;

    // The pane as the board's text: bytes, line breaks as CR LF.
    QByteArray paneText() const;
    // Appends received text at the end of the pane, line breaks normalised, caret at the end.
    void appendToPane(const QByteArray &text);
    // Clears the pane of everything received so far, the text still queued included.
    void clearPane();
    // Repaints the pane soon, at most once a frame (an upload asks after every line).
    void repaintPane();
    // The pane's last line as the control counts lines (wrapped pieces count; a final empty line does not).
    QByteArray lastPaneLine() const;

    // True while the received text not yet shown may hold a compile complaint.
    bool complaintQueued() const { return m_complaintQueued; }
    // Shows the queued text now (and asks about a complaint in it) instead of at the next tick.
    void showQueuedNow();

    bool isEsp32() const;
    bool isScamp2() const;       // "SCAMP2 FORTH" only
    bool isScamp2Mode() const;   // either SCAMP2 type
    // The command line's history file in the data folder, loaded at start.
    static QString historyFileName();

    // "Go on at the first line end": a reply ends at its first line end instead of the
    // board's prompt (the source window's check box).
    void setGoOnAtFirstLineEnd(bool on);
    bool goOnAtFirstLineEnd() const;

    // The words window's handle: asked on every received chunk whether it captures.
    void setWordsCapture(WordsCapture *capture);
    // The Telnet setup window's fields, read at each connect and board set-up.
    void setTelnetSettings(TelnetSettings *settings);
    // The source window's handle: asked before "Exit" and before the program closes.
    void setUnsavedEdits(UnsavedEdits *edits);
    // BluetoothPortIndex, the window's Tag: the picker's entry in use.
    int bluetoothPortIndex() const;
    void setBluetoothPortIndex(int index);

public slots:
    // Start-up and shutdown.
    void FormCreate();
    void FormShow();
    void FormActivate(); // the window came to the front: the pane takes the keyboard
    void Exit1Click();
    void About1Click();
    void FontSelction1Click();
    void BackgroundColor1Click();
    // Serial link.
    void Connect1Click();
    void Disconnect1Click();
    void SerialSetup1Click();
    void BlueTooth1Click();
    void ComPort1AfterOpen();
    void ComPort1AfterClose();
    void ComPort1Error();
    void ReconnectAutomatically1Click(bool on);
    // Receive path.
    void ComPort1RxChar(int count);
    // The session log.
    void LogSession1Click();
    void StopSessionLog1Click();
    void Timer1Timer();
    QByteArray NoESCstr(const QByteArray &text);
    // Keyboard and screen.
    void SureClearscreen1Click();
    void Button1Click();
    void SourceFileWindow1Click();
    void Log1Click();
    // The tool windows.
    void Fkeys1Click();
    void Words1Click();
    void WEBlinks1Click();
    void Help1Click();
    // Processor types.
    void Arduino1Click();
    void SCAMPPIC241Click();
    void SCAMPPIC24usingANSIConsole1Click();
    void ESP32Click();
    // The console link.
    void W10ANSIconsole1Click();
    void CopyData(const QByteArray &lpData); // a line typed in the console
    // The Telnet link.
    void Setup1Click();
    void ConnectviaaSocketdirectly1Click();
    void Disconnect2Click();
    void Connect2Click();
    void IdTelnet1DataAvailable(const QByteArray &data);

signals:
    // The compile question is open / answered: an upload must hold still meanwhile.
    void compileQuestionOpened();
    void compileQuestionClosed();
    // A line for the log window, time of day included.
    void logLine(const QByteArray &line);
    // "No" at the compile question, or the port lost: the running upload is cancelled.
    void uploadCancelRequested();
    // The ESP32 board's "-->" prompt has come.
    void sdPromptSeen();
    // F1 to F8 (n = 0..7) released in the main window.
    void functionKeyReleased(int n);
    // "Show Sourcefile window", "Log", "BlueTooth".
    void sourceWindowRequested();
    void logWindowRequested();
    void bluetoothPickerRequested();
    // "Fkeys", "WEBlinks", "Help": show that window and bring it to the front.
    void fkeysWindowRequested();
    void webLinksWindowRequested();
    void helpWindowRequested();
    // "Words" with the port open: ask the board for its words and list them.
    void wordsWindowRequested();
    // "TELNET" > "Setup".
    void telnetSetupRequested();
    // The window closes and the program ends.
    void closing();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void fillSerialPanels();
    void noteLine(const QByteArray &message); // time followed by a message that begins with a blank
    // A line of the program's own in the pane ("--- port ... lost ---"), after what the
    // board sent before it.
    void paneNotice(const QString &line);
    void showPaneNotices();
    void ComPortReconnected(const QString &device);
    void armTimer();
    void appendBytesOneByOne(const QByteArray &chunk); // ESP32 chunks holding a backspace
    void noteComplaint(const QByteArray &chunk);
    void saveHistory();
    void recordSession(SessionLog::Direction direction, const QByteArray &bytes);
    void trimScrollback();

    // Keys.
    bool Memo1KeyPress(char &key); // true: swallowed
    void Memo1KeyDown(int key);
    void Edit1KeyPress(char key);
    void Edit1KeyDown(int key);
    void FormKeyUp(int key);
    QByteArray caretLine(int *start, int *length) const;

    void IdTelnet1Connected();
    void IdTelnet1ConnectFailed(const QString &reason);

    WordsCapture *m_wordsCapture = nullptr;
    SessionLog m_sessionLog;
    TelnetSettings *m_telnetSettings = nullptr;
    bool m_telnetEndedWithCr = false; // a CR LF that comes in two pieces is one line break
    int m_scrollbackLines = kDefaultScrollbackLines;
    UnsavedEdits *m_unsavedEdits = nullptr;
    ReplyWatch *m_replyWatch = nullptr; // raises ReplyState when the board has answered
    QTimer *m_paneRepaint = nullptr;
    QElapsedTimer m_lastPaneRepaint;
    QByteArray m_rxTail; // the last bytes received, for complaints cut between two chunks
    QStringList m_paneNotices; // waiting for the received text queued before them
    bool m_complaintQueued = false;
    bool m_shown = false;
    bool m_timerBusy = false;
};

