#include "tools/FunctionKeysWindow.h"

#include "common/Asker.h"
#include "common/Bytes.h"
#include "common/FunctionKeyPreview.h"
#include "common/Handler.h"
#include "links/TelnetLink.h"
#include "platform/Fonts.h"
#include "platform/Paths.h"
#include "session/ComPort.h"
#include "session/BoardSession.h"

#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

TFkeys::TFkeys(BoardSession *session, QWidget *parent)
    : HideOnClose<QWidget>(parent), m_session(session), m_files(Paths::dataDir())
{
    setObjectName(QStringLiteral("Fkeys"));
    setWindowTitle(QStringLiteral("Fkeys"));
    resize(478, 332);
    static const int rows[MacroFiles::kSlots] = {8, 40, 72, 104, 160, 192, 224, 256};
    const QFont f = familyFont(QStringLiteral("MS Sans Serif"), 13, true);
    for (int i = 0; i < MacroFiles::kSlots; ++i) {
        Button[i] = new QPushButton(QStringLiteral("F%1").arg(i + 1), this);
        Button[i]->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        Button[i]->setAccessibleDescription(Button[i]->objectName());
        Button[i]->setGeometry(8, rows[i], 30, 25);
        connect(Button[i], &QPushButton::clicked, this, [this, i] { ButtonClick(i); });
        Edit[i] = new QLineEdit(this);
        Edit[i]->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        Edit[i]->setAccessibleDescription(Edit[i]->objectName());
        Edit[i]->setAccessibleName(QStringLiteral("Macro F%1").arg(i + 1));
        Edit[i]->setGeometry(46, rows[i], 401, 24);
        Edit[i]->setFont(f);
    }
    // F1 to F8 pressed in this window send their macros; the key then goes on as usual.
    new FunctionKeyPreview(this, MacroFiles::kSlots, [this](int n) { Button[n]->click(); });
    FormCreate();
}

QByteArray TFkeys::macro(int n) const
{
    return textToBytes(Edit[n]->text(), QStringLiteral("Macro F%1 was not sent.").arg(n + 1), 0);
}

void TFkeys::FormCreate()
{
    QList<QByteArray> texts;
    for (int i = 0; i < MacroFiles::kSlots; ++i) texts << QByteArray(); // the boxes start empty
    const QStringList problems = m_files.load(&texts);
    for (int i = 0; i < MacroFiles::kSlots; ++i) Edit[i]->setText(bytesToText(texts.at(i)));
    if (problems.isEmpty()) return;
    Asker::error(problems.join(QLatin1Char('\n')));
    // The program entry connects the log after the windows exist: note it once it runs.
    QTimer::singleShot(0, this, [this, problems] {
        for (const QString &p : problems) emit logMessage(textToProbeBytes(QStringLiteral("Warning: ") + p));
    });
}

bool TFkeys::FormClose()
{
    QList<QByteArray> texts;
    QStringList problems;
    for (int i = 0; i < MacroFiles::kSlots; ++i) {
        try {
            texts << textToBytes(Edit[i]->text(), QStringLiteral("Macro F%1 was not saved, nor were the others.").arg(i + 1), 0);
        } catch (const UnmappableText &e) {
            problems << e.message();
        }
    }
    if (problems.isEmpty()) problems = m_files.save(texts);
    if (problems.isEmpty()) return true;
    tell(problems);
    return false;
}

void TFkeys::tell(const QStringList &problems)
{
    for (const QString &p : problems) emit logMessage(textToProbeBytes(QStringLiteral("Warning: ") + p));
    Asker::error(problems.join(QLatin1Char('\n'))
                 + QStringLiteral("\n\nThe Fkeys window stays open so that no macro is lost: "
                                  "close it again once the file can be written."));
}

void TFkeys::ButtonClick(int n)
{
    guarded([&] {
        // The text shown now, saved or not; an empty macro sends a lone CR.
        const QByteArray line = macro(n) + '\r';
        m_session->sendMacro(line);
    });
}

void TFkeys::functionKeyReleased(int n, const QString &commandLine)
{
    if (n < 0 || n >= MacroFiles::kSlots || !isVisible()) return;
    // With text in the command line the key stores it as its macro, and the command line
    // is emptied; otherwise it sends the macro.
    if (commandLine.isEmpty()) {
        Button[n]->click();
        return;
    }
    Edit[n]->setText(commandLine);
    emit commandLineTaken();
}
