#include "tools/HelpWindow.h"

TForm3::TForm3(QWidget *parent) : HideOnClose<QMainWindow>(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Help FlashForth GLOSSARY"));
    resize(899, 480);
}
