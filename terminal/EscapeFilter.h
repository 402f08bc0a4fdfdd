#pragma once
// The SCAMP2 board's colour, cursor and clear-screen sequences taken out of received
// text. A sequence cut off at the end of a batch is held back until the rest arrives.
#include <QByteArray>

class EscapeFilter {
public:
    struct Result {
        QByteArray text;     // what goes into the pane
        int beeps = 0;       // one per BEL removed
        bool clearPane = false; // ESC[2J was seen: clear the pane before appending
        bool holding = false;   // something is held back (the pending lamp lights)
    };

    // Held-back text is released unchanged once it grows past this many bytes: a
    // sequence that no rule removes must not swallow everything received after it.
    static constexpr int kMaxPending = 256;

    Result run(QByteArray text);
    // The held-back text, without its ESC byte.
    const QByteArray &pending() const { return m_pending; }
    void clear() { m_pending.clear(); }

private:
    QByteArray m_pending;
};
