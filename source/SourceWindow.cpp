#include "source/SourceWindow.h"

#include "common/StatusPanels.h"
#include "common/Asker.h"
#include "common/Bytes.h"
#include "common/Errors.h"
#include "common/FindInMemo.h"
#include "common/Handler.h"
#include "common/Tag.h"
#include "common/TextRules.h"
#include "platform/WholeFile.h"
#include "platform/Fonts.h"
#include "platform/Paths.h"
#include "source/CodeEditor.h"
#include "source/Directives.h"
#include "source/EditorChecks.h"
#include "source/IncludeFrame.h"
#include "source/SdCardLines.h"
#include "platform/RegularFile.h"
#include "session/ComPort.h"
#include "terminal/FontStore.h"
#include "session/PaneText.h"
#include "platform/SettingsStore.h"
#include "session/BoardSession.h"
#include "session/ComPort.h"
#include "terminal/WindowPlacement.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QDropEvent>
#include <QMimeData>
#include <QSaveFile>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>


namespace {

const QString kIniFile = QStringLiteral("Korvexterm");
const QByteArray kKey = "Source";
const QString kRecentFile = QStringLiteral("RESENTfileList.txt");
const QString kFilterFile = QStringLiteral("4THopenFilter.txt");
// Forth sources are mostly named .fs or .fth on these boards; the last entry shows everything.
const QByteArray kDefaultFilter =
    "Forth files: .FS .FTH .4TH .F .TXT .S19 .BAT|*.fs;*.fth;*.4th;*.f;*.txt;*.s19;*.bat;|All files|*.*";
const QByteArray kAnyFileFilter = "Any file type you can EDIT!|*.*";
// System colour values as the settings file keeps them.
const int kWindowColor = int(0xFF000005u);
const int kWindowTextColor = int(0xFF000008u);
const int kScrollBarColor = int(0xFF000000u);

QFont verdana(int pixels) { return familyFont(QStringLiteral("Verdana"), pixels); }

// The open dialog's filter as this program stores it ("description|patterns|...", the
// patterns separated by ";") in the form the file dialog takes. "*.*" matches names
// with and without a dot there, as it does on the system the filter files come from.
QString dialogFilter(const QByteArray &stored)
{
    const QList<QByteArray> parts = stored.split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QByteArray &p : parts.at(i + 1).split(';')) {
            const QByteArray pattern = p.trimmed();
            if (pattern.isEmpty()) continue;
            patterns << (pattern == "*.*" ? QStringLiteral("*") : bytesToText(pattern));
        }
        if (patterns.isEmpty()) continue;
        filters << bytesToText(parts.at(i).trimmed()) + QStringLiteral(" (") + patterns.join(QLatin1Char(' '))
                       + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

// A menu caption shows "&" only when doubled.
QString captionOf(const QAction *a) { return a->text().replace(QStringLiteral("&&"), QStringLiteral("&")); }
void setCaption(QAction *a, const QString &name) { a->setText(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"))); }

// A full file name with its folder and an extension: on this system it begins at the
// root; a name with a drive ("C:\...") counts as well.
bool isFullFileName(const QString &name)
{
    return (name.startsWith(QLatin1Char('/')) || name.contains(QStringLiteral(":\\"))) && name.contains(QLatin1Char('.'));
}

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Selects a whole line (from 1) and scrolls its start into view.
void selectLine(QPlainTextEdit *memo, int line)
{
    const QTextBlock b = memo->document()->findBlockByNumber(line - 1);
    if (!b.isValid()) return;
    QTextCursor c(b);
    c.setPosition(b.position() + b.length() - 1);
    c.setPosition(b.position(), QTextCursor::KeepAnchor);
    memo->setTextCursor(c);
    memo->ensureCursorVisible();
}

}

// ---- memo text as bytes ------------------------------------------------------------------

QString memoRawText(const QPlainTextEdit *memo)
{
    // The raw text keeps every character (the plain text would turn no-break spaces into blanks).
    QString raw = memo->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw;
}

QByteArray memoBytes(const QPlainTextEdit *memo, const QString &consequence)
{
    return textToBytes(memoRawText(memo), consequence);
}

void setMemoBytes(QPlainTextEdit *memo, const QByteArray &bytes)
{
    QByteArray text = bytes;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    memo->setPlainText(bytesToText(text));
}

QByteArray memoFileBytes(const QPlainTextEdit *memo, LineEnd end)
{
    return joinFileLines(splitTextLines(memoBytes(memo, QStringLiteral("The file was not written."))), end);
}

int memoLineCount(const QPlainTextEdit *memo)
{
    const QTextDocument *doc = memo->document();
    const int blocks = doc->blockCount();
    return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

int memoTextLength(const QPlainTextEdit *memo)
{
    const QTextDocument *doc = memo->document();
    // characterCount() holds one separator per block, the last one included.
    return doc->characterCount() - 1 + doc->blockCount() - 1;
}

int memoSelectionLength(const QPlainTextEdit *memo)
{
    const QString sel = memo->textCursor().selectedText();
    return int(sel.size() + sel.count(QChar::ParagraphSeparator) + sel.count(QChar::LineSeparator));
}

// ---- the change marker -------------------------------------------------------------------

TShape::TShape(QWidget *parent) : QWidget(parent) {}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = 12;
    p.setPen(QPen(Qt::red, pen));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
}

void TShape::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit mouseDown();
}

// ---- construction ------------------------------------------------------------------------

TSourceFile::TSourceFile(BoardSession *session, QWidget *parent) : HideOnClose<QMainWindow>(parent), m_session(session)
{
    setObjectName(QStringLiteral("SourceFile"));
    setWindowTitle(QStringLiteral("SourceFile"));
    resize(950, 500);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolBar(central);
    layout->addWidget(Panel1);

    // Memo3 lies over the editor while a peek is open.
    auto *editorArea = new QWidget;
    auto *grid = new QGridLayout(editorArea);
    grid->setContentsMargins(0, 0, 0, 0);
    Memo1 = new CodeEditor;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleDescription(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Source editor"));
    Memo1->setFont(verdana(19));
    setPaneFontColorValue(Memo1, kWindowTextColor);
    setPaneBackgroundValue(Memo1, kWindowColor);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(false);
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TSourceFile::Memo1Change);
    Memo3 = new QPlainTextEdit;
    Memo3->setObjectName(QStringLiteral("Memo3"));
    Memo3->setAccessibleDescription(QStringLiteral("Memo3"));
    Memo3->setAccessibleName(QStringLiteral("Include file view"));
    Memo3->setReadOnly(true);
    Memo3->setFont(verdana(16));
    setPaneBackgroundValue(Memo3, kScrollBarColor);
    Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo3->setUndoRedoEnabled(false);
    Memo3->setContextMenuPolicy(Qt::NoContextMenu); // the right button opens the file elsewhere
    Memo3->hide();
    grid->addWidget(Memo1, 0, 0);
    grid->addWidget(Memo3, 0, 0);
    layout->addWidget(editorArea, 1);

    Panel2 = new QFrame;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(20);
    auto *strip = new QHBoxLayout(Panel2);
    strip->setContentsMargins(0, 0, 0, 0);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setAccessibleDescription(QStringLiteral("ProgressBar1"));
    ProgressBar1->setAccessibleName(QStringLiteral("Upload progress"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    strip->addWidget(ProgressBar1);
    // The upload's figures beside the bar. Of a fixed size, wide enough for long ones: the
    // bar keeps its length while they change, and a new text lays nothing out again.
    lbUploadRate = new QLabel;
    lbUploadRate->setObjectName(QStringLiteral("lbUploadRate"));
    lbUploadRate->setAccessibleDescription(QStringLiteral("lbUploadRate"));
    lbUploadRate->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbUploadRate->setFixedSize(
        QFontMetrics(lbUploadRate->font()).horizontalAdvance(QStringLiteral("00000 of 00000 lines, 0000 lines/s, 00:00 left")) + 8,
        Panel2->height());
    strip->addWidget(lbUploadRate);
    layout->addWidget(Panel2);

    // Hidden helpers.
    auto hiddenMemo = [&](const char *name) {
        auto *m = new QPlainTextEdit(central);
        m->setObjectName(QString::fromLatin1(name));
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setUndoRedoEnabled(false);
        m->hide();
        return m;
    };
    Memo2 = hiddenMemo("Memo2");
    MemoSourceFileList = hiddenMemo("MemoSourceFileList");
    ListBox1 = new QListWidget(central);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->hide();
    IncludeFrame1 = new TIncludeFrame(central);
    IncludeFrame1->setObjectName(QStringLiteral("IncludeFrame1"));
    IncludeFrame1->setAccessibleDescription(QStringLiteral("IncludeFrame1"));
    IncludeFrame1->setGeometry(40, 93, 817, 240);
    IncludeFrame1->hide();
    setCentralWidget(central);

    buildMenus();
    buildStatusBar();
    Checks = new EditorChecks(this, static_cast<CodeEditor *>(Memo1), m_session, [this] { return currentFileName(); },
                              [this] { return Engine->isRunning(); });
    connect(Checks, &EditorChecks::logMessage, this, &TSourceFile::logMessage);
    Checks->attachIncludeView(Memo3);
    // Key and mouse handlers of the editor, the peek view and the search box.
    for (QObject *o : {static_cast<QObject *>(Memo1), static_cast<QObject *>(Memo1->viewport()),
                       static_cast<QObject *>(Memo3), static_cast<QObject *>(Memo3->viewport()),
                       static_cast<QObject *>(Edit1)})
        o->installEventFilter(this);

    Engine = new UploadEngine(this, m_session->ComPort1, btCancel, this);
    m_followTimer = new QTimer(this);
    m_followTimer->setSingleShot(true);
    m_followTimer->setInterval(kFollowMs);
    connect(m_followTimer, &QTimer::timeout, this, &TSourceFile::showFollowedLine);
    // The session's receive path decides when the board has answered.
    m_session->setGoOnAtFirstLineEnd(cbFirstLineEnd->isChecked());
    connect(cbFirstLineEnd, &QCheckBox::toggled, m_session, &BoardSession::setGoOnAtFirstLineEnd);
    // While the compile question is open the upload sends nothing further.
    connect(m_session, &BoardSession::compileQuestionOpened, Engine, &UploadEngine::hold);
    connect(m_session, &BoardSession::compileQuestionClosed, Engine, &UploadEngine::release);
    connect(m_session, &BoardSession::compileQuestionOpened, this, &TSourceFile::showComplaintLine);
    connect(m_session, &BoardSession::compileQuestionClosed, this, &TSourceFile::complaintQuestionClosed);
    connect(m_session, &BoardSession::uploadCancelRequested, this, &TSourceFile::btCancelClick);
    connect(m_session, &BoardSession::sdPromptSeen, this, &TSourceFile::SdPromptSeen);
    connect(Engine, &UploadEngine::linesFinished, this, &TSourceFile::sdLinesFinished);
    // A port that closes or loses its device ends a running upload at once.
    connect(m_session, &BoardSession::serialClosed, Engine, [this] { Engine->portClosed(m_session->ComPort1->closeDescription()); });
    connect(m_session, &BoardSession::serialOpened, this, &TSourceFile::updateResumeButton);
    connect(m_session, &BoardSession::serialClosed, this, &TSourceFile::updateResumeButton);
    FormCreate();
}

TSourceFile::~TSourceFile()
{
    // The engine calls back into this window: it goes first.
    delete Engine;
    Engine = nullptr;
}

void TSourceFile::buildToolBar(QWidget *central)
{
    Panel1 = new QFrame(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(65);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto *rows = new QVBoxLayout(Panel1);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(3);
    auto *first = new QHBoxLayout;
    auto *second = new QHBoxLayout;
    rows->addLayout(first);
    rows->addLayout(second);

    auto button = [&](const QString &caption, const char *name) {
        auto *b = new QPushButton(caption);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleDescription(QString::fromLatin1(name));
        b->setAutoDefault(false);
        first->addWidget(b);
        return b;
    };
    Button1 = button(QStringLiteral("Send all text to processor"), "Button1");
    Button2 = button(QStringLiteral("Send selected text to processor"), "Button2");
    btCancel = button(QStringLiteral("Cancel upload"), "btCancel");
    setCancelRequest(btCancel, CancelRequest::None);
    btFind = button(QStringLiteral("Search in source"), "btFind");
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleDescription(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Search text"));
    Edit1->setFixedWidth(121);
    first->addWidget(Edit1);
    btAgain = button(QStringLiteral("Search again"), "btAgain");
    Button3 = button(QStringLiteral("CLOSE \"peek\" into include file: Doubleclick in file window below"), "Button3");
    Button3->hide(); // a hint while a peek is open; it does nothing when clicked
    first->addStretch(1);
    Shape1 = new TShape;
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setAccessibleDescription(QStringLiteral("Shape1"));
    Shape1->setAccessibleName(QStringLiteral("Source has been changed"));
    Shape1->setToolTip(QStringLiteral("Source has been changed! If you click here File can be saved"));
    Shape1->setFixedSize(24, 23);
    Shape1->hide();
    first->addWidget(Shape1);

    auto check = [&](const QString &caption, const char *name) {
        auto *c = new QCheckBox(caption);
        c->setObjectName(QString::fromLatin1(name));
        c->setAccessibleDescription(QString::fromLatin1(name));
        c->setChecked(true);
        second->addWidget(c);
        return c;
    };
    cb1 = check(QStringLiteral("Accept  INCLUDE files"), "cb1");
    lbIncludeLevel = new QLabel(QStringLiteral("(Include level: 0)"));
    lbIncludeLevel->setObjectName(QStringLiteral("lbIncludeLevel"));
    lbIncludeLevel->setAccessibleDescription(QStringLiteral("lbIncludeLevel"));
    setTag(lbIncludeLevel, 0);
    second->addWidget(lbIncludeLevel);
    cbClearScreen = check(QStringLiteral("ClearScreen @ each \\ include"), "cbClearScreen");
    cbClearScreen->setToolTip(QStringLiteral("Clears Terminal screen at each new included file to speed up compilation"));
    cbSkipComments = check(QStringLiteral("Skip \\ comment lines"), "cbSkipComments");
    cbFirstLineEnd = check(QStringLiteral("Go on at the first line end"), "cbFirstLineEnd");
    cbFirstLineEnd->setChecked(false);
    cbFirstLineEnd->setMinimumWidth(40); // a narrow window clips its caption rather than growing
    cbFirstLineEnd->setToolTip(QStringLiteral("Send the next line as soon as the board's reply holds a line end, "
                                              "instead of waiting for its prompt. Faster on some boards, but a line "
                                              "that prints several lines makes the board lose what comes next."));
    // On this row: the first one has no room left in a window of the smallest stored size.
    btResume = new QPushButton(QStringLiteral("Resume upload"));
    btResume->setObjectName(QStringLiteral("btResume"));
    btResume->setAccessibleName(QStringLiteral("Resume upload"));
    btResume->setAutoDefault(false);
    btResume->setToolTip(QStringLiteral("Go on with the upload that stopped, at the line where it stopped"));
    btResume->setEnabled(false);
    second->addWidget(btResume);
    Edit2 = new QLineEdit;
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setAccessibleDescription(QStringLiteral("Edit2"));
    Edit2->setAccessibleName(QStringLiteral("Peeked file"));
    QFont bold = Edit2->font();
    bold.setBold(true);
    Edit2->setFont(bold);
    Edit2->setReadOnly(true);
    Edit2->hide();
    second->addWidget(Edit2, 1);
    second->addStretch(1);

    connect(Button1, &QPushButton::clicked, this, &TSourceFile::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TSourceFile::Button2Click);
    connect(btCancel, &QPushButton::clicked, this, &TSourceFile::btCancelClick);
    connect(btResume, &QPushButton::clicked, this, &TSourceFile::btResumeClick);
    connect(btFind, &QPushButton::clicked, this, [this] { btFindClick(btFind); });
    connect(btAgain, &QPushButton::clicked, this, &TSourceFile::btAgainClick);
    connect(Shape1, &TShape::mouseDown, this, &TSourceFile::Shape1MouseDown);
}

void TSourceFile::buildMenus()
{
    QMenuBar *bar = menuBar();
    auto named = [](QAction *a, const char *name) {
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    File1 = named(file->menuAction(), "File1");
    connect(file, &QMenu::aboutToShow, this, &TSourceFile::File1Click);
    Openasourcetextfile1 = named(file->addAction(QStringLiteral("Open a source/text file"), this,
                                                 &TSourceFile::Openasourcetextfile1Click),
                                 "Openasourcetextfile1");
    QMenu *recent = file->addMenu(QStringLiteral("Open RESENT file"));
    OpenRESENTfile1 = named(recent->menuAction(), "OpenRESENTfile1");
    for (int i = 0; i < RecentCount; ++i) {
        QAction *a = recent->addAction(QString());
        a->setObjectName(QStringLiteral("Oldfile%1").arg(i));
        connect(a, &QAction::triggered, this, [this, a] { Oldfile0Click(a); });
        Oldfile[i] = a;
    }
    Openanyfiletypeforediting1 = named(file->addAction(QStringLiteral("Open any file type for editing"), this,
                                                       &TSourceFile::Openanyfiletypeforediting1Click),
                                       "Openanyfiletypeforediting1");
    Savecontentinasourcetextfile1 = named(file->addAction(QStringLiteral("Save content in a source/text file"), this,
                                                          &TSourceFile::Savecontentinasourcetextfile1Click),
                                          "Savecontentinasourcetextfile1");
    Savecontentinthesamefile1 = named(file->addAction(QStringLiteral("Save content in  the same file"), this,
                                                      &TSourceFile::Savecontentinthesamefile1Click),
                                      "Savecontentinthesamefile1");
    Deletethecurrentlyopenedfile1 = named(file->addAction(QStringLiteral("Delete the currently opened file"), this,
                                                          &TSourceFile::Deletethecurrentlyopenedfile1Click),
                                          "Deletethecurrentlyopenedfile1");
    ConvertSourcefiletolowercase1 = named(file->addAction(QStringLiteral("Convert Sourcefile to lowercase"), this,
                                                          &TSourceFile::ConvertSourcefiletolowercase1Click),
                                          "ConvertSourcefiletolowercase1");
    ConvertSourcefiletoUPPERCASE1 = named(file->addAction(QStringLiteral("Convert Sourcefile to UPPERCASE"), this,
                                                          &TSourceFile::ConvertSourcefiletoUPPERCASE1Click),
                                          "ConvertSourcefiletoUPPERCASE1");
    Printcurrentsourcefile1 = named(file->addAction(QStringLiteral("Print current sourcefile"), this,
                                                    &TSourceFile::Printcurrentsourcefile1Click),
                                    "Printcurrentsourcefile1");
    PrinterSETUP = named(file->addAction(QStringLiteral("Printer SETUP"), this, &TSourceFile::PrinterSETUPClick),
                         "PrinterSETUP");

    // The platform's keys for open, save and save as.
    Openasourcetextfile1->setShortcut(QKeySequence::Open);
    Savecontentinthesamefile1->setShortcut(QKeySequence::Save);
    Savecontentinasourcetextfile1->setShortcut(QKeySequence::SaveAs);
    QMenu *search = bar->addMenu(QStringLiteral("S&earch"));
    Find1 = named(search->addAction(QStringLiteral("Find..."), this, [this] {
                      Edit1->setFocus(Qt::ShortcutFocusReason);
                      Edit1->selectAll();
                  }),
                  "Find1");
    Find1->setShortcut(QKeySequence::Find);
    FindNext1 = named(search->addAction(QStringLiteral("Find next"), this, [this] { btAgain->click(); }), "FindNext1");
    // Not F3, the platform's other find-next key: F1 to F8 are the macros' keys.
    FindNext1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    QMenu *clear = bar->addMenu(QStringLiteral("&Clear screen"));
    Clearscreen1 = named(clear->menuAction(), "Clearscreen1");
    SureClearscreen1 = named(clear->addAction(QStringLiteral("Sure? (Clear screen)"), this,
                                              &TSourceFile::SureClearscreen1Click),
                             "SureClearscreen1");

    QMenu *sd = bar->addMenu(QStringLiteral("ESP32-&SDCard"));
    ESP32SDCard1 = named(sd->menuAction(), "ESP32SDCard1");
    SDbegin1 = named(sd->addAction(QStringLiteral("SDbegin"), this, &TSourceFile::SDbegin1Click), "SDbegin1");
    DIRfromSDcard1 = named(sd->addAction(QStringLiteral("DIR from SDcard"), this, &TSourceFile::DIRfromSDcard1Click),
                           "DIRfromSDcard1");
    SetSDCardfilename1 = named(sd->addAction(QStringLiteral("Set SD-Card filename"), this,
                                             &TSourceFile::SetSDCardfilename1Click),
                               "SetSDCardfilename1");
    ReadfromSDcard1 = named(sd->addAction(QStringLiteral("Read from SDcard"), this, &TSourceFile::ReadfromSDcard1Click),
                            "ReadfromSDcard1");
    SavetoSDcard1 = named(sd->addAction(QStringLiteral("Save to SDcard"), this, &TSourceFile::SavetoSDcard1Click),
                          "SavetoSDcard1");
    setSdPrompt(SavetoSDcard1, SdPrompt::Waiting);
    DeleteFileonSDcard1 = named(sd->addAction(QStringLiteral("Delete a File on SDcard"), this,
                                              &TSourceFile::DeleteFileonSDcard1Click),
                                "DeleteFileonSDcard1");

    QMenu *look = bar->addMenu(QStringLiteral("F&ont and Color"));
    FontandColor1 = named(look->menuAction(), "FontandColor1");
    Font1 = named(look->addAction(QStringLiteral("Font"), this, &TSourceFile::Font1Click), "Font1");
    BackgroundColor1 = named(look->addAction(QStringLiteral("Background Color"), this, &TSourceFile::BackgroundColor1Click),
                             "BackgroundColor1");
}

void TSourceFile::buildStatusBar()
{
    static const char *const design[PanelCount] = {"Textsize", "Input-filename", "", "[ SD-Card Filename ]"};
    static const int widths[PanelCount] = {150, 450, 150, 50};
    statusBar()->setFixedHeight(33);
    addStatusPanels(statusBar(), design, widths, PanelCount, StatusPanel);
    showWholeName(StatusPanel[1]); // the file
}

void TSourceFile::setPanelText(int panel, const QString &text) { StatusPanel[panel]->setText(text); }
QString TSourceFile::panelText(int panel) const { return StatusPanel[panel]->text(); }

QPrinter *TSourceFile::Printer()
{
    if (!m_printer) m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_printer.get();
}

// ---- create, show, close -----------------------------------------------------------------

void TSourceFile::FormCreate()
{
    guarded([&] {
        LoadFontFromIni(kIniFile, "EditorFont", Memo1);
        LoadMemoColorFromIni(kIniFile, "EditorColor", Memo1);
    });
}

void TSourceFile::showEvent(QShowEvent *event)
{
    HideOnClose<QMainWindow>::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TSourceFile::FormShow()
{
    guarded([&] {
        const QString recent = Paths::dataDir() + QLatin1Char('/') + kRecentFile;
        if (QFileInfo::exists(recent)) {
            ListBox1->clear();
            for (const QByteArray &line : splitTextLines(readWholeFile(recent))) ListBox1->addItem(QFile::decodeName(line));
        }
        restoreWindowPlacement(this, kKey, QRect(350, 350, 950, 500));
    });
}

void TSourceFile::closed() { FormClose(); }

void TSourceFile::FormClose()
{
    guarded([&] {
        storeWindowPlacement(this, kKey);
    });
}

// ---- the editor ----------------------------------------------------------------------------

void TSourceFile::ShowTextLengths()
{
    setPanelText(0, QStringLiteral("TextSize %1 / %2").arg(memoTextLength(Memo1)).arg(memoSelectionLength(Memo1)));
}

void TSourceFile::Memo1Change()
{
    ShowTextLengths();
    setPanelText(2, QStringLiteral("Text-Changed/Updated!"));
    Shape1->show();
}

void TSourceFile::Memo1Click()
{
    Edit2->clear();
    Button3->hide();
}

bool TSourceFile::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == Memo1->viewport() && (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)) {
        // A file dropped on the editor is opened, as the open dialog opens one; other drops
        // (text) are the editor's own.
        auto *drop = static_cast<QDropEvent *>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (urls.size() == 1 && urls.first().isLocalFile()) {
            drop->acceptProposedAction();
            if (type == QEvent::Drop) {
                const QString name = urls.first().toLocalFile();
                QTimer::singleShot(0, this, [this, name] {
                    guarded([&] {
                        if (settleUnsavedEdits()) openNamedFile(name);
                    });
                });
            }
            return true;
        }
    }
    if (watched == Memo1->viewport()) {
        if (type == QEvent::MouseButtonDblClick) {
            auto *m = static_cast<QMouseEvent *>(event);
            if (m->button() == Qt::LeftButton) {
                // The word a double click takes runs from blank to blank, so that a quoted
                // file name such as "lib.fs" comes with its quotes and its extension.
                selectBlankDelimitedWord(m->position().toPoint());
                m_dblClickPending = true;
                guarded([&] { Memo1DblClick(); });
                return true;
            }
        } else if (type == QEvent::MouseButtonPress) {
            m_dblClickPending = false;
        } else if (type == QEvent::MouseButtonRelease) {
            const bool click = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !m_dblClickPending;
            m_dblClickPending = false;
            // Let the editor finish its own selection first, then show its lengths.
            QMetaObject::invokeMethod(this, [this, click] {
                if (click) Memo1Click();
                ShowTextLengths();
            }, Qt::QueuedConnection);
        }
    } else if (watched == Memo1) {
        if (type == QEvent::KeyRelease) ShowTextLengths();
    } else if (watched == Memo3->viewport()) {
        if (type == QEvent::MouseButtonDblClick) {
            Memo3DblClick();
            return true;
        }
        if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            // Close the peek, then open the peeked file in the user's own editor.
            const QString path = m_peekPath;
            closePeek();
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            return true;
        }
    } else if (watched == Memo3) {
        if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            closePeek();
            return true;
        }
    } else if (watched == Edit1) {
        if (type == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) btFind->click();
        }
    }
    return HideOnClose<QMainWindow>::eventFilter(watched, event);
}

void TSourceFile::selectBlankDelimitedWord(const QPoint &viewportPos)
{
    QTextCursor c = Memo1->cursorForPosition(viewportPos);
    const QTextBlock block = c.block();
    const QString text = block.text();
    int at = c.positionInBlock();
    if (text.isEmpty()) {
        Memo1->setTextCursor(c);
        return;
    }
    if (at >= text.size()) at = int(text.size()) - 1;
    const bool blank = isBlank(text.at(at));
    int begin = at;
    int end = at + 1;
    while (begin > 0 && isBlank(text.at(begin - 1)) == blank) --begin;
    while (end < text.size() && isBlank(text.at(end)) == blank) ++end;
    c.setPosition(block.position() + begin);
    c.setPosition(block.position() + end, QTextCursor::KeepAnchor);
    Memo1->setTextCursor(c);
}

void TSourceFile::Memo1DblClick()
{
    QByteArray name = textToProbeBytes(Memo1->textCursor().selectedText());
    QByteArray left, right;
    if (name.contains('<') && name.contains('>')) {
        SplitAtChar(name, '<', &left, &right);
        SplitAtChar(right, '>', &name, &right);
    }
    if (name.contains('"')) {
        SplitAtChar(name, '"', &left, &right);
        SplitAtChar(right, '"', &name, &right);
    }
    // Looked up as an include name is: beside the editor's file first, then in the current folder.
    const QString path = QFile::decodeName(resolveIncludeName(name, QFile::encodeName(panelText(1))));
    // A double click selects a word; it peeks (and says when the file is not there) only on an
    // include directive's file name, or on a word that names a file that is there.
    const QByteArray line = textToProbeBytes(Memo1->textCursor().block().text());
    const Directives::Found directive = Directives::findDirective(line, Directives::Context::SourceWindow);
    QByteArray included;
    const bool onIncludeName = directive.found() && !directive.lineIsCode && !directive.endOfFile
                               && GetParseFilename(line, &included) && !name.isEmpty()
                               && asciiLower(included) == asciiLower(name);
    if (!onIncludeName && (name.isEmpty() || !QFileInfo(path).isFile())) return;
    Edit2->setText(bytesToText(name));
    // Only a regular file of a sane size: a FIFO or a device must not hold the window.
    RegularFile::Result file;
    file.outcome = RegularFile::Outcome::Missing;
    if (!name.isEmpty()) file = RegularFile::read(path);
    if (file.outcome != RegularFile::Outcome::Read) {
        QString text = QStringLiteral("File not found!!");
        if (file.outcome != RegularFile::Outcome::Missing)
            text += QStringLiteral("\n\n%1 %2.").arg(QDir::toNativeSeparators(path), file.why);
        Asker::warning(text);
        return;
    }
    setMemoBytes(Memo3, file.data);
    m_peekPath = QFileInfo(path).absoluteFilePath();
    Edit2->show();
    Button3->show();
    Panel1->setEnabled(false); // no upload, search or check box during a peek
    m_peekOpen = true;
    Memo3->show();
    Memo3->raise();
    Memo3->setFocus();
}

void TSourceFile::Memo3DblClick() { closePeek(); }

void TSourceFile::closePeek()
{
    Memo3->hide();
    Memo3->clear();
    Edit2->hide();
    Button3->hide();
    Panel1->setEnabled(true);
    m_peekOpen = false;
    Memo1->setFocus();
}

void TSourceFile::Shape1MouseDown() { Savecontentinthesamefile1Click(); }

// ---- search ------------------------------------------------------------------------------

void TSourceFile::btFindClick(QObject *sender)
{
    guarded([&] {
        if (memoTextLength(Memo1) <= 20 || Edit1->text().isEmpty()) return;
        Memo1->setFocus();
        if (sender != btAgain) {
            QTextCursor c = Memo1->textCursor();
            c.setPosition(0);
            Memo1->setTextCursor(c);
            Memo1->ensureCursorVisible();
        }
        FindInMemo(Memo1, textToProbeBytes(Edit1->text()), FindIgnoreCase);
    });
}

void TSourceFile::btAgainClick() { btFindClick(btAgain); }

// ---- files ---------------------------------------------------------------------------------

void TSourceFile::loadIntoEditor(const QString &name)
{
    // Only a regular file of a sane size, as for include files.
    const RegularFile::Result read = RegularFile::read(name);
    if (read.outcome != RegularFile::Outcome::Read)
        throw KorvexError(QStringLiteral("Cannot open file \"%1\": it %2.").arg(QDir::toNativeSeparators(name), read.why));
    const QByteArray &file = read.data;
    setMemoBytes(Memo1, file);
    m_lineEnd = lineEndOf(file);
    markSaved();
    if (Engine && !Engine->isRunning()) { // the last upload's figures are not this file's
        lbUploadRate->clear();
        ProgressBar1->setValue(0);
    }
}

void TSourceFile::markSaved() { Memo1->document()->setModified(false); }

bool TSourceFile::settleUnsavedEdits()
{
    if (!Memo1->document()->isModified()) return true;
    const QString name = panelText(1);
    const bool named = QFileInfo(name).isAbsolute();
    switch (Asker::saveChanges(QStringLiteral("SourceFile"),
                               QStringLiteral("Save changes to %1?").arg(named ? name : QStringLiteral("Untitled")))) {
    case Asker::SaveChoice::Cancel: return false;
    case Asker::SaveChoice::Discard: return true;
    case Asker::SaveChoice::Save: break;
    }
    // A failed save (a character without its byte, a folder that is gone) is shown and
    // keeps everything as it was.
    bool saved = false;
    guarded([&] {
        if (named) {
            writeWholeFile(name, memoFileBytes(Memo1, m_lineEnd));
            setPanelText(2, QString());
            Shape1->hide();
            markSaved();
            saved = true;
        } else {
            saved = saveUnderNewName();
        }
    });
    return saved;
}

void TSourceFile::openWithFilter(const QString &filter)
{
    if (!settleUnsavedEdits()) return;
    const QString name = Asker::openFileName(filter);
    if (name.isEmpty()) return;
    openNamedFile(name);
}

void TSourceFile::OpenFile(const QString &name)
{
    openNamedFile(name);
    show();
    raise();
    activateWindow();
}

void TSourceFile::openNamedFile(const QString &name)
{
    loadIntoEditor(name);
    // The chosen file's folder becomes the current one: the filter file and relative
    // include names are looked up there from now on.
    QDir::setCurrent(QFileInfo(name).absolutePath());
    setPanelText(1, name);
    Settings::UserKeys().writeString(kKey, "Filename", QFile::encodeName(name));
    SourceFileName = name;
    UpdateRESENTfileList();
    setPanelText(2, QString());
    ShowTextLengths();
    Shape1->hide();
}

void TSourceFile::Openasourcetextfile1Click()
{
    guarded([&] {
        // The built-in filter is not written out: opening a folder adds no file to it.
        QByteArray filter = kDefaultFilter;
        if (QFileInfo::exists(kFilterFile)) {
            try {
                // A filter may be spread over several lines; the line ends are no part of it.
                const QList<QByteArray> lines = splitTextLines(readWholeFile(QFileInfo(kFilterFile).absoluteFilePath(), RegularFile::kSettingsMaxBytes));
                filter.clear();
                for (const QByteArray &line : lines) filter += line;
            } catch (const KorvexError &e) {
                Asker::warning(e.message() + QStringLiteral(" The built-in filter is used."));
            }
        }
        openWithFilter(dialogFilter(filter));
    });
}

void TSourceFile::Openanyfiletypeforediting1Click()
{
    guarded([&] { openWithFilter(dialogFilter(kAnyFileFilter)); });
}

void TSourceFile::File1Click()
{
    for (int i = 0; i < RecentCount && i < ListBox1->count(); ++i) setCaption(Oldfile[i], ListBox1->item(i)->text());
}

void TSourceFile::Oldfile0Click(QAction *sender)
{
    guarded([&] { OldfileNClick(captionOf(sender)); });
}

void TSourceFile::OldfileNClick(const QString &name)
{
    const QFileInfo info(name);
    if (!name.isEmpty() && info.exists() && !info.isDir()) {
        if (!settleUnsavedEdits()) return;
        loadIntoEditor(name);
        setPanelText(1, name);
        setPanelText(2, QString());
        ShowTextLengths();
        SourceFileName = name;
        UpdateRESENTfileList();
    } else {
        Asker::message(QStringLiteral("Korvexterm"), QStringLiteral("File does not exist (here) any longer!"));
    }
    Shape1->hide();
}

void TSourceFile::UpdateRESENTfileList()
{
    const QByteArray wanted = asciiLower(QFile::encodeName(SourceFileName));
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (asciiLower(QFile::encodeName(ListBox1->item(i)->text())) == wanted) {
            delete ListBox1->takeItem(i);
            break;
        }
    }
    ListBox1->insertItem(0, SourceFileName);
    while (ListBox1->count() > RecentCount) delete ListBox1->takeItem(ListBox1->count() - 1);
    QByteArray out;
    for (int i = 0; i < ListBox1->count(); ++i) out += QFile::encodeName(ListBox1->item(i)->text()) + "\r\n";
    Paths::ensureDir(Paths::dataDir());
    writeWholeFile(Paths::dataDir() + QLatin1Char('/') + kRecentFile, out);
    for (int i = 0; i < ListBox1->count(); ++i) setCaption(Oldfile[i], ListBox1->item(i)->text());
}

void TSourceFile::Savecontentinasourcetextfile1Click()
{
    guarded([&] { saveUnderNewName(); });
}

bool TSourceFile::saveUnderNewName()
{
    // Refused before the dialog: no name is asked for a text that cannot be written.
    const QByteArray bytes = memoFileBytes(Memo1, m_lineEnd);
    const QString name = Asker::saveFileName();
    if (name.isEmpty()) return false;
    QDir::setCurrent(QFileInfo(name).absolutePath());
    setPanelText(1, name);
    writeWholeFile(name, bytes);
    setPanelText(2, QString());
    Settings::UserKeys().writeString(kKey, "Filename", QFile::encodeName(name));
    SourceFileName = name;
    Shape1->hide();
    markSaved();
    return true;
}

void TSourceFile::Savecontentinthesamefile1Click()
{
    guarded([&] {
        const QString name = panelText(1);
        if (!isFullFileName(name)) return;
        const QByteArray bytes = memoFileBytes(Memo1, m_lineEnd); // refused before the question
        if (!Asker::question(QStringLiteral("Save current source in this/same file?"), name)) return;
        writeWholeFile(name, bytes);
        setPanelText(2, QString());
        Shape1->hide();
        markSaved();
    });
}

void TSourceFile::Deletethecurrentlyopenedfile1Click()
{
    guarded([&] {
        if (!Asker::confirm(QStringLiteral("Are you SURE you will delete current file: ") + SourceFileName + QStringLiteral(" ?")))
            return;
        QFile::remove(SourceFileName); // a file that is gone or locked is no error here
        Memo1->clear();
        m_lineEnd = LineEnd::CrLf; // what is typed now is a new file
        markSaved();
        setPanelText(1, QString());
        setPanelText(2, QString());
        ShowTextLengths();
        Shape1->hide();
    });
}

void TSourceFile::SureClearscreen1Click()
{
    Memo1->clear();
    m_lineEnd = LineEnd::CrLf;
    markSaved();
    for (int i = 0; i < 3; ++i) setPanelText(i, QString());
    Shape1->hide();
}

void TSourceFile::convertCase(bool toUpper)
{
    // Only A to Z change; every other character stays, whether a byte holds it or not.
    QString converted = memoRawText(Memo1);
    for (QChar &c : converted) {
        const char16_t u = c.unicode();
        if (toUpper && u >= 'a' && u <= 'z') c = QChar(u - 'a' + 'A');
        else if (!toUpper && u >= 'A' && u <= 'Z') c = QChar(u - 'A' + 'a');
    }
    const int position = Memo1->textCursor().position();
    const int vertical = Memo1->verticalScrollBar()->value();
    const int horizontal = Memo1->horizontalScrollBar()->value();
    // One edit, so that a single undo brings the old text back.
    QTextCursor all(Memo1->document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(converted);
    all.endEditBlock();
    QTextCursor caret(Memo1->document());
    caret.setPosition(qMin(position, Memo1->document()->characterCount() - 1));
    Memo1->setTextCursor(caret);
    Memo1->verticalScrollBar()->setValue(vertical);
    Memo1->horizontalScrollBar()->setValue(horizontal);
}

void TSourceFile::ConvertSourcefiletolowercase1Click() { convertCase(false); }
void TSourceFile::ConvertSourcefiletoUPPERCASE1Click() { convertCase(true); }

// The page is laid out in units of 1/600 inch: each line at x = 500, the first at
// y = 300, 150 apart, and a new page before a line that would lie below 7000, which
// gives 45 lines a page. When a page is too short for that, everything shrinks alike.
void TSourceFile::Printcurrentsourcefile1Click()
{
    guarded([&] {
        // The printer draws the text itself: nothing goes through bytes here.
        QStringList lines = memoRawText(Memo1).split(QLatin1Char('\n'));
        if (lines.last().isEmpty()) lines.removeLast(); // a break at the very end opens no line
        if (lines.isEmpty()) return;
        QPrinter *printer = Printer();
        if (!Asker::printDialog(printer)) return;
        QPainter painter;
        if (!painter.begin(printer)) throw KorvexError(QStringLiteral("The printer could not be started"));
        const qreal fit = printer->resolution() / 600.0;
        const qreal unit = qMin(fit, painter.viewport().height() / 7150.0);
        QFont font = Memo1->font();
        if (font.pointSizeF() <= 0) font.setPointSizeF(font.pixelSize() * 72.0 / 96.0); // pixels of a 96-dpi screen
        font.setPointSizeF(font.pointSizeF() * unit / fit);
        painter.setFont(font);
        const qreal ascent = QFontMetricsF(font, printer).ascent();
        int y = 300;
        for (const QString &line : lines) {
            if (y > 7000) {
                printer->newPage();
                y = 300;
            }
            painter.drawText(QPointF(500 * unit, y * unit + ascent), line);
            y += 150;
        }
        painter.end();
    });
}

void TSourceFile::PrinterSETUPClick()
{
    guarded([&] { Asker::printerSetup(Printer()); });
}

void TSourceFile::Font1Click()
{
    guarded([&] {
        QFont f = Memo1->font();
        if (!Asker::chooseFont(&f)) return;
        Memo1->setFont(f);
        SaveFontToIni(kIniFile, "EditorFont", Memo1);
    });
}

void TSourceFile::BackgroundColor1Click()
{
    guarded([&] {
        QColor c = Memo1->palette().color(QPalette::Base);
        if (!Asker::chooseColor(&c)) return;
        setPaneBackgroundValue(Memo1, valueFromColor(c));
        SaveMemoColorToIni(kIniFile, "EditorColor", Memo1);
    });
}

// ---- upload ------------------------------------------------------------------------------

void TSourceFile::Button1Click()
{
    guarded([&] {
        if (memoLineCount(Memo1) >= 1) SendTextToMCU(1);
    });
}

void TSourceFile::Button2Click()
{
    guarded([&] {
        if (memoLineCount(Memo1) >= 2) SendTextToMCU(2);
    });
}

void TSourceFile::SendTextToMCU(int mode)
{
    // One upload at a time: a second one is refused (its buttons are disabled meanwhile).
    if (Engine->isRunning()) return;
    MemoSourceFileList->clear();
    int firstLine = 1; // of the staged text, in the editor
    QTextCursor selection; // a resume takes what the sent selection spans by then
    if (mode == 1) {
        Memo2->setPlainText(memoRawText(Memo1));
    } else {
        const QTextCursor c = Memo1->textCursor();
        QString selected = c.selectedText();
        selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        selected.replace(QChar::LineSeparator, QLatin1Char('\n'));
        Memo2->setPlainText(selected);
        firstLine = Memo1->document()->findBlock(c.selectionStart()).blockNumber() + 1;
        selection = c;
    }
    // Words the board does not know: asked about first, when the user wants that.
    if (portOpen()) {
        const QTextCursor c = Memo1->textCursor();
        const QTextDocument *doc = Memo1->document();
        const int first = mode == 1 ? 1 : doc->findBlock(c.selectionStart()).blockNumber() + 1;
        const int last = mode == 1 ? doc->blockCount() : doc->findBlock(c.selectionEnd()).blockNumber() + 1;
        if (!Checks->confirmUpload(first, last)) return;
    }
    // A character that no byte holds stops the upload before its first line, with a box
    // that names it and its line in the editor. With the port closed nothing is shown.
    const QList<QByteArray> lines =
        portOpen() ? splitTextLines(textToBytes(memoRawText(Memo2), QStringLiteral("Nothing was sent to the board."), firstLine))
                   : QList<QByteArray>();
    setSendButtonsEnabled(false);
    // Kept for the complaint line and a resume; an upload that does not start changes nothing.
    const int keptFirstLine = m_stagedFirstLine;
    m_stagedFirstLine = firstLine;
    if (Engine->start(lines)) m_stagedSelection = selection;
    else m_stagedFirstLine = keptFirstLine;
    if (!Engine->isRunning()) setSendButtonsEnabled(true);
}

void TSourceFile::setSendButtonsEnabled(bool enabled)
{
    Button1->setEnabled(enabled);
    Button2->setEnabled(enabled);
    if (enabled) updateResumeButton();
    else btResume->setEnabled(false);
}

void TSourceFile::updateResumeButton()
{
    if (!Engine) return;
    btResume->setEnabled(!Engine->isRunning() && Engine->canResume() && portOpen());
}

QByteArray TSourceFile::placeText(const UploadEngine::LinePlace &place) const
{
    const int line = place.level == 0 ? m_stagedFirstLine + place.line - 1 : place.line;
    const QByteArray file = place.file.isEmpty() ? QByteArray("(text not saved)") : place.file;
    return file + " line " + QByteArray::number(line);
}

void TSourceFile::btResumeClick()
{
    guarded([&] {
        if (Engine->isRunning() || !Engine->canResume() || !portOpen()) return;
        // The editor's text now: the whole of it, or what the sent selection spans now.
        QString text = memoRawText(Memo1);
        if (!m_stagedSelection.isNull()) {
            text = m_stagedSelection.selectedText();
            text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
            text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            m_stagedFirstLine = Memo1->document()->findBlock(m_stagedSelection.selectionStart()).blockNumber() + 1;
        }
        const QList<QByteArray> lines =
            splitTextLines(textToBytes(text, QStringLiteral("Nothing was sent to the board."), m_stagedFirstLine));
        setSendButtonsEnabled(false);
        Engine->resume(lines); // checks the text against the stop; logs where it goes on
        if (!Engine->isRunning()) setSendButtonsEnabled(true);
    });
}

void TSourceFile::showComplaintLine()
{
    guarded([&] {
        Engine->complaintOpened();
        const UploadEngine::LinePlace place = Engine->lastSentLine();
        if (!place.valid()) return; // outside an upload
        addLogLine("Complaint at " + placeText(place) + ": " + place.text);
        m_complaintShown = true;
        m_frameShownBeforeComplaint = !IncludeFrame1->isHidden();
        if (place.level == 0) {
            IncludeFrame1->hide(); // it lies over the editor
            selectLine(Memo1, m_stagedFirstLine + place.line - 1);
        } else {
            QPlainTextEdit *view = m_includeViews.value(place.level);
            if (!view || view->accessibleName() != QFile::decodeName(place.name)) {
                // The file's parse ended right after that line: show it again meanwhile.
                delete m_complaintView;
                view = m_complaintView = newIncludeView(place.level, place.name, place.lines);
            }
            IncludeFrame1->show();
            IncludeFrame1->raise();
            view->show();
            view->raise();
            selectLine(view, place.line);
        }
    });
}

void TSourceFile::complaintQuestionClosed()
{
    guarded([&] {
        Engine->complaintClosed();
        if (!m_complaintShown) return;
        m_complaintShown = false;
        delete m_complaintView;
        m_complaintView = nullptr;
        // An upload that ended meanwhile has put the include frame away itself.
        if (Engine->isRunning()) IncludeFrame1->setVisible(m_frameShownBeforeComplaint);
    });
}

void TSourceFile::bringMainWindowToFront()
{
    emit mainWindowToFront();
}

void TSourceFile::btCancelClick()
{
    setCancelRequest(btCancel, CancelRequest::Requested);
    Engine->cancelPressed(); // a save waiting for the board's prompt stops now
    bringMainWindowToFront();
}

void TSourceFile::SdPromptSeen()
{
    setSdPrompt(SavetoSDcard1, SdPrompt::Seen);
    Engine->promptSeen();
}

// ---- the ESP32-SDCard menu -----------------------------------------------------------------
// Every command sends its lines through the engine's single-line path, one after the
// other, each after the board's answer. With the port closed (or another upload or SD
// command running) nothing is sent and nothing is logged.

void TSourceFile::sendPastedLines(const QList<QByteArray> &lines)
{
    if (!portOpen()) return;
    if (Engine->isRunning()) {
        addLogLine("Warning: the pasted lines were not sent: an upload runs (Cancel upload ends it)");
        return;
    }
    QList<UploadEngine::SingleLine> job;
    for (const QByteArray &l : lines) job << UploadEngine::SingleLine{l, false};
    Engine->sendLines(job, SavetoSDcard1);
}

void TSourceFile::SDbegin1Click()
{
    if (!portOpen() || Engine->isRunning()) return;
    addLogLine(SdCardLines::beginLog());
    Engine->sendLines(SdCardLines::begin(), SavetoSDcard1);
}

void TSourceFile::DIRfromSDcard1Click()
{
    if (!portOpen() || Engine->isRunning()) return;
    addLogLine(SdCardLines::dirLog());
    Engine->sendLines(SdCardLines::dir(), SavetoSDcard1);
}

void TSourceFile::SetSDCardfilename1Click()
{
    guarded([&] {
        // Unchecked: the 8.3 rule is a hint for the user. Cancel gives an empty name.
        const QString name = Asker::inputBox(QStringLiteral("Define a valid filename to be used on the SD-Card"),
                                             QStringLiteral("8.3 format, e.g.: \"Abcd1234.txt\""), QString());
        SDFileName = textToBytes(name, QStringLiteral("The SD-card file name was not changed."), 0);
        setPanelText(3, QStringLiteral("SD-Filename[") + bytesToText(SDFileName) + QLatin1Char(']'));
    });
}

void TSourceFile::ReadfromSDcard1Click()
{
    if (!portOpen() || Engine->isRunning()) return;
    addLogLine(SdCardLines::readLog());
    Engine->sendLines(SdCardLines::read(SDFileName), SavetoSDcard1);
}

void TSourceFile::SavetoSDcard1Click()
{
    guarded([&] {
        const QList<QByteArray> lines =
            splitTextLines(textToBytes(memoRawText(Memo1), QStringLiteral("Nothing was sent to the board.")));
        if (!SdCardLines::canSave(lines)) {
            Asker::warning(QStringLiteral("Sorry-Not possible to save files containing: \""));
            return;
        }
        if (!portOpen() || Engine->isRunning()) return;
        addLogLine(SdCardLines::saveLog(SDFileName));
        m_sdSaving = true;
        m_sdSaveName = SDFileName;
        if (!Engine->sendLines(SdCardLines::save(lines, SDFileName), SavetoSDcard1)) m_sdSaving = false;
    });
}

void TSourceFile::DeleteFileonSDcard1Click()
{
    // Like the other commands, nothing happens with the port closed.
    if (!portOpen() || Engine->isRunning()) return;
    Engine->sendLines(SdCardLines::remove(SDFileName), SavetoSDcard1);
}

void TSourceFile::sdLinesFinished(UploadEngine::LinesEnd end, const QString &error)
{
    const bool saving = m_sdSaving;
    m_sdSaving = false;
    const QByteArray what = saving ? QByteArray("SD-card save") : QByteArray("SD-card command");
    switch (end) {
    case UploadEngine::LinesEnd::Completed:
        if (saving) addLogLine(SdCardLines::savedLog(m_sdSaveName));
        break;
    case UploadEngine::LinesEnd::Cancelled:
        addLogLine(what + " stopped by \"Cancel upload\": the rest of the file was not sent");
        break;
    case UploadEngine::LinesEnd::NoPrompt:
        addLogLine(what + " stopped: the board showed no \"-->\" prompt within "
                   + QByteArray::number(Engine->replyTimeoutMs() / 1000.0) + " s; the rest of the file was not sent");
        break;
    case UploadEngine::LinesEnd::WriteFailed:
        addLogLine(what + " stopped: could not write to the serial port (" + error.toLocal8Bit() + ')');
        break;
    }
}

QByteArray TSourceFile::boardLineEnd() const { return m_session->boardType().lineEnd; }

bool TSourceFile::portOpen() const { return m_session->serialOpen(); }

// True when the text that waits for the display may hold a compile complaint. The test
// is wider than the display's own (the complaint anywhere in the waiting text or in the
// pane's last lines, not only in the last line), so that it never misses one; the
// display then decides.
bool TSourceFile::writeToPort(const QByteArray &bytes, QString *error)
{
    // A compile complaint in the board's answer to the previous line is shown and asked
    // about before the next line goes out. Left to the display timer, the answer would be
    // shown together with the echo of this line, and the complaint would no longer be the
    // pane's last line. The question opens here; the upload holds still meanwhile.
    if (m_session->complaintQueued()) {
        m_session->showQueuedNow();
        if (cancelRequestOf(btCancel) == CancelRequest::Requested) {
            // "No" (or "Cancel upload") while the question was open: this line stays
            // unsent; taken as answered, the upload stops before its next line.
            m_session->ComPort1->setReplyState(ReplyState::EndOfLine);
            return true;
        }
        m_session->ComPort1->setReplyState(ReplyState::Waiting); // a "Yes" is no answer to the line about to be sent
    }
    try {
        m_session->sendBytes(bytes);
        return true;
    } catch (const KorvexError &e) {
        *error = e.message();
        return false;
    }
}

void TSourceFile::showLastAnswer()
{
    if (m_session->complaintQueued()) m_session->showQueuedNow();
}

void TSourceFile::watchWrite(std::function<void(bool all)> written) { m_session->ComPort1->watchWrite(std::move(written)); }

// A complaint in the reply is shown and asked about first, by writeToPort() one turn
// later: never with a modal box inside the receive handler.
bool TSourceFile::mayWriteAtReply() const { return !m_session->complaintQueued(); }

void TSourceFile::addLogLine(const QByteArray &message) { emit logMessage(message); }

void TSourceFile::clearTerminal() { emit terminalClearRequested(); }

void TSourceFile::repaintTerminal() { emit terminalRepaintRequested(); }

void TSourceFile::setProgress(int maximum, int position)
{
    if (ProgressBar1->minimum() != 0 || ProgressBar1->maximum() != maximum) ProgressBar1->setRange(0, maximum);
    // The bar is told only when it would move by a pixel (and always at its ends): the
    // style work behind every setValue costs about a quarter of a fast board's reply.
    const qint64 width = qMax(1, ProgressBar1->width());
    const bool end = position <= 0 || position >= maximum;
    if (!end && maximum > 0 && qint64(position) * width / maximum == qint64(ProgressBar1->value()) * width / maximum)
        return;
    ProgressBar1->setValue(position);
}

void TSourceFile::uploadFiguresChanged(const UploadProgress &figures) { lbUploadRate->setText(figures.displayText()); }

QByteArray TSourceFile::linePlace(const QByteArray &file, int level, int line) const
{
    UploadEngine::LinePlace place;
    place.file = file;
    place.level = level;
    place.line = line;
    return placeText(place); // the editor's line numbers, as the complaint line has them
}

void TSourceFile::setIncludeLevel(int level)
{
    setTag(lbIncludeLevel, level);
    lbIncludeLevel->setText(QStringLiteral("(Include level: %1)").arg(level));
    lbIncludeLevel->repaint(); // the depth shows while the upload runs
    if (Engine && Engine->isRunning()) {
        QByteArray list;
        for (const QByteArray &name : Engine->includedFiles()) list += name + '\n';
        list.chop(1);
        if (memoBytes(MemoSourceFileList) != list) MemoSourceFileList->setPlainText(bytesToText(list));
    }
}

void TSourceFile::includeViewOpened(int level, const QByteArray &name, const QList<QByteArray> &lines)
{
    delete m_includeViews.take(level); // none is left at a new level; be safe all the same
    QPlainTextEdit *view = newIncludeView(level, name, lines);
    m_includeViews.insert(level, view);
    IncludeFrame1->show();
    IncludeFrame1->raise();
    view->show();
}

QPlainTextEdit *TSourceFile::newIncludeView(int level, const QByteArray &name, const QList<QByteArray> &lines)
{
    auto *view = new CodeEditor(IncludeFrame1);
    Checks->attachIncludeView(view);
    view->hide();
    view->setObjectName(QStringLiteral("MemoLevel%1").arg(level));
    view->setAccessibleDescription(view->objectName());
    view->setAccessibleName(QFile::decodeName(name));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setUndoRedoEnabled(false);
    const int offset = level * 20 + 20;
    view->setGeometry(offset, offset, qMax(0, IncludeFrame1->width() - 2 * offset),
                      qMax(0, IncludeFrame1->height() - 2 * offset));
    QByteArray text;
    for (const QByteArray &l : lines) text += l + '\n';
    text.chop(1);
    view->setPlainText(bytesToText(text));
    return view;
}

void TSourceFile::includeViewClosed(int level)
{
    if (QPlainTextEdit *view = m_includeViews.take(level)) delete view;
    IncludeFrame1->hide();
}

QByteArray TSourceFile::currentFileName() const { return QFile::encodeName(panelText(1)); }
bool TSourceFile::skipComments() const { return cbSkipComments->isChecked(); }
bool TSourceFile::acceptIncludes() const { return cb1->isChecked(); }
bool TSourceFile::clearScreenAtInclude() const { return cbClearScreen->isChecked(); }

void TSourceFile::warn(const QByteArray &text, std::function<void()> done)
{
    Asker::warning(bytesToText(text));
    done();
}

void TSourceFile::askGoOnAfterSilence(int lines, std::function<void(bool goOn)> answer)
{
    answer(Asker::question(QStringLiteral("Warning"),
                           QStringLiteral("The board has not answered the last %1 lines. Go on?").arg(lines)));
}

void TSourceFile::uploadStarted(bool resumed)
{
    setPanelText(2, resumed ? QStringLiteral("Upload resumed") : QStringLiteral("Upload running"));
}

void TSourceFile::lineReached(const QByteArray &, int line)
{
    m_followLine = line;
    m_followLevel = Engine->includeLevel();
    if (!m_followTimer->isActive()) m_followTimer->start();
}

void TSourceFile::showFollowedLine()
{
    if (!Engine->isRunning()) return;
    QPlainTextEdit *view = m_followLevel == 0 ? Memo1 : m_includeViews.value(m_followLevel);
    auto *code = dynamic_cast<CodeEditor *>(view);
    if (!code) return;
    if (m_followLevel > 0) {
        if (auto *editor = dynamic_cast<CodeEditor *>(Memo1)) editor->setFollowLine(0);
    }
    code->setFollowLine(m_followLevel == 0 ? m_stagedFirstLine + m_followLine - 1 : m_followLine);
}

void TSourceFile::uploadEnded(bool cancelled)
{
    m_followTimer->stop();
    if (auto *editor = dynamic_cast<CodeEditor *>(Memo1)) editor->setFollowLine(0);
    setPanelText(2, cancelled ? QStringLiteral("Upload CANCELED!") : QStringLiteral("All text send to processor"));
    ShowTextLengths();
    setSendButtonsEnabled(true);
    emit uploadFinished();
    bringMainWindowToFront();
}
