#pragma once
// The source-file window (form object SourceFile): the Forth source editor with its file commands (open, save,
// recent files, case conversion, print, search, the peek into an include file) and the
// controls of the upload (send buttons, include check boxes, progress, include views).
// The window is the host of the upload engine: the engine asks it for the port, the
// check boxes and the log, and tells it what to show.
#include "common/HideOnClose.h"
#include "common/TextRules.h"
#include "source/UploadEngine.h"
#include "terminal/UnsavedEdits.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QTextCursor>
#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class TIncludeFrame;
class BoardSession;
class EditorChecks;

// A memo's text with every line break as LF.
QString memoRawText(const QPlainTextEdit *memo);
// A memo's text as bytes (common/Bytes.h), every line break as LF. A character that no
// byte holds throws UnmappableText, with `consequence` in its message.
QByteArray memoBytes(const QPlainTextEdit *memo, const QString &consequence = QString());
// Loads bytes into a memo: CR LF, CR and LF all become line breaks.
void setMemoBytes(QPlainTextEdit *memo, const QByteArray &bytes);
// The memo's lines as a file holds them: every line ends with the given line end. A
// character that no byte holds is refused (UnmappableText): the file is not to be written.
QByteArray memoFileBytes(const QPlainTextEdit *memo, LineEnd end = LineEnd::CrLf);
// The number of lines the memo holds; a line break at the very end opens no line.
int memoLineCount(const QPlainTextEdit *memo);
// Lengths as the status panel shows them: every line break counts two.
int memoTextLength(const QPlainTextEdit *memo);
int memoSelectionLength(const QPlainTextEdit *memo);

// The change marker: a red ring at the right of the tool bar; a mouse press on it saves.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget *parent = nullptr);

signals:
    void mouseDown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

class TSourceFile : public HideOnClose<QMainWindow>, public UploadHost, public UnsavedEdits {
    Q_OBJECT
public:
    // The board session is the link the upload talks through.
    explicit TSourceFile(BoardSession *session, QWidget *parent = nullptr);
    ~TSourceFile() override;

    static constexpr int PanelCount = 4;
    static constexpr int RecentCount = 10;

    // Controls of the tool bar.
    QFrame *Panel1;
    QPushButton *Button1;  // "Send all text to processor"
    QPushButton *Button2;  // "Send selected text to processor"
    QPushButton *btCancel; // "Cancel upload": its Tag is CancelRequested
    QPushButton *btResume; // "Resume upload": goes on with an upload that stopped early
    QPushButton *btFind;
    QLineEdit *Edit1;      // the search text
    QPushButton *btAgain;
    QPushButton *Button3;  // the hint shown while a peek is open
    TShape *Shape1;
    QCheckBox *cb1;
    QLabel *lbIncludeLevel; // its Tag is the include level
    QCheckBox *cbClearScreen;
    QCheckBox *cbSkipComments;
    QCheckBox *cbFirstLineEnd; // "Go on at the first line end"
    QLineEdit *Edit2;      // the name of the peeked file
    // The editor, the peek view, the progress strip and the status bar.
    QPlainTextEdit *Memo1;
    QPlainTextEdit *Memo3;
    QFrame *Panel2;
    QProgressBar *ProgressBar1;
    QLabel *lbUploadRate; // lines done of the total, lines/s, time left; the summary after the upload
    QLabel *StatusPanel[PanelCount];
    // Hidden helpers: the staging copy of an upload, the included files, the recent files.
    QPlainTextEdit *Memo2;
    QPlainTextEdit *MemoSourceFileList;
    QListWidget *ListBox1;
    TIncludeFrame *IncludeFrame1;

    // Menu items, named after their captions.
    QAction *File1, *Openasourcetextfile1, *OpenRESENTfile1, *Oldfile[RecentCount], *Openanyfiletypeforediting1,
        *Savecontentinasourcetextfile1, *Savecontentinthesamefile1, *Deletethecurrentlyopenedfile1,
        *ConvertSourcefiletolowercase1, *ConvertSourcefiletoUPPERCASE1, *Printcurrentsourcefile1, *PrinterSETUP,
        *Find1, *FindNext1, *Clearscreen1, *SureClearscreen1, *ESP32SDCard1, *SDbegin1, *DIRfromSDcard1, *SetSDCardfilename1,
        *ReadfromSDcard1, *DeleteFileonSDcard1, *FontandColor1, *Font1, *BackgroundColor1;
    // "Save to SDcard": its Tag is SdPromptSeen.
    QAction *SavetoSDcard1;

    // The upload engine; its reply timer is the window's Timer1.
    UploadEngine *Engine;
    // The editor's Forth checks: colours, line numbers, words the board does not know.
    EditorChecks *Checks = nullptr;

    // The file last opened, reopened or saved under a new name; feeds the recent list
    // and the delete command. Not the same as status panel 1.
    QString SourceFileName;
    // The file name on the SD card, without its leading slash: set by "Set SD-Card
    // filename", empty at start, not stored.
    QByteArray SDFileName;

    void setPanelText(int panel, const QString &text);
    QString panelText(int panel) const;
    // The printer the print and printer-setup commands share; made when first needed.
    QPrinter *Printer();
    bool peekOpen() const { return m_peekOpen; }

    // Operations other parts use.
    void ShowTextLengths();
    void UpdateRESENTfileList();
    void OldfileNClick(const QString &name);
    // One upload: mode 1 the whole editor text, mode 2 its selection.
    void SendTextToMCU(int mode);
    // Opens a file as the Open dialog does, and shows the window (a file named on the
    // program's command line). Throws KorvexError when the file cannot be read.
    void OpenFile(const QString &name);

    // "Save changes to NAME?" when the editor holds edits not saved yet: before another
    // file replaces them and before the program ends. True when the caller may go on.
    bool settleUnsavedEdits() override;
    // The line end the editor's file is written with: the one of the file last loaded.
    LineEnd lineEnd() const { return m_lineEnd; }

public slots:
    void FormCreate();
    void FormShow();
    void FormClose();
    // File menu.
    void File1Click();
    void Openasourcetextfile1Click();
    void Oldfile0Click(QAction *sender);
    void Openanyfiletypeforediting1Click();
    void Savecontentinasourcetextfile1Click();
    void Savecontentinthesamefile1Click();
    void Deletethecurrentlyopenedfile1Click();
    void ConvertSourcefiletolowercase1Click();
    void ConvertSourcefiletoUPPERCASE1Click();
    void Printcurrentsourcefile1Click();
    void PrinterSETUPClick();
    void SureClearscreen1Click();
    void Font1Click();
    void BackgroundColor1Click();
    // The editor and the peek.
    void Memo1Change();
    void Memo1Click();
    void Memo1DblClick();
    void Memo3DblClick();
    void Shape1MouseDown();
    // Search.
    void btFindClick(QObject *sender);
    void btAgainClick();
    // Upload.
    void Button1Click();
    void Button2Click();
    void btCancelClick();
    // Lines pasted into the terminal pane: sent one by one, each after the board's answer.
    void sendPastedLines(const QList<QByteArray> &lines);
    // Goes on where the last upload stopped, while the editor's text is unchanged since
    // it started and the port is open.
    void btResumeClick();
    // The board's "-->" prompt has come (SdPromptSeen on "Save to SDcard").
    void SdPromptSeen();
    // The ESP32-SDCard menu.
    void SDbegin1Click();
    void DIRfromSDcard1Click();
    void SetSDCardfilename1Click();
    void ReadfromSDcard1Click();
    void SavetoSDcard1Click();
    void DeleteFileonSDcard1Click();

signals:
    // AddLogLine: a message for the log window, without the time of day.
    void logMessage(const QByteArray &message);
    // The terminal pane: cleared (at once, before the next line goes), repainted soon.
    void terminalClearRequested();
    void terminalRepaintRequested();
    // The upload has ended (then the main window comes to the front).
    void uploadFinished();
    void mainWindowToFront();

protected:
    void showEvent(QShowEvent *event) override;
    void closed() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // UploadHost: what the engine reads and shows through this window.
    QByteArray boardLineEnd() const override;
    bool portOpen() const override;
    bool writeToPort(const QByteArray &bytes, QString *error) override;
    void watchWrite(std::function<void(bool all)> written) override;
    bool mayWriteAtReply() const override;
    void showLastAnswer() override;
    void addLogLine(const QByteArray &message) override;
    void clearTerminal() override;
    void repaintTerminal() override;
    void setProgress(int maximum, int position) override;
    void uploadFiguresChanged(const UploadProgress &figures) override;
    void lineReached(const QByteArray &file, int line) override;
    void showFollowedLine();
    QByteArray linePlace(const QByteArray &file, int level, int line) const override;
    void setIncludeLevel(int level) override;
    void includeViewOpened(int level, const QByteArray &name, const QList<QByteArray> &lines) override;
    void includeViewClosed(int level) override;
    QByteArray currentFileName() const override;
    bool skipComments() const override;
    bool acceptIncludes() const override;
    bool clearScreenAtInclude() const override;
    void warn(const QByteArray &text, std::function<void()> done) override;
    void askGoOnAfterSilence(int lines, std::function<void(bool goOn)> answer) override;
    void uploadStarted(bool resumed) override;
    void uploadEnded(bool cancelled) override;

    void buildToolBar(QWidget *central);
    void buildMenus();
    void buildStatusBar();
    void openWithFilter(const QString &filter);
    void openNamedFile(const QString &name);
    void loadIntoEditor(const QString &name);
    // The editor's text has been saved, loaded or emptied: nothing to ask about.
    void markSaved();
    bool saveUnderNewName(); // false when the dialog was cancelled
    void convertCase(bool toUpper);
    void selectBlankDelimitedWord(const QPoint &viewportPos);
    void closePeek();
    void setSendButtonsEnabled(bool enabled);
    void sdLinesFinished(UploadEngine::LinesEnd end, const QString &error);
    void bringMainWindowToFront();
    // The compile question of an upload: the line it is about goes to the log and is
    // shown selected (in the editor or the include view of its level) while it is open.
    void showComplaintLine();
    void complaintQuestionClosed();
    QPlainTextEdit *newIncludeView(int level, const QByteArray &name, const QList<QByteArray> &lines);
    void updateResumeButton();
    // "FILE line N" of an upload line, N counted in the editor for the source window's.
    QByteArray placeText(const UploadEngine::LinePlace &place) const;

    BoardSession *m_session;
    bool m_sdSaving = false;  // a "Save to SDcard" runs
    QByteArray m_sdSaveName;  // the card file it writes
    bool m_peekOpen = false;
    QString m_peekPath; // the file the peek shows
    LineEnd m_lineEnd = LineEnd::CrLf;
    bool m_dblClickPending = false; // the release after a double click is no click
    QMap<int, QPlainTextEdit *> m_includeViews;
    // The line being sent, shown at most ten times a second (not once a line).
    QTimer *m_followTimer = nullptr;
    static constexpr int kFollowMs = 100;
    int m_followLine = 0;
    int m_followLevel = 0;
    // Of the last upload started: the editor line of its first staged line, and the
    // selection it sent (null for the whole text), which follows later edits.
    int m_stagedFirstLine = 1;
    QTextCursor m_stagedSelection;
    // The include frame's visibility before the compile question showed a line.
    bool m_complaintShown = false;
    bool m_frameShownBeforeComplaint = false;
    // The include file complained about, when its own view has been closed already.
    QPlainTextEdit *m_complaintView = nullptr;
    std::unique_ptr<QPrinter> m_printer;
};

