#pragma once
// The command line's history: the last 50 lines sent, oldest first, with a cursor
// (-1 while empty) and the past-the-newest flag. As in a shell, a send leaves the
// command line past the newest entry, so the first Up shows the line just sent.
#include <QByteArray>
#include <QList>

class CommandHistory {
public:
    static constexpr int kMaxEntries = 50;

    // A line was sent: it becomes the newest entry and the cursor, with the command line
    // past it (the first Up then shows it).
    void add(const QByteArray &line);
    // Up and Down keys; false when there was no entry to show (the text and flag then stay).
    bool up(QByteArray *text);
    bool down(QByteArray *text);

    // The entries as the history file keeps them: one line each, LF after each.
    QByteArray fileBytes() const;
    // Takes the entries of a history file (CR LF read as LF; the newest 50 kept); the
    // cursor stands at the newest with the command line past it, as after the last add.
    void restore(const QByteArray &fileBytes);

    const QList<QByteArray> &entries() const { return m_entries; }
    int cursor() const { return m_cursor; }
    int pastNewest() const { return m_pastNewest; }

private:
    QList<QByteArray> m_entries;
    int m_cursor = -1;
    int m_pastNewest = 0; // the command line's Tag
};
