#include "terminal/MainWindow.h"

#include "common/Asker.h"
#include "common/Bytes.h"
#include "common/Errors.h"
#include "common/Handler.h"
#include "common/LogLine.h"
#include "common/SharedFlags.h"
#include "common/StatusPanels.h"
#include "platform/WholeFile.h"
#include "common/Tag.h"
#include "links/ConsoleLink.h"
#include "links/TelnetLink.h"
#include "session/BoardSession.h"
#include "links/TelnetSettings.h"
#include "platform/Fonts.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "platform/SerialDevices.h"
#include "terminal/ComLed.h"
#include "session/ComPort.h"
#include "terminal/FontStore.h"
#include "terminal/TerminalPane.h"
#include "session/PaneText.h"
#include "session/PortReconnect.h"
#include "terminal/ComPortSetup.h"
#include "platform/SettingsStore.h"
#include "terminal/WindowPlacement.h"
#include "terminal/UnsavedEdits.h"
#include "tools/WordsList.h"

#include <QAbstractTextDocumentLayout>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString kNothingSent = QStringLiteral("Nothing was sent to the board.");

QFont terminalFont()
{
    QFont f = familyFont(QStringLiteral("Courier New"), 24, true);
    f.setPointSize(18); // 24 pixels at 96 dpi
    return f;
}

// The visual line (wrapped piece) of a block that holds `posInBlock`, as block offsets.
void visualLine(const QTextBlock &block, int posInBlock, int *start, int *length)
{
    const QTextLayout *layout = block.layout();
    if (layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineForTextPosition(qMin(posInBlock, block.length() - 1));
        if (line.isValid()) {
            *start = line.textStart();
            *length = line.textLength();
            return;
        }
    }
    *start = 0;
    *length = block.length() - 1;
}
}

TKorvex::TKorvex(BoardSession *session, QWidget *parent) : QMainWindow(parent), m_session(session)
{
    setObjectName(QStringLiteral("Korvex"));
    setWindowTitle(QStringLiteral("Korvexterm"));
    resize(1138, 609);
    setBluetoothPortIndex(0);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QFrame;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(8, 4, 8, 4);
    Button1 = new QPushButton(QStringLiteral("Show Sourcefile window"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAccessibleDescription(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &TKorvex::Button1Click);
    ComLed1 = new TComLed(m_session->ComPort1);
    ComLed1->setObjectName(QStringLiteral("ComLed1"));
    ComLed1->setAccessibleDescription(QStringLiteral("ComLed1"));
    ComLed1->setToolTip(QStringLiteral("COM connected status. Bright = Connected!"));
    Shape1 = new QFrame;
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setAccessibleDescription(QStringLiteral("Shape1"));
    Shape1->setAccessibleName(QStringLiteral("Escape sequence pending"));
    Shape1->setFixedSize(29, 21);
    Shape1->setStyleSheet(QStringLiteral("background: yellow; border: 1px solid #806000; border-radius: 6px;"));
    Shape1->hide();
    Panel1Caption = new QLabel(QStringLiteral("ESP32Forth / FlashFORTH / ..."));
    Panel1Caption->setFont(familyFont(QStringLiteral("Verdana"), 16));
    top->addWidget(Button1);
    top->addWidget(ComLed1);
    top->addWidget(Shape1);
    top->addStretch();
    top->addWidget(Panel1Caption);
    top->addStretch();
    layout->addWidget(Panel1);

    Pane = new TerminalPane;
    Memo1 = Pane->memo();
    Memo1->setFont(terminalFont());
    Memo1->installEventFilter(this);
    connect(Pane, &TerminalPane::beepRequested, this, [] { QApplication::beep(); });
    connect(Pane, &TerminalPane::statusMessage, this, [this](const QString &text) { statusBar()->showMessage(text, 5000); });
    layout->addWidget(Pane, 1);

    Panel2 = new QFrame;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(41);
    auto *bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(8, 4, 8, 4);
    Label2 = new QLabel(QStringLiteral("ESP32 Command line"));
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleDescription(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Command line"));
    Edit1->setToolTip(QStringLiteral("Use Up and Down arrow to select a former command - 50 commands saved"));
    QFont editFont = terminalFont();
    editFont.setPixelSize(21);
    Edit1->setFont(editFont);
    Edit1->installEventFilter(this);
    Label2->setBuddy(Edit1);
    bottom->addWidget(Label2);
    bottom->addWidget(Edit1, 1);
    layout->addWidget(Panel2);
    setCentralWidget(central);
    Button1->installEventFilter(this);

    buildMenus();
    buildStatusBar();

    connectSession();
    Pane->setPasteHandler([this](const QString &text) { return pasteIntoPane(text); });
    FormCreate();
}

void TKorvex::connectSession()
{
    BoardSession *s = m_session;
    connect(s, &BoardSession::serialOpened, this, &TKorvex::ComPort1AfterOpen);
    for (auto signal : {&BoardSession::serialOpened, &BoardSession::serialClosed})
        connect(s, signal, this, [this] { m_nothingSentSaid = false; });
    connect(s, &BoardSession::serialClosed, this, &TKorvex::ComPort1AfterClose);
    connect(s, &BoardSession::paneText, this, [this](const QByteArray &text) {
        appendToPane(text);
        if (SharedFlags::UploadActive) repaintPane();
    });
    connect(s, &BoardSession::paneKeystrokes, this, &TKorvex::appendBytesOneByOne);
    connect(s, &BoardSession::paneNotices, this, &TKorvex::showPaneNotices);
    connect(s, &BoardSession::paneClearRequested, Memo1, &QPlainTextEdit::clear);
    connect(s, &BoardSession::beepRequested, this, [] { QApplication::beep(); });
    connect(s, &BoardSession::escapeHeld, Shape1, &QWidget::setVisible);
    connect(s, &BoardSession::sessionLogFailed, this, &TKorvex::sessionLogStopped);
    connect(s, &BoardSession::telnetOpened, this, &TKorvex::IdTelnet1Connected);
    connect(s, &BoardSession::telnetConnectFailed, this, &TKorvex::IdTelnet1ConnectFailed);
    connect(s, &BoardSession::telnetDropped, this, [](const QString &why) {
        Asker::warning(QStringLiteral("Problem connecting via TELNET \n\n%1.").arg(why));
    });
    s->setComplaintQuestion([this](const QByteArray &line) { return askAboutComplaint(line); });
}

bool TKorvex::askAboutComplaint(const QByteArray &complaintLine)
{
    const bool upload = SharedFlags::UploadActive;
    // Typing at the prompt: the board's answer is there to read, the question only when wanted.
    if (!upload && !AskAboutComplaints1->isChecked()) return true;
    if (upload && m_yesToAllInUpload) return true;
    // What the board said comes first: the question alone does not tell what went wrong.
    const QString said = bytesToText(complaintLine.trimmed());
    const QString text = (said.isEmpty() ? QString() : QStringLiteral("The board says: %1\n\n").arg(said))
                         + QStringLiteral("Continue? - \"YES\" might hang up your system!");
    switch (Asker::complaintQuestion(text, upload)) {
    case Asker::ComplaintAnswer::No: return false;
    case Asker::ComplaintAnswer::Yes: return true;
    case Asker::ComplaintAnswer::YesToAll:
        m_yesToAllInUpload = true;
        return true;
    }
    return false;
}

void TKorvex::uploadEnded() { m_yesToAllInUpload = false; }

TKorvex::~TKorvex() = default;

void TKorvex::buildMenus()
{
    QMenuBar *bar = menuBar();
    auto named = [](QAction *a, const char *name, const char *hint = nullptr) {
        a->setObjectName(QString::fromLatin1(name));
        if (hint) {
            a->setStatusTip(QString::fromLatin1(hint));
            a->setToolTip(QString::fromLatin1(hint));
        }
        return a;
    };
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    File1 = named(file->menuAction(), "File1");
    Exit1 = named(file->addAction(QStringLiteral("Exit"), this, &TKorvex::Exit1Click), "Exit1");
    Exit1->setShortcut(QKeySequence::Quit);
    Exit1->setShortcutContext(Qt::ApplicationShortcut); // from any of the program's windows, as elsewhere
    SourceFileWindow1 = named(file->addAction(QStringLiteral("SourceFile Window"), this, &TKorvex::SourceFileWindow1Click),
                              "SourceFileWindow1");
    file->addSeparator();
    LogSession1 = named(file->addAction(QStringLiteral("Log session to file..."), this, &TKorvex::LogSession1Click), "LogSession1",
                        "Record everything the board sends and everything sent to it in a file");
    LogSessionStamps1 = named(file->addAction(QStringLiteral("Time stamps in the session log")), "LogSessionStamps1");
    LogSessionStamps1->setCheckable(true);
    connect(LogSessionStamps1, &QAction::toggled, this, [this](bool on) { m_session->sessionLog().setStamps(on); });
    StopSessionLog1 = named(file->addAction(QStringLiteral("Stop the session log"), this, &TKorvex::StopSessionLog1Click),
                            "StopSessionLog1");
    StopSessionLog1->setEnabled(false);
    QMenu *setup = bar->addMenu(QStringLiteral("Terminal-Set&Up"));
    TerminalSetUp1 = named(setup->menuAction(), "TerminalSetUp1");
    FontSelction1 = named(setup->addAction(QStringLiteral("Font Selction"), this, &TKorvex::FontSelction1Click), "FontSelction1");
    BackgroundColor1 = named(setup->addAction(QStringLiteral("Background Color"), this, &TKorvex::BackgroundColor1Click),
                             "BackgroundColor1");
    TextColor1 = named(setup->addAction(QStringLiteral("Text Color"), this, &TKorvex::TextColor1Click), "TextColor1");
    // A setting of the serial link: the serial commands beside this menu are plain
    // commands on the menu bar, where a check mark would not show.
    setup->addSeparator();
    ReconnectAutomatically1 = named(setup->addAction(QStringLiteral("Reconnect automatically")), "ReconnectAutomatically1",
                                    "When the board's port goes away (cable pulled), open it again as soon as it is back");
    ReconnectAutomatically1->setCheckable(true);
    ReconnectAutomatically1->setChecked(true);
    connect(ReconnectAutomatically1, &QAction::triggered, this, &TKorvex::ReconnectAutomatically1Click);
    AskAboutComplaints1 = named(setup->addAction(QStringLiteral("Ask about complaints outside an upload")), "AskAboutComplaints1",
                                "When the board complains about a line typed at its prompt, ask whether to go on");
    AskAboutComplaints1->setCheckable(true);
    AskAboutComplaints1->setChecked(true);
    connect(AskAboutComplaints1, &QAction::triggered, this, [this](bool on) {
        guarded([&] { Settings::UserKeys().writeBool("Complaints", "AskOutsideUpload", on); });
    });
    SerialSetup1 = named(bar->addAction(QStringLiteral("Serial-&Setup"), this, &TKorvex::SerialSetup1Click), "SerialSetup1");
    BlueTooth1 = named(bar->addAction(QStringLiteral("&BlueTooth"), this, &TKorvex::BlueTooth1Click), "BlueTooth1",
                       "Connect via Serial BLUETOOTH");
    Connect1 = named(bar->addAction(QStringLiteral("Serial &Connect"), this, &TKorvex::Connect1Click), "Connect1",
                     "Connect  SERIAL");
    Disconnect1 = named(bar->addAction(QStringLiteral("Serial &Disconnect"), this, &TKorvex::Disconnect1Click), "Disconnect1",
                        "Disconnect SERIAL");
    QMenu *clear = bar->addMenu(QStringLiteral("Clear-Sc&reen"));
    ClearScreen1 = named(clear->menuAction(), "ClearScreen1");
    SureClearscreen1 = named(clear->addAction(QStringLiteral("Sure? (Clear screen)"), this, &TKorvex::SureClearscreen1Click),
                             "SureClearscreen1");
    No1 = named(clear->addAction(QStringLiteral("No ")), "No1"); // only closes the menu
    Log1 = named(bar->addAction(QStringLiteral("&Log"), this, &TKorvex::Log1Click), "Log1");
    QMenu *types = bar->addMenu(QStringLiteral("&Processor-Type"));
    ProcessorType1 = named(types->menuAction(), "ProcessorType1");
    ProcessorTypeGroup = new QActionGroup(this);
    ProcessorTypeGroup->setExclusive(true);
    // One radio item per board type, from the table.
    for (const BoardType &t : BoardType::all()) {
        QAction *a = named(types->addAction(QString::fromLatin1(t.caption)), t.actionName);
        a->setCheckable(true);
        ProcessorTypeGroup->addAction(a);
        const int index = int(ProcessorTypeItems.size());
        connect(a, &QAction::triggered, this, [this, index] { ProcessorTypeClick(index); });
        ProcessorTypeItems << a;
    }
    // The items of the four classic types keep their names.
    auto item = [this](const char *id) { return ProcessorTypeItems.value(BoardType::byId(QLatin1String(id))->index()); };
    Arduino1 = item("arduino");
    SCAMPPIC241 = item("scamp2");
    SCAMPPIC24usingANSIConsole1 = item("scamp2-ansi");
    ESP32 = item("esp32");
    ProcessorTypeItems.first()->setChecked(true);
    W10ANSIconsole1 = named(bar->addAction(QStringLiteral("Win10-&ANSI-Console"), this, &TKorvex::W10ANSIconsole1Click),
                            "W10ANSIconsole1");
    Fkeys1 = named(bar->addAction(QStringLiteral("F&keys"), this, &TKorvex::Fkeys1Click), "Fkeys1");
    Words1 = named(bar->addAction(QStringLiteral("&Words"), this, &TKorvex::Words1Click), "Words1");
    WEBlinks1 = named(bar->addAction(QStringLiteral("W&EBlinks"), this, &TKorvex::WEBlinks1Click), "WEBlinks1");
    QMenu *telnet = bar->addMenu(QStringLiteral("&TELNET"));
    TELNET1 = named(telnet->menuAction(), "TELNET1");
    Setup1 = named(telnet->addAction(QStringLiteral("Setup"), this, &TKorvex::Setup1Click), "Setup1");
    ConnectviaaSocketdirectly1 = named(telnet->addAction(QStringLiteral("Connect via a Socket directly"), this,
                                                         &TKorvex::ConnectviaaSocketdirectly1Click),
                                       "ConnectviaaSocketdirectly1");
    Disconnect2 = named(telnet->addAction(QStringLiteral("Disconnect"), this, &TKorvex::Disconnect2Click), "Disconnect2");
    Connect2 = named(telnet->addAction(QStringLiteral("Init TELNET via Serial"), this, &TKorvex::Connect2Click), "Connect2");
    Help1 = named(bar->addAction(QStringLiteral("&Help"), this, &TKorvex::Help1Click), "Help1");
    About1 = named(bar->addAction(QStringLiteral("Ab&out"), this, &TKorvex::About1Click), "About1");
    // F10 opens the menu bar, as on the desktops this runs on; F1 to F8 stay the macros'.
    auto *menuKey = new QAction(this);
    menuKey->setShortcut(Qt::Key_F10);
    menuKey->setShortcutContext(Qt::WindowShortcut);
    connect(menuKey, &QAction::triggered, this, [this] {
        const QList<QAction *> items = menuBar()->actions();
        if (items.isEmpty()) return;
        // The open menu takes the keys; Escape hands them back to where they were, as
        // after Alt+F (a menu bar given the focus here would keep it after Escape).
        menuBar()->setActiveAction(items.first());
    });
    addAction(menuKey);
}

void TKorvex::buildStatusBar()
{
    static const char *const design[PanelCount] = {"Device", "Speed", "Bits", "Parity", "Stopbit(s)", "(unused)", "Status", "ProcessorType"};
    static const int widths[PanelCount] = {100, 100, 100, 100, 100, 100, 150, 50};
    statusBar()->setSizeGripEnabled(true);
    addStatusPanels(statusBar(), design, widths, PanelCount, StatusPanel);
    showWholeName(StatusPanel[0]); // the port
    SessionLogPanel = new QLabel;
    SessionLogPanel->setAccessibleDescription(QStringLiteral("Session log panel"));
    SessionLogPanel->hide();
    statusBar()->addPermanentWidget(SessionLogPanel);
}

void TKorvex::setPanelText(int panel, const QString &text) { StatusPanel[panel]->setText(text); }
QString TKorvex::panelText(int panel) const { return StatusPanel[panel]->text(); }

void TKorvex::noteLine(const QByteArray &message) { emit logLine(longTimeNow() + message); }

void TKorvex::setTelnetSettings(TelnetSettings *settings) { m_telnetSettings = settings; }
void TKorvex::setUnsavedEdits(UnsavedEdits *edits) { m_unsavedEdits = edits; }

int TKorvex::bluetoothPortIndex() const { return tagOf(this); }
void TKorvex::setBluetoothPortIndex(int index) { setTag(this, index); }

// ---- start-up and shutdown -------------------------------------------------------------

void TKorvex::fillSerialPanels()
{
    const TComPort *port = m_session->ComPort1;
    setPanelText(0, QStringLiteral("  ") + port->port());
    setPanelText(1, port->baudRate() == QLatin1String("Custom") ? QString::number(port->customBaudRate()) + QStringLiteral(" Baud")
                                                                 : port->baudRate() + QStringLiteral(" Baud"));
    setPanelText(2, port->dataBits() + QStringLiteral(" Databits"));
    setPanelText(3, QStringLiteral("Parity ") + port->parity());
    setPanelText(4, port->stopBits() + QStringLiteral(" Stopbit(s)"));
}

void TKorvex::FormCreate()
{
    guarded([&] {
        TComPort *ComPort1 = m_session->ComPort1;
        ComPort1->loadSettings();
        LoadFontFromIni(QStringLiteral("Korvexterm"), "TerminalFont", Memo1);
        LoadMemoColorFromIni(QStringLiteral("Korvexterm"), "BGcolor", Memo1);
        LoadMemoTextColorFromIni(QStringLiteral("Korvexterm"), "BGcolor", Memo1);
        setPanelText(0, QStringLiteral("  ") + ComPort1->port());
        setPanelText(1, ComPort1->baudRate() + QStringLiteral(" Baud"));
        setPanelText(2, ComPort1->dataBits() + QStringLiteral(" Databits"));
        setPanelText(3, QStringLiteral("Parity ") + ComPort1->parity());
        setPanelText(4, ComPort1->stopBits() + QStringLiteral(" Stopbit(s)"));
        setPanelText(5, QStringLiteral("Version 6.0"));
        setPanelText(6, QStringLiteral("COM Port CLOSED"));
        // The pane keeps the newest lines only: a board that prints for hours would
        // otherwise take memory without end.
        int lines = Settings::UserKeys().readInteger("Scrollback", "Lines", kDefaultScrollbackLines);
        if (lines < kMinScrollbackLines) lines = kDefaultScrollbackLines;
        m_scrollbackLines = lines;
        Pane->setScrollbackLines(lines);
        const bool reconnect = Settings::UserKeys().readBool("Reconnect", "Automatically", true);
        ReconnectAutomatically1->setChecked(reconnect);
        AskAboutComplaints1->setChecked(Settings::UserKeys().readBool("Complaints", "AskOutsideUpload", true));
        m_session->setReconnectAutomatically(reconnect);
        const QString history = historyFileName();
        if (QFileInfo(history).isFile()) ListBox1.restore(readWholeFile(history));
    });
}

QString TKorvex::historyFileName() { return Paths::dataDir() + QStringLiteral("/CommandHistory.txt"); }

void TKorvex::saveHistory()
{
    // Written after every line, so that a killed program keeps what was typed.
    try {
        Paths::ensureDir(Paths::dataDir());
        writeWholeFile(historyFileName(), ListBox1.fileBytes());
    } catch (const KorvexError &e) {
        noteLine(" Warning: command history not saved - " + e.message().toLocal8Bit());
    }
}

void TKorvex::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    FormShow();
    Memo1->setFocus(); // the pane has the keyboard when the window first comes up
}

void TKorvex::FormShow()
{
    guarded([&] {
        const Settings::UserKeys keys;
        const QByteArray custom = keys.readString("Custom", "Baudrate", "115200");
        int rate = 0;
        if (!Settings::parseInteger(custom, &rate))
            throw KorvexError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(custom)));
        m_session->ComPort1->setCustomBaudRate(rate);
        if (m_session->ComPort1->baudRate() == QLatin1String("Custom"))
            setPanelText(1, QString::fromLatin1(custom) + QStringLiteral(" Baud"));

        // Radio items: the last one stored as set stays the only checked one; none set checks none.
        const BoardType *stored = BoardType::fromStores(keys);
        ProcessorTypeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (QAction *a : std::as_const(ProcessorTypeItems)) a->setChecked(false);
        ProcessorTypeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        if (stored) ProcessorTypeClick(stored->index());
        else m_session->setBoardType(BoardType::fallback());

        Memo1->setReadOnly(keys.readBool("Memo1ReadOnly", "Bool", false));
        // At first start every menu shows: the window is as wide as the menu bar needs.
        restoreWindowPlacement(this, "Window", QRect(300, 300, qMax(1200, menuBar()->sizeHint().width()), 500));
        setBluetoothPortIndex(keys.readInteger("Bluetooth", "Index", 0));
        m_session->PendingEscape.clear();
    });
}

bool TKorvex::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QMainWindow::event(event);
}

void TKorvex::FormActivate()
{
    // The pane takes the keyboard when the window comes to the front, not while it
    // paints: a press on a button repaints the window, and moving the focus away in the
    // middle of the click cancels it. A click that activates the window decides itself
    // where the focus goes.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
    if (!Edit1->hasFocus()) Memo1->setFocus();
}

void TKorvex::closeEvent(QCloseEvent *event)
{
    // Unsaved edits first: Cancel keeps the program running, nothing closed or stored.
    if (m_unsavedEdits && !m_unsavedEdits->settleUnsavedEdits()) {
        event->ignore();
        return;
    }
    guarded([&] {
        if (m_session->ComPort1->connected()) m_session->ComPort1->close();
        emit closing(); // the source window closes with it
        Settings::UserKeys keys;
        keys.writeInteger("Custom", "Baudrate", m_session->ComPort1->customBaudRate());
        for (const BoardType &t : BoardType::all())
            keys.writeBool("MCUtype", t.storeKey, ProcessorTypeItems.at(t.index())->isChecked());
        keys.writeBool("Memo1ReadOnly", "Bool", Memo1->isReadOnly());
        keys.writeInteger("Scrollback", "Lines", m_scrollbackLines);
        keys.writeInteger("Bluetooth", "Index", bluetoothPortIndex());
        storeWindowPlacement(this, "Window");
    });
    event->accept();
    // Closing the main window ends the program, whichever other windows are open.
    emit programEndRequested();
}

void TKorvex::Exit1Click()
{
    if (m_unsavedEdits && !m_unsavedEdits->settleUnsavedEdits()) return;
    guarded([&] {
        if (m_session->ComPort1->connected()) m_session->ComPort1->close();
    });
    // Ends at once: no close handling runs, nothing of the window is stored.
    emit programEndRequested();
}

void TKorvex::About1Click()
{
    Asker::message(QStringLiteral("About Korvexterm"),
                   QStringLiteral("Korvexterm " KORVEX_VERSION " - a terminal for Forth on small boards, by the Korvexterm developers.\n"
                                  "Free software under the MIT licence: use it freely, at your own risk; there is no warranty of any kind.\n"
                                  "Forth systems: https://flashforth.com and https://esp32forth.appspot.com"));
}

void TKorvex::FontSelction1Click()
{
    guarded([&] {
        QFont f = Memo1->font();
        if (!Asker::chooseFont(&f)) return;
        Memo1->setFont(f);
        SaveFontToIni(QStringLiteral("Korvexterm"), "TerminalFont", Memo1);
    });
}

void TKorvex::BackgroundColor1Click()
{
    guarded([&] {
        QColor c = Memo1->palette().color(QPalette::Base);
        if (!Asker::chooseColor(&c)) return;
        setPaneBackgroundValue(Memo1, valueFromColor(c));
        SaveMemoColorToIni(QStringLiteral("Korvexterm"), "BGcolor", Memo1);
    });
}

void TKorvex::TextColor1Click()
{
    guarded([&] {
        QColor c = Memo1->palette().color(QPalette::Text);
        if (!Asker::chooseColor(&c)) return;
        setPaneFontColorValue(Memo1, valueFromColor(c));
        SaveMemoTextColorToIni(QStringLiteral("Korvexterm"), "BGcolor", Memo1);
    });
}

// ---- serial link -------------------------------------------------------------------------

void TKorvex::Connect1Click()
{
    guarded([&] {
        Memo1->setFocus();
        m_session->connectSerial();
    });
}

void TKorvex::Disconnect1Click()
{
    guarded([&] {
        m_session->disconnectSerial();
        Memo1->setFocus();
    });
}

void TKorvex::SerialSetup1Click()
{
    guarded([&] {
        TComPort *ComPort1 = m_session->ComPort1;
        TComPortSetup dialog(ComPort1->settings(), this);
        if (dialog.exec() == QDialog::Accepted) ComPort1->setSettings(dialog.chosen());
        if (ComPort1->baudRate() == QLatin1String("Custom")) {
            const QByteArray proposal = Settings::UserKeys().readString("Custom", "Baudrate", "115200");
            const QString result = Asker::inputBox(QStringLiteral("Select Custom Baudrate"),
                                                   QStringLiteral("Enter an integer (e.g. \"921600\")"),
                                                   QString::fromLatin1(proposal));
            setPanelText(1, result + QStringLiteral(" Baud"));
            Asker::message(QStringLiteral("Korvexterm"), QStringLiteral("Baudrate selected:") + result);
            int rate = 0;
            if (!Settings::parseInteger(result.toLatin1(), &rate))
                throw KorvexError(QStringLiteral("'%1' is not a valid integer value").arg(result));
            ComPort1->setBaudRate(QStringLiteral("Custom"));
            ComPort1->setCustomBaudRate(rate);
        }
        ComPort1->storeSettings();
        fillSerialPanels();
        Memo1->setFocus();
    });
}

void TKorvex::connectAtStart(const QString &port, int baud)
{
    guarded([&] {
        TComPort *ComPort1 = m_session->ComPort1;
        ComPort1->setPort(port);
        if (baud > 0) {
            const QString name = QString::number(baud);
            if (TComPort::baudRateNames().contains(name)) {
                ComPort1->setBaudRate(name);
            } else {
                ComPort1->setCustomBaudRate(baud);
                ComPort1->setBaudRate(QStringLiteral("Custom"));
            }
        }
        fillSerialPanels();
    });
    Connect1Click();
}

void TKorvex::BlueTooth1Click() { emit bluetoothPickerRequested(); }

void TKorvex::ComPort1AfterOpen() { setPanelText(6, QStringLiteral("COM Port Open")); }

void TKorvex::ComPort1AfterClose() { setPanelText(6, QStringLiteral("COM Port CLOSED")); }

void TKorvex::ReconnectAutomatically1Click(bool on)
{
    m_session->setReconnectAutomatically(on);
    guarded([&] { Settings::UserKeys().writeBool("Reconnect", "Automatically", on); });
}

void TKorvex::showPaneNotices(const QStringList &lines)
{ Pane->appendNotices(lines); }

// ---- the pane ------------------------------------------------------------------------------

const BoardType &TKorvex::boardType() const { return m_session->boardType(); }

void TKorvex::appendBytesOneByOne(const QByteArray &chunk)
{ Pane->appendKeystrokes(chunk); }

void TKorvex::appendToPane(const QByteArray &text)
{
    if (text.isEmpty()) return;
    const int from = Memo1->document()->characterCount() - 1;
    Pane->append(text);
    maskSecret(from);
}

void TKorvex::maskSecret(int appendedAt)
{
    // The Wi-Fi password the board echoes is shown as stars, as the session log writes it;
    // only the new text and the few characters before it are looked at.
    if (m_paneSecret.isEmpty()) return;
    QTextDocument *doc = Memo1->document();
    QTextCursor found = doc->find(m_paneSecret, qMax(0, appendedAt - int(m_paneSecret.size()) + 1), QTextDocument::FindCaseSensitively);
    while (!found.isNull()) {
        found.insertText(QString(m_paneSecret.size(), QLatin1Char('*')));
        found = doc->find(m_paneSecret, found, QTextDocument::FindCaseSensitively);
    }
}

void TKorvex::trimScrollback()
{ Pane->trimScrollback(); }

void TKorvex::clearPane()
{
    // Text that came before the clear but still waits for the display tick is shown
    // (and mirrored, and looked at for a complaint) first, so that the clear removes it
    // too instead of it appearing on the cleared pane.
    if (!m_session->draining()) m_session->showQueuedNow();
    Memo1->clear();
    m_session->paneCleared();
    releaseFreedMemory();
}

void TKorvex::repaintPane()
{ Pane->repaintSoon(SharedFlags::UploadActive ? kUploadFrameMs : kFrameMs); }

QByteArray TKorvex::paneText() const
{ return Pane->text(); }

QByteArray TKorvex::lastPaneLine() const
{ return Pane->lastLine(); }

// ---- keyboard ------------------------------------------------------------------------------

static QByteArray typedChar(const QKeyEvent *k);
static bool byteless(const QKeyEvent *k);

bool TKorvex::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        FormKeyUp(static_cast<QKeyEvent *>(event)->key());
        return false;
    }
    if (event->type() == QEvent::InputMethod && watched == Memo1) {
        // Text an input method composed (dead keys, CJK input) is typed like keys: the
        // ESP32 type sends it at once (or refuses it), a closed port swallows it, and the
        // other types edit locally.
        const QString commit = static_cast<QInputMethodEvent *>(event)->commitString();
        if (commit.isEmpty() || (m_session->serialOpen() && !boardType().commandLine)) return false;
        guarded([&] {
            if (m_session->serialOpen()) m_session->sendBytes(textToBytes(commit, kNothingSent, 0));
        });
        return true;
    }
    if (event->type() == QEvent::InputMethod && watched == Edit1 && m_session->telnetConnected()) {
        // The same for the command line while Telnet takes it key by key.
        const QString commit = static_cast<QInputMethodEvent *>(event)->commitString();
        if (commit.isEmpty()) return false;
        guarded([&] {
            for (const char c : textToBytes(commit, kNothingSent, 0)) m_session->IdTelnet1->sendChar(c);
        });
        return true;
    }
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto *k = static_cast<QKeyEvent *>(event);
    if (watched == Memo1) {
        Memo1KeyDown(k->key());
        const QByteArray ch = typedChar(k);
        if (ch.isEmpty() && byteless(k)) {
            // A character that no byte holds: refused where it would go to the board at
            // once; otherwise it is local editing like any other (refused at Enter).
            bool swallowed = true;
            guarded([&] {
                if (!m_session->serialOpen()) return;
                if (boardType().commandLine) throw UnmappableText(findUnmappable(k->text(), 0), kNothingSent);
                swallowed = false;
            });
            return swallowed;
        }
        if (ch.isEmpty()) return false;
        char key = ch[0];
        bool swallowed = true; // a send that fails types nothing
        guarded([&] { swallowed = Memo1KeyPress(key); });
        return swallowed;
    }
    if (watched == Edit1) {
        Edit1KeyDown(k->key());
        const QByteArray ch = typedChar(k);
        if (ch.isEmpty() && byteless(k) && m_session->telnetConnected()) {
            // Telnet takes the command line key by key: refused here, as in the pane.
            guarded([&] { throw UnmappableText(findUnmappable(k->text(), 0), kNothingSent); });
            return true;
        }
        if (!ch.isEmpty()) {
            bool failed = true;
            guarded([&] { Edit1KeyPress(ch[0]); failed = false; });
            return failed; // a failed send types nothing
        }
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

// The character a key press types, as one byte; empty for keys that type nothing
// (arrows, Delete and the like, which edit without a character) and for a character
// that no byte holds (see byteless()).
static QByteArray typedChar(const QKeyEvent *k)
{
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) return QByteArray("\r");
    if (k->key() == Qt::Key_Delete) return QByteArray();
    const QString text = k->text();
    if (text.size() != 1) return QByteArray();
    const int b = byteOfChar(text.at(0).unicode());
    return b < 0 ? QByteArray() : QByteArray(1, char(b));
}

// True when the key types a character that no byte holds.
static bool byteless(const QKeyEvent *k)
{
    return k->key() != Qt::Key_Delete && !k->text().isEmpty() && findUnmappable(k->text(), 0).found();
}

QByteArray TKorvex::caretLine(int *start, int *length) const
{
    const QTextCursor c = Memo1->textCursor();
    const QTextBlock b = c.block();
    int s, l;
    visualLine(b, c.positionInBlock(), &s, &l);
    *start = b.position() + s;
    *length = l;
    return textToBytes(b.text().mid(s, l), kNothingSent, 0);
}

bool TKorvex::Memo1KeyPress(char &key)
{
    if (key == '\r' && asciiLower(lastPaneLine()).contains("\\ cls")) clearPane();
    if (!m_session->serialOpen()) {
        nothingSent();
        return true;
    }
    if (key == '\x08' && ANSIconsoleExists())
        SendToANSIconsole(QByteArray("\x08 \x08"), QStringLiteral("Problem w. TCP comm. to ANSI Console!"));
    if (boardType().commandLine) {
        m_session->sendKey(key);
        return true;
    }
    if (key != '\r') return false;
    try {
        int start, length;
        const QByteArray line = caretLine(&start, &length);
        m_session->sendLine(PaneText::withoutTrailingPrompt(line));
        QTextCursor c(Memo1->document());
        c.setPosition(start);
        // Up to the start of the next line as the control counts them: a wrapped piece
        // alone, or a whole line with its break.
        QTextCursor next = Memo1->textCursor();
        next.setPosition(start + length);
        const bool endOfBlock = next.atBlockEnd();
        c.setPosition(start + length + (endOfBlock && !next.atEnd() ? 1 : 0), QTextCursor::KeepAnchor);
        c.removeSelectedText();
        return true;
    } catch (const UnmappableText &) {
        throw; // refused before anything was sent: the line stays in the pane, the box says why
    } catch (const KorvexError &) {
        noteLine(" Warning: COMport Writeline(+CR) problem  - unresolved! ");
        return false;
    }
}

bool TKorvex::pasteIntoPane(const QString &text)
{
    bool taken = true;
    guarded([&] { // a character no byte holds is refused with a box, and nothing is sent
        if (Memo1->isReadOnly()) return;
        const QByteArray bytes = textToBytes(text, kNothingSent, 0);
        if (!m_session->serialOpen()) {
            nothingSent();
            return;
        }
        const QList<QByteArray> lines = PaneText::pastedLines(bytes);
        if (lines.size() == 1 && !bytes.endsWith('\n') && !bytes.endsWith('\r')) {
            // A piece of a line: typed, as the keys would type it.
            if (boardType().commandLine) m_session->sendBytes(bytes);
            else taken = false;
            return;
        }
        // Lines go as an upload of them would: each after the board's answer to the one before.
        if (!lines.isEmpty()) emit linesPasted(lines);
    });
    return taken;
}

void TKorvex::nothingSent()
{
    // Said once until the port opens, closes or is lost again: a key that goes nowhere must
    // not vanish without a word, nor fill the status bar at every key.
    if (m_nothingSentSaid) return;
    m_nothingSentSaid = true;
    const QString port = SerialDevices::devicePath(m_session->ComPort1->port());
    const QString why = m_session->ComPortReconnect->waiting()
        ? QStringLiteral("the port %1 was lost; it is opened again as soon as it is back").arg(port)
        : QStringLiteral("the port %1 is closed; \"Serial Connect\" opens it").arg(port);
    statusBar()->showMessage(QStringLiteral("Nothing was sent: ") + why, kNothingSentMs);
}

void TKorvex::Memo1KeyDown(int key)
{
    if (key != Qt::Key_Escape || !m_session->serialOpen() || !boardType().sendsEscKey) return;
    try {
        m_session->sendBytes(QByteArray(1, '\x1b'));
        noteLine(" ESC (#27) send to COMport ");
    } catch (const KorvexError &) {
        noteLine(" Warning: COMport send ESC problem  - unresolved. RESTART? ");
    }
}

void TKorvex::Edit1KeyPress(char key)
{
    if (m_session->telnetConnected()) {
        m_session->IdTelnet1->sendChar(key);
        if (key == '\r') Edit1->clear();
        return;
    }
    if (key != '\r') return;
    if (!m_session->serialOpen()) {
        nothingSent(); // the line stays in the command line
        return;
    }
    const QByteArray text = textToBytes(Edit1->text(), kNothingSent, 0);
    const QByteArray low = asciiLower(text);
    if (low.contains("\\ include ")) {
        Edit1->setText(QStringLiteral("BINGO! ;-)"));
        return;
    }
    if (low.startsWith("\\ cls")) clearPane();
    m_session->sendBytes(text + '\r');
    ListBox1.add(text);
    saveHistory();
    Edit1->clear();
}

void TKorvex::Edit1KeyDown(int key)
{
    QByteArray text;
    if (key == Qt::Key_Up && ListBox1.up(&text)) Edit1->setText(bytesToText(text));
    else if (key == Qt::Key_Down && ListBox1.down(&text)) Edit1->setText(bytesToText(text));
}

void TKorvex::FormKeyUp(int key)
{
    // The macro window sends the macro, or stores the command line's text as it.
    if (key < Qt::Key_F1 || key > Qt::Key_F8) return;
    emit functionKeyReleased(key - Qt::Key_F1, Edit1->text());
}

void TKorvex::SureClearscreen1Click()
{
    clearPane();
    Memo1->setFocus();
}

void TKorvex::Button1Click() { emit sourceWindowRequested(); }

void TKorvex::SourceFileWindow1Click() { Button1Click(); }

// ---- the tool windows ----------------------------------------------------------------------

void TKorvex::Fkeys1Click() { emit fkeysWindowRequested(); }

void TKorvex::Words1Click()
{
    // Without a board there is nothing to ask.
    if (m_session->serialOpen()) emit wordsWindowRequested();
}

void TKorvex::WEBlinks1Click() { emit webLinksWindowRequested(); }

void TKorvex::Help1Click()
{
    emit helpWindowRequested();
    Memo1->setFocus();
}

void TKorvex::Log1Click() { emit logWindowRequested(); }

// ---- processor types -------------------------------------------------------------------------

void TKorvex::Arduino1Click() { ProcessorTypeClick(int(ProcessorTypeItems.indexOf(Arduino1))); }
void TKorvex::SCAMPPIC241Click() { ProcessorTypeClick(int(ProcessorTypeItems.indexOf(SCAMPPIC241))); }
void TKorvex::SCAMPPIC24usingANSIConsole1Click() { ProcessorTypeClick(int(ProcessorTypeItems.indexOf(SCAMPPIC24usingANSIConsole1))); }
void TKorvex::ESP32Click() { ProcessorTypeClick(int(ProcessorTypeItems.indexOf(ESP32))); }

void TKorvex::ProcessorTypeClick(int index)
{
    if (index < 0 || index >= int(BoardType::all().size())) return;
    const BoardType &type = BoardType::all().at(index);
    ProcessorTypeItems.at(index)->setChecked(true);
    m_session->setBoardType(type);
    Panel2->setVisible(type.commandLine);
    // A board that takes keys one by one leaves the pane as it is; the others edit in it.
    if (!type.commandLine) Memo1->setReadOnly(false);
    setPanelText(7, QString::fromLatin1(type.panelText));
    Memo1->setFocus();
    emit boardTypeChosen(type);
}

void TKorvex::clearCommandLine() { Edit1->clear(); }

void TKorvex::insertPickedWord(const QByteArray &word)
{
    if (Panel2->isVisibleTo(this)) {
        // Only the command line's last character is looked at, for the blank before the word.
        Edit1->setText(Edit1->text() + bytesToText(WordsList::pickText(textToProbeBytes(Edit1->text().right(1)), word)));
        Edit1->setCursorPosition(int(Edit1->text().size()));
        return;
    }
    // Only the pane's last character matters for the blank before the word.
    const QTextDocument *doc = Memo1->document();
    const QString last = doc->lastBlock().text();
    const QByteArray tail = !last.isEmpty() ? textToProbeBytes(last.right(1))
                          : doc->blockCount() > 1 ? QByteArray("\n") : QByteArray();
    appendToPane(WordsList::pickText(tail, word));
    Memo1->ensureCursorVisible();
}

// ---- the console link ------------------------------------------------------------------------

void TKorvex::W10ANSIconsole1Click() { OpenANSIconsole(Paths::executableDir()); }

void TKorvex::CopyData(const QByteArray &lpData)
{
    if (!m_session->serialOpen()) return;
    // The terminal comes back into view when the user types in the console.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    const int end = lpData.indexOf('\0');
    try {
        m_session->sendBytes((end < 0 ? lpData : lpData.left(end)) + '\r');
    } catch (const std::exception &) {
        noteLine(" Warning: COMport Writeline(+CR) from ANSIconsole problem  - unresolved!");
    }
}

// ---- the Telnet link ---------------------------------------------------------------------------

void TKorvex::Setup1Click() { emit telnetSetupRequested(); }

void TKorvex::ConnectviaaSocketdirectly1Click()
{
    guarded([&] {
        TelnetLink *IdTelnet1 = m_session->IdTelnet1;
        if (IdTelnet1->connected() || IdTelnet1->connecting() || !m_telnetSettings) return;
        const int port = telnetPort();
        m_session->telnetStarting();
        IdTelnet1->connectTo(m_telnetSettings->serverAddress().trimmed(), quint16(port));
    });
}

int TKorvex::telnetPort() const
{
    const QString portText = m_telnetSettings->portText();
    int port = 0;
    if (!Settings::parseInteger(portText.toLatin1(), &port))
        throw KorvexError(QStringLiteral("'%1' is not a valid integer value").arg(portText));
    // A port number is 16 bits: a larger value must not quietly become another port.
    if (port < 1 || port > 65535)
        throw KorvexError(QStringLiteral("'%1' is not a valid port number: use 1 to 65535").arg(portText));
    return port;
}

void TKorvex::IdTelnet1Connected()
{
    // Said as the serial port's connect is: in the log and on the status bar.
    const QString where = m_session->IdTelnet1->target();
    noteLine(" TELNET connected to " + where.toLocal8Bit());
    statusBar()->showMessage(QStringLiteral("TELNET connected to %1: the pane shows what the board sends over it").arg(where),
                             kNothingSentMs);
    if (Edit1->isVisible() && Edit1->isEnabled()) Edit1->setFocus();
}

void TKorvex::IdTelnet1ConnectFailed(const QString &reason)
{
    Asker::warning(QStringLiteral("Problem connecting via TELNET \n\n%1.\nCheck the address and port in TELNET > Setup "
                                  "and that the board's Telnet server runs.").arg(reason));
}

void TKorvex::Disconnect2Click()
{
    if (!m_session->telnetConnected()) return;
    // Closing what the user asked to close needs no box: the log and the status bar say it.
    if (m_session->IdTelnet1->closeConnection()) {
        noteLine(" TELNET connection closed down OK");
        statusBar()->showMessage(QStringLiteral("TELNET connection closed down OK"), kNothingSentMs);
    } else {
        Asker::warning(QStringLiteral("Problem disconnecting TELNET "));
    }
}

void TKorvex::Connect2Click()
{
    if (!m_session->serialOpen() || !m_telnetSettings) return;
    guarded([&] { // a name or password with a character that no byte holds is refused with a box
        // The password goes to the board in clear: that is what its login word takes. It
        // never reaches the session log, neither sent nor in the board's echo.
        // Nor is it shown in the pane when the board echoes the line.
        m_session->sessionLog().setSecret(m_telnetSettings->wifiPassword());
        m_paneSecret = bytesToText(m_telnetSettings->wifiPassword());
        // The board's server listens on the port TELNET > Setup connects to: one setting.
        const QByteArray lines[3] = {"z\" " + m_telnetSettings->wifiName() + "\" z\" " + m_telnetSettings->wifiPassword()
                                         + "\" login\r",
                                     "telnetd\r", QByteArray::number(telnetPort()) + " server\r"};
        try {
            for (const QByteArray &line : lines) m_session->sendBytes(line);
        } catch (const std::exception &) {
            // The lines after a failed one are not sent; nothing is reported.
        }
    });
}

// ---- the session log ---------------------------------------------------------------------------

void TKorvex::LogSession1Click()
{
    guarded([&] {
        const QString name = Asker::saveFileName();
        if (name.isEmpty()) return;
        const QString error = m_session->sessionLog().start(name, LogSessionStamps1->isChecked());
        if (!error.isEmpty()) throw KorvexError(error);
        SessionLogPanel->setText(QStringLiteral("Session log: ") + QFileInfo(name).fileName());
        SessionLogPanel->setToolTip(name);
        SessionLogPanel->show();
        StopSessionLog1->setEnabled(true);
        noteLine(" Session log started: " + QFile::encodeName(name));
    });
}

void TKorvex::StopSessionLog1Click()
{
    SessionLog &log = m_session->sessionLog();
    if (!log.active()) return;
    const QByteArray name = QFile::encodeName(log.fileName());
    log.stop();
    SessionLogPanel->hide();
    StopSessionLog1->setEnabled(false);
    noteLine(" Session log stopped: " + name);
}

void TKorvex::sessionLogStopped()
{
    // Said once (the session logs it); the session goes on without the file.
    SessionLogPanel->hide();
    StopSessionLog1->setEnabled(false);
}
