#include "terminal/CommandHistory.h"

void CommandHistory::add(const QByteArray &line)
{
    m_entries.append(line);
    if (m_entries.size() > kMaxEntries) m_entries.removeFirst();
    m_cursor = int(m_entries.size()) - 1;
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
