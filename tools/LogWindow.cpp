#include "tools/LogWindow.h"

#include "common/Bytes.h"
#include "common/Errors.h"
#include "common/Asker.h"
#include "common/Handler.h"
#include "common/LogLine.h"
#include "platform/WholeFile.h"
#include "platform/Fonts.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QScrollBar>
#include <QVBoxLayout>

TLOGform::TLOGform(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LOGform"));
    setWindowTitle(QStringLiteral("LOG"));
    resize(928, 480);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 41, 0, 0); // the empty strip along the top
    ListBox1 = new QListWidget;
    ListBox1->setAccessibleDescription(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleName(QStringLiteral("Log lines"));
    ListBox1->setUniformItemSizes(true); // cheap appends for long logs
    ListBox1->setFont(familyFont(QStringLiteral("Verdana"), 16));
    layout->addWidget(ListBox1);
    setCentralWidget(central);

    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    File1 = file->menuAction();
    Exit2 = file->addAction(QStringLiteral("Exit"), this, &TLOGform::Exit2Click);
    SaveLoginfile1 = file->addAction(QStringLiteral("Save Log in file"), this, &TLOGform::SaveLoginfile1Click);
    ClearLogWindow1 = menuBar()->addAction(QStringLiteral("Clear-Log-Window"), this, &TLOGform::ClearLogWindow1Click);
}

void TLOGform::appendLine(const QByteArray &line) { ListBox1->addItem(bytesToText(line)); }

void TLOGform::scrollToLast() { ListBox1->scrollToBottom(); }

QList<QByteArray> TLOGform::lines() const
{
    QList<QByteArray> out;
    out.reserve(ListBox1->count());
    // Every line came in as bytes, so each converts back exactly.
    for (int i = 0; i < ListBox1->count(); ++i)
        out << textToBytes(ListBox1->item(i)->text(), QStringLiteral("The log was not saved."));
    return out;
}

void TLOGform::Exit2Click() { hide(); }

void TLOGform::SaveLoginfile1Click()
{
    guarded([&] {
        if (ListBox1->count() == 0) return;
        const QString name = Asker::saveFileName();
        if (name.isEmpty()) return;
        QByteArray all;
        for (const QByteArray &l : lines()) all += l + "\r\n";
        writeWholeFile(name, all);
    });
}

void TLOGform::ClearLogWindow1Click() { ListBox1->clear(); }

void TLOGform::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}

void TLOGform::AddLogLine(const QByteArray &message)
{
    appendLine(longTimeNow() + ' ' + message);
    scrollToLast();
}
