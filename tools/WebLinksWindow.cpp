#include "tools/WebLinksWindow.h"

#include "common/Asker.h"
#include "common/Bytes.h"
#include "common/FunctionKeyPreview.h"
#include "common/Handler.h"
#include "platform/Fonts.h"
#include "tools/OpenWebAddress.h"
#include "platform/Paths.h"
#include "tools/ToolFiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

TWEBlinks::TWEBlinks(QWidget *parent)
    : HideOnClose<QWidget>(parent), Memo1(WebLinksFile::format(WebLinksFile::builtIn())),
      m_path(WebLinksFile::filePath(Paths::dataDir()))
{
    setObjectName(QStringLiteral("WEBlinks"));
    setWindowTitle(QStringLiteral("WEBlinks"));
    resize(1200, 499);
    Label1 = new QLabel(QStringLiteral("Fn           {Description}              WEB link"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, 600, 19);
    QFont heading = familyFont(QStringLiteral("MS Sans Serif"), 19, true);
    Label1->setFont(heading);
    Label1->setStyleSheet(QStringLiteral("color: grey;"));
    const QFont descriptionFont = familyFont(QStringLiteral("MS Sans Serif"), 11, true);
    const QFont addressFont = familyFont(QStringLiteral("MS Sans Serif"), 13, true);
    for (int i = 0; i < kEntries; ++i) {
        Button[i] = new QPushButton(QStringLiteral("F%1").arg(i + 1), this);
        Button[i]->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        Button[i]->setAccessibleDescription(Button[i]->objectName());
        connect(Button[i], &QPushButton::clicked, this, [this, i] { ButtonClick(i); });
        EditT[i] = new QLineEdit(this);
        EditT[i]->setObjectName(QStringLiteral("Edit%1T").arg(i + 1));
        EditT[i]->setAccessibleDescription(EditT[i]->objectName());
        EditT[i]->setAccessibleName(QStringLiteral("Description F%1").arg(i + 1));
        EditT[i]->setFont(descriptionFont);
        // A description too long even for the widened box scrolls; the tooltip has it whole.
        connect(EditT[i], &QLineEdit::textChanged, EditT[i], &QLineEdit::setToolTip);
        Edit[i] = new QLineEdit(this);
        Edit[i]->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        Edit[i]->setAccessibleDescription(Edit[i]->objectName());
        Edit[i]->setAccessibleName(QStringLiteral("Web link F%1").arg(i + 1));
        Edit[i]->setFont(addressFont);
    }
    layOutRows();
    // F1 to F12 pressed in this window open their entries; the key then goes on as usual.
    new FunctionKeyPreview(this, kEntries, [this](int n) { Button[n]->click(); });
}

void TWEBlinks::layOutRows()
{
    static const int rows[kEntries] = {36, 68, 100, 132, 180, 212, 244, 276, 324, 356, 388, 420};
    // The description boxes are as wide as their longest text needs in their font (at
    // least the 241 pixels of the design, at most 40 % of the window); the address boxes
    // take the rest of the row, 32 pixels short of the right edge.
    int text = 0;
    for (const QLineEdit *e : EditT) text = qMax(text, e->fontMetrics().horizontalAdvance(e->text()));
    const QMargins m = EditT[0]->textMargins();
    const int frame = EditT[0]->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, EditT[0]);
    // QLineEdit keeps 2 pixels beside its text on each side; one more for the caret.
    const int wanted = text + m.left() + m.right() + 2 * 2 + 2 * frame + 1;
    const int descriptionWidth = qBound(241, wanted, qMax(241, width() * 2 / 5));
    const int addressLeft = 46 + descriptionWidth + 8;
    const int addressWidth = qMax(120, width() - addressLeft - 32);
    for (int i = 0; i < kEntries; ++i) {
        Button[i]->setGeometry(8, rows[i], 30, 25);
        EditT[i]->setGeometry(46, rows[i] + 2, descriptionWidth, 21);
        Edit[i]->setGeometry(addressLeft, rows[i], addressWidth, 24);
    }
}

void TWEBlinks::resizeEvent(QResizeEvent *event)
{
    HideOnClose<QWidget>::resizeEvent(event);
    layOutRows();
}

QList<WebLinksFile::Entry> TWEBlinks::entries() const
{
    QList<WebLinksFile::Entry> out;
    const QString notWritten = QStringLiteral("WEBlinks.txt was not written.");
    for (int i = 0; i < kEntries; ++i)
        out.append({textToBytes(EditT[i]->text(), notWritten, 0), textToBytes(Edit[i]->text(), notWritten, 0)});
    return out;
}

void TWEBlinks::showEvent(QShowEvent *event)
{
    HideOnClose<QWidget>::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TWEBlinks::FormShow()
{
    QByteArray data;
    QString error;
    const ToolFiles::ReadOutcome got = ToolFiles::readWholeFile(m_path, &data, &error);
    switch (got) {
    case ToolFiles::ReadOutcome::Read:
        Memo1 = ToolFiles::toCrLf(data);
        break;
    case ToolFiles::ReadOutcome::Missing:
        break; // the built-in list, or what was written at the last closing
    case ToolFiles::ReadOutcome::Failed:
        emit logMessage(textToProbeBytes(QStringLiteral("Warning: WEBlinks.txt was not loaded. ") + error));
        Asker::error(error);
        break; // the entries last read or written (the built-in list at first)
    }
    const QList<WebLinksFile::Entry> list = WebLinksFile::parse(Memo1);
    for (int i = 0; i < kEntries; ++i) {
        EditT[i]->setText(bytesToText(list.at(i).description));
        Edit[i]->setText(bytesToText(list.at(i).address));
    }
    layOutRows();
    // A file that could not be read is not replaced by entries the user never changed.
    m_unread = got == ToolFiles::ReadOutcome::Failed;
    m_shown = list;
}

bool TWEBlinks::FormClose()
{
    QList<WebLinksFile::Entry> list;
    QString problem;
    try {
        list = entries();
    } catch (const UnmappableText &e) {
        problem = e.message();
    }
    if (problem.isEmpty()) {
        if (m_unread && list == m_shown) return true;
        problem = WebLinksFile::save(m_path, list);
    }
    if (problem.isEmpty()) {
        Memo1 = WebLinksFile::format(list);
        m_unread = false;
        return true;
    }
    emit logMessage(textToProbeBytes(QStringLiteral("Warning: ") + QString(problem).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    Asker::error(problem + QStringLiteral("\n\nThe WEBlinks window stays open so that no entry is lost: "
                                          "close it again once the problem is solved."));
    return false;
}

void TWEBlinks::ButtonClick(int n)
{
    guarded([&] {
        // The address as typed; the description plays no part.
        const QString problem = openWebAddress(Edit[n]->text());
        if (!problem.isEmpty()) Asker::warning(problem);
    });
}
