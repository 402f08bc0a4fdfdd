#include "links/TelnetSetupWindow.h"

TTELNET::TTELNET(QWidget *parent) : HideOnClose<QWidget>(parent)
{
    setObjectName(QStringLiteral("TELNET"));
    setWindowTitle(QStringLiteral("TELNET"));
    resize(420, 260);
}
