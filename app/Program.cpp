#include "app/Program.h"

#include "links/TelnetSetupWindow.h"
#include "platform/Fonts.h"
#include "source/SourceWindow.h"
#include "terminal/MainWindow.h"
#include "terminal/BluetoothPicker.h"
#include "tools/HelpWindow.h"
#include "tools/LogWindow.h"
#include "tools/FunctionKeysWindow.h"
#include "tools/WordsWindow.h"
#include "tools/WebLinksWindow.h"

#include <QApplication>

void CreateWindows()
{
    CreateRxQueue();
    QApplication::setApplicationName(QStringLiteral("Korvexterm"));
    QApplication::setApplicationDisplayName(QString()); // window captions stay exactly as set
    installFontSubstitutions();
    // The log window is created fourth, but the main window logs from its first handlers on;
    // lines are only ever added to it, so an early line would simply be lost - none is written
    // before it exists.
    Korvex = new TKorvex;
    SourceFile = new TSourceFile;
    Form3 = new TForm3;
    LOGform = new TLOGform;
    BlueTooth = new TBlueTooth;
    Fkeys = new TFkeys;
    Words = new TWords;
    WEBlinks = new TWEBlinks;
    TELNET = new TTELNET;
}

void DestroyWindows()
{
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
