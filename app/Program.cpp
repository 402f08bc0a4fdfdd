#include "app/Program.h"

#include "app/WindowIcon.h"
#include "platform/Fonts.h"
#include "terminal/WindowPlacement.h"

#include <QApplication>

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

void bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// What the main window tells the later windows, and the log lines of all of them.
void connectWindows()
{
    QObject::connect(Korvex, &TKorvex::logLine, LOGform, &TLOGform::appendLine);
    QObject::connect(SourceFile, &TSourceFile::logMessage, LOGform, &TLOGform::AddLogLine);
    QObject::connect(Korvex, &TKorvex::sourceWindowRequested, SourceFile, [] { bringToFront(SourceFile); });
    QObject::connect(Korvex, &TKorvex::logWindowRequested, LOGform, [] { bringToFront(LOGform); });
    QObject::connect(Korvex, &TKorvex::bluetoothPickerRequested, BlueTooth, [] { BlueTooth->exec(); });
    QObject::connect(Korvex, &TKorvex::uploadCancelRequested, SourceFile, &TSourceFile::btCancelClick);
    QObject::connect(Korvex, &TKorvex::sdPromptSeen, SourceFile, &TSourceFile::SdPromptSeen);
    QObject::connect(Korvex, &TKorvex::closing, SourceFile, [] {
        if (SourceFile->isVisible()) SourceFile->close();
    });
    QObject::connect(Korvex, &TKorvex::functionKeyReleased, Fkeys, &TFkeys::functionKeyReleased);
    QObject::connect(Korvex, &TKorvex::fkeysWindowRequested, Fkeys, [] { bringToFront(Fkeys); });
    QObject::connect(Korvex, &TKorvex::wordsWindowRequested, Words, &TWords::startCapture);
    QObject::connect(Korvex, &TKorvex::webLinksWindowRequested, WEBlinks, [] { bringToFront(WEBlinks); });
    QObject::connect(Korvex, &TKorvex::helpWindowRequested, Form3, [] { bringToFront(Form3); });
    QObject::connect(Fkeys, &TFkeys::logMessage, LOGform, &TLOGform::AddLogLine);
    QObject::connect(WEBlinks, &TWEBlinks::logMessage, LOGform, &TLOGform::AddLogLine);
    QObject::connect(Form3, &TForm3::logMessage, LOGform, &TLOGform::AddLogLine);
    Korvex->setWordsCapture(Words);
    QObject::connect(Korvex, &TKorvex::telnetSetupRequested, TELNET, &TTELNET::showSetup);
    Korvex->setTelnetSettings(TELNET);
    Korvex->setUnsavedEdits(SourceFile);
}

}

void CreateWindows()
{
    CreateRxQueue();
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
    Korvex = new TKorvex;
    SourceFile = new TSourceFile(Korvex);
    Form3 = new TForm3;
    LOGform = new TLOGform;
    BlueTooth = new TBlueTooth(Korvex);
    Fkeys = new TFkeys(Korvex);
    Words = new TWords(Korvex);
    WEBlinks = new TWEBlinks;
    TELNET = new TTELNET;
    // The windows that keep no placement come up centred on the screen.
    for (QWidget *w : std::initializer_list<QWidget *>{Form3, LOGform, Fkeys, Words, WEBlinks, TELNET})
        centreOnScreenAtFirstShow(w);
    connectWindows();
}

void DestroyWindows()
{
    if (Korvex) {
        Korvex->setWordsCapture(nullptr);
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
    FreeRxQueue();
}
