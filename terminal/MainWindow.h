#pragma once
// The main window (form object Korvex): the terminal pane, the menus, the keys and the
// status bar. The link to the board is the board session it is given; it knows no later
// window: it tells them what happened through its signals, which the program entry connects.
#include "session/BoardType.h"
#include "terminal/CommandHistory.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QStringList>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class BoardSession;
class TComLed;
class TerminalPane;
class TelnetSettings;
class UnsavedEdits;

class TKorvex : public QMainWindow {
    Q_OBJECT
public:
    explicit TKorvex(BoardSession *session, QWidget *parent = nullptr);
    ~TKorvex() override;

    static constexpr int PanelCount = 8;
    // How often the pane is painted at most; an upload shows its replies in larger steps.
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
    TerminalPane *Pane; // holds Memo1 and its search bar
    QPlainTextEdit *Memo1;
    QFrame *Panel2;
    QLabel *Label2;
    QLineEdit *Edit1;
    QLabel *StatusPanel[PanelCount];
    // The command history (the hidden list box of the command line) and its cursor.
    CommandHistory ListBox1;

    // Menu items, named after their captions.
    // The session log: "Log session to file...", its time stamps, its end.
    QAction *LogSession1, *LogSessionStamps1, *StopSessionLog1;
    QLabel *SessionLogPanel; // shown while the session log is active
    // "Reconnect automatically" (checkable, in the user keys).
    QAction *ReconnectAutomatically1;
    // "Ask about complaints outside an upload" (checkable, in the user keys).
    QAction *AskAboutComplaints1;
    QAction *File1, *Exit1, *SourceFileWindow1, *TerminalSetUp1, *FontSelction1, *BackgroundColor1, *TextColor1,
        *SerialSetup1, *BlueTooth1, *Connect1, *Disconnect1, *ClearScreen1, *SureClearscreen1, *No1, *Log1,
        *ProcessorType1, *Arduino1, *SCAMPPIC241, *SCAMPPIC24usingANSIConsole1, *ESP32, *W10ANSIconsole1,
        *Fkeys1, *Words1, *WEBlinks1, *TELNET1, *Setup1, *ConnectviaaSocketdirectly1, *Disconnect2, *Connect2,
        *Help1, *About1;
    QActionGroup *ProcessorTypeGroup;
    // The processor-type menu's items, one per board type, in the table's order.
    QList<QAction *> ProcessorTypeItems;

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

    // The board type the processor-type menu has chosen (the first row when none is checked).
    const BoardType &boardType() const;
    // The command line's history file in the data folder, loaded at start.
    static QString historyFileName();

    // A word picked in the words list: added to the command line while it shows,
    // otherwise to the end of the pane. Nothing is sent.
    void insertPickedWord(const QByteArray &word);
    // The command line's text was taken (as a macro).
    void clearCommandLine();
    // An upload ended: a "Yes to all" given during it is forgotten.
    void uploadEnded();
    // `korvexterm PORT` or --port PORT [--baud N]: that port (and speed) for this run, connected
    // now. The stored serial settings stay as they are.
    void connectAtStart(const QString &port, int baud);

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
    void TextColor1Click(); // the pane's text colour, stored beside the background's
    // Serial link.
    void Connect1Click();
    void Disconnect1Click();
    void SerialSetup1Click();
    void BlueTooth1Click();
    void ComPort1AfterOpen();
    void ComPort1AfterClose();
    void ReconnectAutomatically1Click(bool on);
    // The session log.
    void LogSession1Click();
    void StopSessionLog1Click();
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
    void ProcessorTypeClick(int index); // the item of that row of the board types
    // The console link.
    void W10ANSIconsole1Click();
    void CopyData(const QByteArray &lpData); // a line typed in the console
    // The Telnet link.
    void Setup1Click();
    void ConnectviaaSocketdirectly1Click();
    void Disconnect2Click();
    void Connect2Click();

signals:
    // A line for the log window, time of day included.
    void logLine(const QByteArray &line);
    // The processor type was chosen.
    void boardTypeChosen(const BoardType &type);
    // Lines pasted into the pane: to be sent one by one, each after the board's answer.
    void linesPasted(const QList<QByteArray> &lines);
    // F1 to F8 (n = 0..7) released in the main window, with the command line's text (which
    // the macro window stores as that macro when there is one).
    void functionKeyReleased(int n, const QString &commandLine);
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
    // "Exit", or the window was closed: the program's event loop ends.
    void programEndRequested();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void connectSession();
    void fillSerialPanels();
    void noteLine(const QByteArray &message); // time followed by a message that begins with a blank
    // Lines of the program's own in the pane ("--- port ... lost ---").
    void showPaneNotices(const QStringList &lines);
    void appendBytesOneByOne(const QByteArray &chunk); // the board's line editing
    void saveHistory();
    void sessionLogStopped();
    void trimScrollback();
    bool askAboutComplaint(const QByteArray &complaintLine);

    // Keys.
    bool Memo1KeyPress(char &key); // true: swallowed
    void Memo1KeyDown(int key);
    void Edit1KeyPress(char key);
    void nothingSent(); // a key or line that found the port closed or lost
    bool pasteIntoPane(const QString &text); // true: taken (sent, or refused)
    void Edit1KeyDown(int key);
    void FormKeyUp(int key);
    QByteArray caretLine(int *start, int *length) const;

    void IdTelnet1Connected();
    int telnetPort() const; // TELNET > Setup's port, checked; throws KorvexError
    void maskSecret(int appendedAt);
    void IdTelnet1ConnectFailed(const QString &reason);

    BoardSession *m_session;
    TelnetSettings *m_telnetSettings = nullptr;
    int m_scrollbackLines = kDefaultScrollbackLines;
    UnsavedEdits *m_unsavedEdits = nullptr;
    bool m_shown = false;
    bool m_yesToAllInUpload = false;
    QString m_paneSecret; // the Wi-Fi password sent by "Init TELNET via Serial"
    bool m_nothingSentSaid = false; // since the port last opened or closed
    static constexpr int kNothingSentMs = 8000;
};

