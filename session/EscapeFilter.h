#pragma once
// The SCAMP2 board's colour, cursor and clear-screen sequences taken out of received
// text, by the board's own rules; any other complete control sequence (ESC [,
// parameter bytes, intermediate bytes, a final byte) is taken out too, once the rules
// have done all they can. Only a sequence cut off at the end of a batch is held back
// until the rest arrives; one broken by a byte outside that grammar is shown as it came.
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
    // sequence that never ends must not swallow everything received after it.
    static constexpr int kMaxPending = 256;

    Result run(QByteArray text);
    // The held-back text, without its ESC byte.
    const QByteArray &pending() const { return m_pending; }
    void clear() { m_pending.clear(); }

private:
    QByteArray m_pending;
};
