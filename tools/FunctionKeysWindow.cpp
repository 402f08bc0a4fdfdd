#include "tools/FunctionKeysWindow.h"

#include "platform/Fonts.h"
#include "terminal/MainWindow.h"

#include <QFont>
#include <QLineEdit>
#include <QPushButton>

TFkeys::TFkeys(TKorvex *main, QWidget *parent) : HideOnClose<QWidget>(parent), m_main(main)
{
    setObjectName(QStringLiteral("Fkeys"));
    setWindowTitle(QStringLiteral("Fkeys"));
    resize(478, 332);
    static const int rows[8] = {8, 40, 72, 104, 160, 192, 224, 256};
    const QFont f = familyFont(QStringLiteral("MS Sans Serif"), 13, true);
    for (int i = 0; i < 8; ++i) {
        Button[i] = new QPushButton(QStringLiteral("F%1").arg(i + 1), this);
        Button[i]->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        Button[i]->setAccessibleDescription(Button[i]->objectName());
        Button[i]->setGeometry(8, rows[i], 30, 25);
        Edit[i] = new QLineEdit(this);
        Edit[i]->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        Edit[i]->setAccessibleDescription(Edit[i]->objectName());
        Edit[i]->setAccessibleName(QStringLiteral("Macro F%1").arg(i + 1));
        Edit[i]->setGeometry(46, rows[i], 401, 24);
        Edit[i]->setFont(f);
    }
}

void TFkeys::functionKeyReleased(int n)
{
    if (n < 0 || n > 7 || !isVisible()) return;
    if (m_main->Edit1->text().isEmpty()) Button[n]->click();
    if (!m_main->Edit1->text().isEmpty()) {
        Edit[n]->setText(m_main->Edit1->text());
        m_main->Edit1->clear();
    }
}
