#include "tools/WordsWindow.h"

#include "common/Tag.h"

#include <QPlainTextEdit>

TWords *Words = nullptr;

TWords::TWords(QWidget *parent) : HideOnClose<QWidget>(parent)
{
    setObjectName(QStringLiteral("Words"));
    setWindowTitle(QStringLiteral("Words (alphabetically sorted)"));
    resize(297, 674);
    setTag(this, 0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->hide();
}
