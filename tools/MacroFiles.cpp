#include "tools/MacroFiles.h"

#include "tools/ToolFiles.h"

#include <QDir>

namespace MacroFiles {

QString fileName(int slot) { return QStringLiteral("F%1.txt").arg(slot); }

QString filePath(const QString &dir, int slot) { return dir + QLatin1Char('/') + fileName(slot); }

Store::Store(QString dir) : m_dir(std::move(dir)) {}

QStringList Store::load(QList<QByteArray> *texts)
{
    Q_ASSERT(texts && texts->size() == kSlots);
    QStringList errors;
    for (int i = 0; i < kSlots; ++i) {
        QByteArray data;
        QString error;
        const ToolFiles::ReadOutcome got = ToolFiles::readWholeFile(filePath(m_dir, i + 1), &data, &error);
        m_unread[i] = got == ToolFiles::ReadOutcome::Failed;
        if (got == ToolFiles::ReadOutcome::Read)
            (*texts)[i] = ToolFiles::toCrLf(data);
        else if (m_unread[i])
            errors << QStringLiteral("Macro F%1 was not loaded. %2").arg(i + 1).arg(error);
        m_textAtLoad[i] = texts->at(i);
    }
    return errors;
}

QStringList Store::save(const QList<QByteArray> &texts)
{
    Q_ASSERT(texts.size() == kSlots);
    QStringList errors;
    for (int i = 0; i < kSlots; ++i) {
        if (m_unread[i] && texts.at(i) == m_textAtLoad[i])
            continue; // keep the file that could not be read: its content was never shown
        const QString error = ToolFiles::writeWholeFile(filePath(m_dir, i + 1), texts.at(i));
        if (error.isEmpty())
            m_unread[i] = false;
        else
            errors << QStringLiteral("Macro F%1 was not saved. %2").arg(i + 1).arg(error);
    }
    return errors;
}

}
