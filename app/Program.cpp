#include "app/Program.h"

#include "app/WindowIcon.h"
#include "common/Handler.h"
#include "source/BoardWords.h"
#include "links/ConsoleLink.h"
#include "platform/Fonts.h"
#include "terminal/WindowPlacement.h"

#include <QApplication>

BoardSession *Session = nullptr;
TKorvex *Korvex = nullptr;
TSourceFile *SourceFile = nullptr;
TForm3 *Form3 = nullptr;
TLOGform *LOGform = nullptr;
TBlueTooth *BlueTooth = nullptr;
TFkeys *Fkeys = nullptr;
TWords *Words = nullptr;
TWEBlinks *WEBlinks = nullptr;
TTELNET *TELNET = nullptr;

namespace {

// The console program's mirror of the board's text.
class ConsoleProgramMirror : public ConsoleMirror {
public:
    bool running() const override { return ANSIconsoleExists(); }
    void mirror(const QByteArray &text) override { SendToANSIconsole(text, QStringLiteral("Problem connecting TCP to ANSI Console!")); }
};
ConsoleProgramMirror *Mirror = nullptr;
ConsoleLineListener *ConsoleLines = nullptr;

void bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// What the main window tells the later windows, and the log lines of all of them.
void connectWindows()
{
    QObject::connect(Session, &BoardSession::logLine, LOGform, &TLOGform::appendLine);
    QObject::connect(Korvex, &TKorvex::logLine, LOGform, &TLOGform::appendLine);
    QObject::connect(SourceFile, &TSourceFile::logMessage, LOGform, &TLOGform::AddLogLine);
    // The source window's upload and the pane.
    QObject::connect(SourceFile, &TSourceFile::terminalClearRequested, Korvex, &TKorvex::clearPane);
    QObject::connect(SourceFile, &TSourceFile::terminalRepaintRequested, Korvex, &TKorvex::repaintPane);
    QObject::connect(SourceFile, &TSourceFile::uploadFinished, Korvex, &TKorvex::uploadEnded);
    QObject::connect(Korvex, &TKorvex::linesPasted, SourceFile, &TSourceFile::sendPastedLines);
    QObject::connect(SourceFile, &TSourceFile::mainWindowToFront, Korvex, [] {
        Korvex->raise();
        Korvex->activateWindow();
        Korvex->update();
    });
    QObject::connect(Korvex, &TKorvex::sourceWindowRequested, SourceFile, [] { bringToFront(SourceFile); });
    QObject::connect(Korvex, &TKorvex::logWindowRequested, LOGform, [] { bringToFront(LOGform); });
    QObject::connect(Korvex, &TKorvex::bluetoothPickerRequested, BlueTooth, [] {
        BlueTooth->setPortIndex(Korvex->bluetoothPortIndex());
        BlueTooth->exec();
    });
    QObject::connect(BlueTooth, &TBlueTooth::portPanelText, Korvex, [](const QString &text) { Korvex->setPanelText(0, text); });
    QObject::connect(BlueTooth, &TBlueTooth::serialSetupRequested, Korvex, &TKorvex::SerialSetup1Click);
    QObject::connect(BlueTooth, &TBlueTooth::portIndexChosen, Korvex, &TKorvex::setBluetoothPortIndex);
    QObject::connect(Korvex, &TKorvex::closing, SourceFile, [] {
        if (SourceFile->isVisible()) SourceFile->close();
    });
    QObject::connect(Korvex, &TKorvex::functionKeyReleased, Fkeys, &TFkeys::functionKeyReleased);
    QObject::connect(Fkeys, &TFkeys::commandLineTaken, Korvex, &TKorvex::clearCommandLine);
    QObject::connect(Korvex, &TKorvex::fkeysWindowRequested, Fkeys, [] { bringToFront(Fkeys); });
    QObject::connect(Korvex, &TKorvex::wordsWindowRequested, Words, &TWords::startCapture);
    QObject::connect(Words, &TWords::wordPicked, Korvex, &TKorvex::insertPickedWord);
    // Kept per board type: the source editor checks its words against the last listing.
    QObject::connect(Words, &TWords::listingShown, Words, [](const QByteArray &reply) {
        const QList<QByteArray> listed = BoardWords::fromReply(reply, Session->boardType());
        if (!listed.isEmpty()) guarded([&] { BoardWords::save(Session->boardType(), listed); });
    });
    QObject::connect(Korvex, &TKorvex::webLinksWindowRequested, WEBlinks, [] { bringToFront(WEBlinks); });
    QObject::connect(Korvex, &TKorvex::helpWindowRequested, Form3, [] { bringToFront(Form3); });
    QObject::connect(Fkeys, &TFkeys::logMessage, LOGform, &TLOGform::AddLogLine);
    QObject::connect(WEBlinks, &TWEBlinks::logMessage, LOGform, &TLOGform::AddLogLine);
    QObject::connect(Form3, &TForm3::logMessage, LOGform, &TLOGform::AddLogLine);
    Session->setWordsCapture(Words);
    Session->setConsoleMirror(Mirror);
    // A line typed in the console program goes to the board.
    QObject::connect(ConsoleLines, &ConsoleLineListener::lineTyped, Korvex, &TKorvex::CopyData);
    QObject::connect(Korvex, &TKorvex::telnetSetupRequested, TELNET, &TTELNET::showSetup);
    Korvex->setTelnetSettings(TELNET);
    Korvex->setUnsavedEdits(SourceFile);
}

}

void CreateWindows()
{
    QApplication::setApplicationName(QStringLiteral("Korvexterm"));
    QApplication::setApplicationDisplayName(QString()); // window captions stay exactly as set
    installFontSubstitutions();
    Q_INIT_RESOURCE(korvexterm);
    QMap<int, QString> iconFiles;
    for (int size : {16, 32, 48, 64, 128, 256})
        iconFiles.insert(size, QStringLiteral(":/icons/korvexterm-%1.png").arg(size));
    QApplication::setWindowIcon(lazyFileIcon(iconFiles));
    // The log window is created fourth, but the main window logs from its first handlers on;
    // lines are only ever added to it, so an early line would simply be lost - none is written
    // before it exists.
    Session = new BoardSession;
    Mirror = new ConsoleProgramMirror;
    Korvex = new TKorvex(Session);
    SourceFile = new TSourceFile(Session);
    Form3 = new TForm3;
    LOGform = new TLOGform;
    BlueTooth = new TBlueTooth(Session);
    Fkeys = new TFkeys(Session);
    Words = new TWords(Session);
    WEBlinks = new TWEBlinks;
    TELNET = new TTELNET;
    // The windows that keep no placement come up centred on the screen.
    for (QWidget *w : std::initializer_list<QWidget *>{Form3, LOGform, Fkeys, Words, WEBlinks, TELNET})
        centreOnScreenAtFirstShow(w);
    ConsoleLines = new ConsoleLineListener(Korvex);
    connectWindows();
    ConsoleLines->listen();
}

void DestroyWindows()
{
    if (Session) {
        Session->setWordsCapture(nullptr);
        Session->setConsoleMirror(nullptr);
        Session->setComplaintQuestion(nullptr);
    }
    if (Korvex) {
        Korvex->setTelnetSettings(nullptr);
        Korvex->setUnsavedEdits(nullptr);
    }
    delete TELNET; TELNET = nullptr;
    delete WEBlinks; WEBlinks = nullptr;
    delete Words; Words = nullptr;
    delete Fkeys; Fkeys = nullptr;
    delete BlueTooth; BlueTooth = nullptr;
    delete LOGform; LOGform = nullptr;
    delete Form3; Form3 = nullptr;
    delete SourceFile; SourceFile = nullptr;
    delete Korvex; Korvex = nullptr;
    ConsoleLines = nullptr; // the main window's child
    delete Session; Session = nullptr;
    delete Mirror; Mirror = nullptr;
}
