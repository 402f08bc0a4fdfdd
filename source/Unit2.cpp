/*
 * Builds a small window with a cancel button and an SD-card menu entry, each carrying an integer
 * tag as a flag that starts at 0.
 */
#include "source/Unit2.h"

#include "common/Tag.h"

#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

// Stays null until other code assigns it; the constructor does not.
TSourceFile *SourceFile = nullptr;

TSourceFile::TSourceFile(QWidget *parent) : HideOnClose<QMainWindow>(parent)
{
    setObjectName(QStringLiteral("SourceFile"));
    setWindowTitle(QStringLiteral("SourceFile"));
    resize(950, 500);
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    btCancel = new QPushButton(QStringLiteral("Cancel upload"));
    btCancel->setObjectName(QStringLiteral("btCancel"));
    setTag(btCancel, 0);
    connect(btCancel, &QPushButton::clicked, this, &TSourceFile::btCancelClick);
    layout->addWidget(btCancel);
    layout->addStretch();
    setCentralWidget(central);
    QMenu *sd = menuBar()->addMenu(QStringLiteral("ESP32-SDCard"));
    SavetoSDcard1 = sd->addAction(QStringLiteral("Save to SDcard"));
    SavetoSDcard1->setObjectName(QStringLiteral("SavetoSDcard1"));
    setTag(SavetoSDcard1, 0);
}

// Only records the request; a second click leaves the tag at 1.
void TSourceFile::btCancelClick() { setTag(btCancel, 1); }
