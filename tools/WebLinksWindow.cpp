#include "tools/WebLinksWindow.h"

TWEBlinks::TWEBlinks(QWidget *parent) : HideOnClose<QWidget>(parent)
{
    setObjectName(QStringLiteral("WEBlinks"));
    setWindowTitle(QStringLiteral("WEBlinks"));
    resize(1200, 499);
}
