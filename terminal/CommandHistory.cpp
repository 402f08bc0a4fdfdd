#include "terminal/CommandHistory.h"

void CommandHistory::add(const QByteArray &line)
{
    m_entries.append(line);
    if (m_entries.size() > kMaxEntries) m_entries.removeFirst();
    m_cursor = int(m_entries.size()) - 1;
    m_pastNewest = 1;
}

bool CommandHistory::up(QByteArray *text)
{
    if (m_pastNewest == 1) {
        if (m_cursor < 0 || m_cursor >= m_entries.size()) return false;
        *text = m_entries[m_cursor];
        m_pastNewest = 0;
        return true;
    }
    if (m_cursor > 0) --m_cursor;
    if (m_cursor < 0 || m_cursor >= m_entries.size()) return false;
    *text = m_entries[m_cursor];
    return true;
}

bool CommandHistory::down(QByteArray *text)
{
    if (m_cursor == m_entries.size() - 1) {
        text->clear();
        m_pastNewest = 1;
        return true;
    }
    ++m_cursor;
    *text = m_entries[m_cursor];
    return true;
}

QByteArray CommandHistory::fileBytes() const
{
    QByteArray out;
    for (const QByteArray &e : m_entries) out += e + '\n';
    return out;
}

void CommandHistory::restore(const QByteArray &fileBytes)
{
    m_entries.clear();
    int start = 0;
    while (start < fileBytes.size()) {
        int end = fileBytes.indexOf('\n', start);
        if (end < 0) end = int(fileBytes.size());
        QByteArray line = fileBytes.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        m_entries.append(line);
        start = end + 1;
    }
    while (m_entries.size() > kMaxEntries) m_entries.removeFirst();
    m_cursor = int(m_entries.size()) - 1;
    m_pastNewest = m_entries.isEmpty() ? 0 : 1;
}
