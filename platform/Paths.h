#pragma once
// Where this program keeps its files on this platform.
#include <QString>

namespace Paths {
// Per-user config folder ($XDG_CONFIG_HOME/Korvexterm): the three settings stores.
QString configDir();
// Per-user data folder ($XDG_DATA_HOME/Korvexterm): the small text files that other
// platforms keep beside the executable (macros, links, recent files, help text).
QString dataDir();
// Per-user runtime folder for the sockets between the terminal and its console
// ($XDG_RUNTIME_DIR/korvexterm, mode 0700). Empty when it cannot be made safe.
QString runtimeDir();
// The folder of the running executable (the console program lies beside it).
QString executableDir();
// Creates the folder (and parents) when missing; true when it exists afterwards.
bool ensureDir(const QString &dir);
}
