#include "tools/HelpText.h"

#include "tools/ToolFiles.h"

#include <QFile>

// The resource lives in a static library: nothing refers to its initialiser, so the
// linker would drop it without this call.
static void initHelpTextResource() { Q_INIT_RESOURCE(HelpText); }

namespace HelpText {

QByteArray builtIn()
{
    static const bool initialised = (initHelpTextResource(), true);
    Q_UNUSED(initialised);
    QFile file(QStringLiteral(":/tools/HelpText.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Kept with LF in the source tree; the help pane holds CR LF like a loaded file.
    return ToolFiles::toCrLf(file.readAll());
}

}
