#include "common/StatusPanels.h"

#include <QLabel>
#include <QStatusBar>

void addStatusPanels(QStatusBar *bar, const char *const design[], const int widths[], int count, QLabel *out[])
{
    bar->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < count; ++i) {
        auto *l = new QLabel(QString::fromLatin1(design[i]));
        l->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        l->setAccessibleDescription(QStringLiteral("StatusBar1 panel %1").arg(i));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        const bool last = i == count - 1;
        if (last) l->setMinimumWidth(widths[i]);
        else l->setFixedWidth(widths[i]);
        out[i] = l;
        bar->addWidget(l, last ? 1 : 0);
    }
}
