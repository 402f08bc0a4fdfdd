#pragma once
// The program's start: the board session, then the nine windows in their fixed order,
// each given what it uses, and the signals between them connected.
//
// The window pointers below belong to the program entry (and to tests and benchmarks,
// which start the program the same way); no window reaches another through them.
#include "links/TelnetSetupWindow.h"
#include "session/BoardSession.h"
#include "source/SourceWindow.h"
#include "terminal/BluetoothPicker.h"
#include "terminal/MainWindow.h"
#include "tools/FunctionKeysWindow.h"
#include "tools/HelpWindow.h"
#include "tools/LogWindow.h"
#include "tools/WebLinksWindow.h"
#include "tools/WordsWindow.h"

extern BoardSession *Session;
extern TKorvex *Korvex;
extern TSourceFile *SourceFile;
extern TForm3 *Form3;
extern TLOGform *LOGform;
extern TBlueTooth *BlueTooth;
extern TFkeys *Fkeys;
extern TWords *Words;
extern TWEBlinks *WEBlinks;
extern TTELNET *TELNET;

// Creates everything the run needs; the main window is returned not yet shown.
void CreateWindows();
// Frees the windows and the session at the end of the run.
void DestroyWindows();
