#include "tools/WordsWindow.h"

#include "common/Bytes.h"
#include "common/SharedFlags.h"

#include <QPlainTextEdit>

TWords::TWords(QWidget *parent) : HideOnClose<QWidget>(parent)
{
    setObjectName(QStringLiteral("Words"));
    setWindowTitle(QStringLiteral("Words (alphabetically sorted)"));
    resize(297, 674);
    setWordsCaptureState(this, WordsCaptureState::Off);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->hide();
}

bool TWords::capturing() const { return isVisible() && wordsCaptureStateOf(this) == WordsCaptureState::On; }

void TWords::captured(const QByteArray &chunk) { Memo1->appendPlainText(bytesToText(chunk)); }
