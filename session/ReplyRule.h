#pragma once
// When has the board answered a line? The upload (and every other sender that waits for
// the board) sends its next line only then: a FlashForth board drops what arrives while
// it still prints or compiles, so going on at the first line end of a reply that holds
// several lines (a table, `words`, a dump) loses characters, and on ESP32Forth the first
// line end is only the echo of the line, sent before the line runs.
//
// The rule, by the boards' own bytes:
// - FlashForth (Arduino, SCAMP2): answered at the prompt " ok<base,memory>" followed by
//   its line end (CR LF or LF), or at a NAK (0x15, after every complaint) followed by its
//   line end. Inside an open definition the board answers with the echo and CR LF only:
//   a line end after which the board has been quiet for the quiet time counts too.
// - ESP32Forth: answered at its prompt "--> " at the start of a line, with the stack's
//   values before it when the stack is not empty ("0 1402 --> "). It prints the prompt
//   after every line, errors and open definitions included; its echo ends with CR LF
//   before the line runs, so a quiet line end means nothing there.
// - Mecrisp-Stellaris: answered at a line that ends with "ok." (at its start or after a
//   blank) and its LF, or at a complaint line and its LF: "NAME not found." or
//   "Stack underflow". It answers every line, open definitions included, so a quiet line
//   end means nothing; "Redefine NAME." is a warning and the " ok." follows it.
// The old rule (the first chunk holding a line end) stays available as a mode.
#include "common/SharedFlags.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class ReplyRule {
public:
    enum class Dialect { FlashForth, Esp32, Mecrisp };
    enum class Verdict {
        Waiting,  // the reply is not complete
        Quiet,    // the bytes so far end with a line end: answered if nothing more comes
        Answered, // the prompt (or the complaint's NAK) and its line end have come
    };

    // A line was sent: what came before is no part of its reply.
    void restart();
    // The next received bytes, in order. Once answered, the rest is not looked at.
    Verdict feed(const QByteArray &chunk, Dialect dialect);
    // The quiet time ran out with nothing more received.
    void quietTimeOver();
    Verdict verdict() const;

    // The first-line-end rule: a chunk with a CR (ESP32, Mecrisp: a LF) ends the wait; while the
    // words are captured a blank counts as a line end too (not on ESP32); an ESP32 chunk
    // that holds a backspace never does.
    static bool endsAtFirstLineEnd(const QByteArray &chunk, Dialect dialect, bool wordsCapture);
    // How long a board must be quiet after a line end: a few character times at the
    // port's speed, at least 2 ms.
    static int quietMs(int bitsPerSecond, double bitsPerCharacter);
    static constexpr int kQuietCharacters = 5;
    static constexpr int kMinQuietMs = 2;

private:
    void endLine();
    bool lineIsFlashForthAnswer() const;
    bool lineIsEsp32Prompt() const;
    bool lineIsMecrispAnswer() const;

    Dialect m_dialect = Dialect::FlashForth; // of the last bytes fed
    bool m_answered = false;
    bool m_lineEnded = false;     // the last byte fed ended a line (CR, LF or NAK)
    bool m_afterCr = false;       // the last byte fed was a CR
    bool m_crEndedAnswer = false; // the line that CR ended was a prompt or a complaint
    bool m_lineNak = false;       // the current line holds a NAK
    bool m_lineTooLong = false;   // more than kMaxLine bytes: no prompt
    QByteArray m_line;            // the current line (FlashForth: only its tail)
};

// Applies the rule to the received bytes and raises ReplyState on its holder when the
// board has answered. The quiet time is a single-shot timer, restarted by every chunk
// that ends with a line end and stopped by any other. Restarts the rule whenever the
// holder goes back to Waiting (each sender does so right before it writes a line).
class ReplyWatch : public QObject {
    Q_OBJECT
public:
    explicit ReplyWatch(ReplyHolder *holder, QObject *parent = nullptr);

    // True while the port holds received bytes that were not fed yet: the quiet time is
    // not over while the board's bytes only wait to be read.
    void setInputPending(std::function<bool()> pending) { m_inputPending = std::move(pending); }
    void setQuietMs(int ms) { m_quietMs = ms; }
    int quietMs() const { return m_quietMs; }
    // "Go on at the first line end": the old rule instead of the board's prompt.
    void setFirstLineEnd(bool on) { m_firstLineEnd = on; }
    bool firstLineEnd() const { return m_firstLineEnd; }

    // Every chunk the receive path reads, in order.
    void received(const QByteArray &chunk, ReplyRule::Dialect dialect, bool wordsCapture);

private:
    void onQuietTimeOver();
    void answered();

    QPointer<ReplyHolder> m_holder;
    ReplyRule m_rule;
    QTimer m_quiet;
    int m_quietMs = ReplyRule::kMinQuietMs;
    bool m_firstLineEnd = false;
    std::function<bool()> m_inputPending;
};
