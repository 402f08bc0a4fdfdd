#include "common/Asker.h"

#include "common/Handler.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QInputDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace Asker {
namespace {
Hook &hook()
{
    static Hook h;
    return h;
}

QWidget *parentWidget()
{
    if (QWidget *w = QApplication::activeModalWidget()) return w;
    return QApplication::activeWindow();
}

// A box is at least as wide as its caption needs in the title bar (with room for the title
// bar's buttons): a short text would otherwise cut a long caption.
constexpr int kTitleBarButtons = 140;
int captionWidth(const QWidget &box, const QString &caption)
{
    return box.fontMetrics().horizontalAdvance(caption) + kTitleBarButtons;
}
void fitCaption(QMessageBox &box)
{
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(captionWidth(box, box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

// Errors that no handler caught go to the standard error box wherever the windows are.
[[maybe_unused]] const bool kReportsErrors = (Handler::setReport(&error), true);
}

void setHook(Hook h) { hook() = std::move(h); }

void error(const QString &text)
{
    if (hook()) { hook()({Kind::Error, QStringLiteral("Korvexterm"), text, {}}); return; }
    QMessageBox::critical(parentWidget(), QStringLiteral("Korvexterm"), text);
}

void warning(const QString &text)
{
    if (hook()) { hook()({Kind::Warning, QStringLiteral("Warning"), text, {}}); return; }
    QMessageBox::warning(parentWidget(), QStringLiteral("Warning"), text);
}

void message(const QString &caption, const QString &text)
{
    if (hook()) { hook()({Kind::Message, caption, text, {}}); return; }
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parentWidget());
    fitCaption(box);
    box.exec();
}

bool question(const QString &caption, const QString &text)
{
    if (hook()) return hook()({Kind::Question, caption, text, {}}).accepted;
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, parentWidget());
    fitCaption(box);
    return box.exec() == QMessageBox::Yes;
}

ComplaintAnswer complaintQuestion(const QString &text, bool offerYesToAll)
{
    const QString all = offerYesToAll ? QString::fromLatin1(kYesToAll) : QString();
    if (hook()) {
        const Answer a = hook()({Kind::Question, QStringLiteral("Warning"), text, all});
        if (!a.accepted) return ComplaintAnswer::No;
        return offerYesToAll && a.text == all ? ComplaintAnswer::YesToAll : ComplaintAnswer::Yes;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Warning"), text, QMessageBox::Yes | QMessageBox::No, parentWidget());
    QAbstractButton *yesToAll = offerYesToAll ? box.addButton(all, QMessageBox::YesRole) : nullptr;
    fitCaption(box);
    box.exec();
    if (yesToAll && box.clickedButton() == yesToAll) return ComplaintAnswer::YesToAll;
    return box.clickedButton() == box.button(QMessageBox::Yes) ? ComplaintAnswer::Yes : ComplaintAnswer::No;
}

QString inputBox(const QString &caption, const QString &prompt, const QString &proposal)
{
    if (hook()) {
        const Answer a = hook()({Kind::Input, caption, prompt, proposal});
        return a.accepted ? a.text : proposal;
    }
    QInputDialog dialog(parentWidget());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(proposal);
    dialog.setMinimumWidth(captionWidth(dialog, caption));
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : proposal;
}

bool chooseFont(QFont *font)
{
    if (hook()) {
        Request r{Kind::Font, QString(), QString(), QString()};
        r.font = *font;
        const Answer a = hook()(r);
        if (a.accepted) *font = a.font;
        return a.accepted;
    }
    // The dialog lists installed families only. A font asked for by a name that is not
    // installed (with its stand-ins) or by pixels would open the dialog at some other
    // family and size: preset it with the font as it is drawn.
    const QFontInfo drawn(*font);
    QFont preset = *font;
    preset.setFamily(drawn.family());
    preset.setStyleName(drawn.styleName()); // "Book", not a guess at "Normal" that may match "Oblique"
    if (preset.pointSize() <= 0) preset.setPointSize(drawn.pointSize());
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, preset, parentWidget());
    if (!ok) return false;
    // OK without a change keeps the font as it was asked for (family with its stand-ins,
    // size in pixels), so that nothing changes.
    const bool unchanged = chosen.family().compare(preset.family(), Qt::CaseInsensitive) == 0
        && chosen.pointSize() == preset.pointSize() && chosen.bold() == preset.bold() && chosen.italic() == preset.italic()
        && chosen.underline() == preset.underline() && chosen.strikeOut() == preset.strikeOut();
    if (!unchanged) *font = chosen;
    return true;
}

bool chooseColor(QColor *color)
{
    if (hook()) {
        Request r{Kind::Color, QString(), QString(), QString()};
        r.color = *color;
        const Answer a = hook()(r);
        if (a.accepted) *color = a.color;
        return a.accepted;
    }
    const QColor chosen = QColorDialog::getColor(*color, parentWidget());
    if (chosen.isValid()) *color = chosen;
    return chosen.isValid();
}

QString openFileName(const QString &filter)
{
    if (hook()) {
        const Answer a = hook()({Kind::OpenFile, QString(), QString(), filter});
        return a.accepted ? a.text : QString();
    }
    return QFileDialog::getOpenFileName(parentWidget(), QString(), QString(), filter);
}

QString saveFileName(const QString &filter)
{
    if (hook()) {
        const Answer a = hook()({Kind::SaveFile, QString(), QString(), filter});
        return a.accepted ? a.text : QString();
    }
    return QFileDialog::getSaveFileName(parentWidget(), QString(), QString(), filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

SaveChoice saveChanges(const QString &caption, const QString &text)
{
    if (hook()) {
        const Answer a = hook()({Kind::SaveChanges, caption, text, {}});
        return a.accepted ? a.choice : SaveChoice::Cancel;
    }
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    parentWidget());
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    fitCaption(box);
    switch (box.exec()) {
    case QMessageBox::Save: return SaveChoice::Save;
    case QMessageBox::Discard: return SaveChoice::Discard;
    default: return SaveChoice::Cancel;
    }
}

int choose(const QString &caption, const QString &text, const QStringList &buttons, int escape)
{
    if (hook()) {
        const Answer a = hook()({Kind::Choice, caption, text + QStringLiteral("\n--\n") + buttons.join(QLatin1Char('\n')), {}});
        return a.accepted ? qBound(0, a.button, int(buttons.size()) - 1) : escape;
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parentWidget());
    QList<QAbstractButton *> made;
    for (int i = 0; i < buttons.size(); ++i)
        made.append(box.addButton(buttons.at(i), i == escape ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    if (!made.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton *>(made.first()));
    if (escape >= 0 && escape < made.size()) box.setEscapeButton(made.at(escape));
    fitCaption(box);
    box.exec();
    const int pressed = int(made.indexOf(box.clickedButton()));
    return pressed >= 0 ? pressed : escape;
}

bool confirm(const QString &text)
{
    if (hook()) return hook()({Kind::Confirm, QStringLiteral("Confirm"), text, {}}).accepted;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No,
                    parentWidget());
    fitCaption(box);
    return box.exec() == QMessageBox::Yes;
}

bool printDialog(QPrinter *printer)
{
    if (hook()) {
        const Answer a = hook()({Kind::Print, QString(), QString(), QString()});
        if (a.accepted && !a.text.isEmpty()) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(a.text);
        }
        return a.accepted;
    }
    QPrintDialog dialog(printer, parentWidget());
    return dialog.exec() == QDialog::Accepted;
}

bool printerSetup(QPrinter *printer)
{
    if (hook()) return hook()({Kind::PrinterSetup, QString(), QString(), QString()}).accepted;
    QPageSetupDialog dialog(printer, parentWidget());
    return dialog.exec() == QDialog::Accepted;
}

}
