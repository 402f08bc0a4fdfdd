/*
 * Decides from the received bytes when the board has finished its reply, so that a sender can go
 * on. ReplyRule collects the current line and judges it at its line end, or for ESP32 at a blank;
 * ReplyWatch feeds it the chunks, runs the quiet timer and sets the holder to EndOfLine. The
 * line's state lasts from chunk to chunk, so a prompt may arrive in pieces. Once answered, further
 * bytes are ignored until the holder's change to Waiting restarts the rule. In the first-line-end
 * mode the rule is bypassed and each chunk is judged alone.
 */
#include "session/ReplyRule.h"

#include <cmath>

namespace {

constexpr char kNak = '\x15';
constexpr int kMaxLine = 4096;  // longer lines are no prompt (ESP32); FlashForth keeps the tail
constexpr int kKeptTail = 64;   // enough for " ok<$,eeprom> "
constexpr int kMaxMarkers = 16; // what may stand between "ok<" and ">"

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Letters pass as well as digits, so a hex value such as "-1F" is a token; a lone "-" is not.
bool isStackToken(const QByteArray &t)
{
    int i = t.startsWith('-') ? 1 : 0;
    if (i >= t.size())
        return false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

}

// m_lineEnded has to go too: left set, it would keep a FlashForth verdict at Quiet before the new
// reply has sent a byte.
void ReplyRule::restart()
{
    m_answered = false;
    m_lineEnded = false;
    m_afterCr = false;
    m_crEndedAnswer = false;
    m_lineNak = false;
    m_lineTooLong = false;
    m_line.clear();
    m_dialect = Dialect::FlashForth;
}

// " ok<#,ram> " at the end of the line (blanks after it allowed), "ok" at the line's
// start or after a blank; or a NAK anywhere in it.
bool ReplyRule::lineIsFlashForthAnswer() const
{
    if (m_lineNak)
        return true;
    int end = int(m_line.size());
    while (end > 0 && isBlank(m_line[end - 1]))
        --end;
    if (end == 0 || m_line[end - 1] != '>')
        return false;
    // In " ok<#,ram> " the '>' is at 9 and the '<' at 3, so "ok" is looked for at 1 and 2 and the
    // blank before it at 0.
    const int open = int(m_line.lastIndexOf('<', end - 1));
    if (open < 2 || end - 1 - open > kMaxMarkers)
        return false;
    for (int i = open + 1; i < end - 1; ++i) {
        const uchar c = uchar(m_line[i]);
        if (c < 0x20 || c == '>')
            return false;
    }
    if (m_line[open - 2] != 'o' || m_line[open - 1] != 'k')
        return false;
    const int before = open - 3;
    // In a line cut to its tail, index 0 is not where the line began, so an "ok" there does not
    // count as standing at the start.
    return before < 0 ? !m_lineTooLong : isBlank(m_line[before]);
}

// "--> " with nothing before it on the line but the stack's values.
bool ReplyRule::lineIsEsp32Prompt() const
{
    if (m_lineTooLong || !m_line.endsWith("--> "))
        return false;
    const QByteArray stack = m_line.left(m_line.size() - 4);
    // "0 1402 --> " leaves "0 1402 ", whose split ends in an empty token. Empty tokens are
    // skipped, so a bare "--> " passes as an empty stack.
    for (const QByteArray &token : stack.split(' ')) {
        if (!token.isEmpty() && !isStackToken(token))
            return false;
    }
    return true;
}

// " ok." (after a blank, or the whole line), "NAME not found.", "Stack underflow"; a CR
// before the LF (a link that adds one) changes nothing.
bool ReplyRule::lineIsMecrispAnswer() const
{
    static const QByteArray ok("ok."), notFound(" not found."), underflow("Stack underflow");
    const QByteArray line = m_line.endsWith('\r') ? m_line.chopped(1) : m_line;
    const int n = int(line.size());
    if (line.endsWith(ok))
        return n == ok.size() ? !m_lineTooLong : isBlank(line[n - ok.size() - 1]);
    // A name must stand right before the text: "FOO not found." counts, " not found." alone does
    // not.
    if (line.endsWith(notFound))
        return n > notFound.size() && !isBlank(line[n - notFound.size() - 1]);
    return line.endsWith(underflow);
}

void ReplyRule::endLine()
{
    m_line.clear();
    m_lineNak = false;
    m_lineTooLong = false;
}

// Goes byte by byte and stops at the answer. The dialect is kept because verdict() can be Quiet
// for FlashForth only.
ReplyRule::Verdict ReplyRule::feed(const QByteArray &chunk, Dialect dialect)
{
    m_dialect = dialect;
    const char *p = chunk.constData();
    const int n = int(chunk.size());
    for (int i = 0; i < n && !m_answered; ++i) {
        const char c = p[i];
        if (dialect == Dialect::Mecrisp) {
            if (c == '\n') {
                m_answered = lineIsMecrispAnswer();
                endLine();
                continue;
            }
            if (m_line.size() >= kMaxLine) {
                // The answers are recognised by the end of the line, so a short tail is enough and
                // m_line cannot grow without limit.
                m_line.remove(0, m_line.size() - kKeptTail);
                m_lineTooLong = true;
            }
            m_line.append(c);
            continue;
        }
        if (dialect == Dialect::Esp32) {
            if (c == '\r' || c == '\n') {
                endLine();
                continue;
            }
            // An ESP32 prompt must fill its line from the start, so no tail is kept: the line is
            // marked and its further bytes are dropped.
            if (m_line.size() >= kMaxLine)
                m_lineTooLong = true;
            else
                m_line.append(c);
            // No line end follows this prompt. Its last byte is a blank, so the line is tested
            // only when one arrives.
            if (c == ' ' && lineIsEsp32Prompt())
                m_answered = true;
            continue;
        }
        switch (c) {
        case '\r':
            // endLine() empties the line, so the judgement is stored for a LF that may come only
            // in the next chunk. " ok<#,ram> " with its CR gives Quiet; the LF then makes it
            // Answered.
            m_crEndedAnswer = lineIsFlashForthAnswer();
            endLine();
            m_afterCr = true;
            m_lineEnded = true;
            break;
        case '\n':
            // CR LF is one line end; a LF alone ends a line too.
            if (m_afterCr ? m_crEndedAnswer : lineIsFlashForthAnswer())
                m_answered = true;
            endLine();
            m_afterCr = false;
            m_crEndedAnswer = false;
            m_lineEnded = true;
            break;
        case kNak:
            m_lineNak = true;
            m_afterCr = false;
            // Counts as a line end for verdict(), so a board that falls silent right after a NAK
            // is answered by the quiet time.
            m_lineEnded = true;
            break;
        default:
            if (m_line.size() >= kMaxLine) {
                m_line.remove(0, m_line.size() - kKeptTail);
                m_lineTooLong = true;
            }
            m_line.append(c);
            m_afterCr = false;
            m_lineEnded = false;
            break;
        }
    }
    return verdict();
}

void ReplyRule::quietTimeOver()
{
    // In the Waiting state a timeout changes nothing: an unfinished line is not an answer, however
    // long the silence.
    if (verdict() == Verdict::Quiet)
        m_answered = true;
}

ReplyRule::Verdict ReplyRule::verdict() const
{
    if (m_answered)
        return Verdict::Answered;
    if (m_dialect == Dialect::FlashForth && m_lineEnded)
        return Verdict::Quiet;
    return Verdict::Waiting;
}

bool ReplyRule::endsAtFirstLineEnd(const QByteArray &chunk, Dialect dialect, bool wordsCapture)
{
    if (dialect == Dialect::Esp32)
        return !chunk.contains('\x08') && chunk.contains('\n');
    if (dialect == Dialect::Mecrisp)
        return chunk.contains('\n');
    return chunk.contains('\r') || (wordsCapture && chunk.contains(' '));
}

int ReplyRule::quietMs(int bitsPerSecond, double bitsPerCharacter)
{
    if (bitsPerSecond <= 0 || bitsPerCharacter <= 0)
        return kMinQuietMs;
    // At 10 bits a character, 9600 bits per second give 5.2, rounded up to 6 ms; 115200 give 0.43,
    // which ends as the minimum of 2 ms. Very slow ports stop at 1000 ms.
    const double ms = std::ceil(kQuietCharacters * bitsPerCharacter * 1000.0 / bitsPerSecond);
    return ms > kMinQuietMs ? int(qMin(ms, 1000.0)) : kMinQuietMs;
}

ReplyWatch::ReplyWatch(ReplyHolder *holder, QObject *parent) : QObject(parent), m_holder(holder)
{
    m_quiet.setSingleShot(true);
    m_quiet.setTimerType(Qt::PreciseTimer); // 2 ms must not become 5
    connect(&m_quiet, &QTimer::timeout, this, &ReplyWatch::onQuietTimeOver);
    if (m_holder) {
        connect(m_holder, &ReplyHolder::replyStateChanged, this, [this](ReplyState state) {
            if (state != ReplyState::Waiting)
                return;
            // Rule and timer are reset together, so a quiet time begun for the last reply does not
            // run on into the next one.
            m_rule.restart();
            m_quiet.stop();
        });
    }
}

void ReplyWatch::received(const QByteArray &chunk, ReplyRule::Dialect dialect, bool wordsCapture)
{
    if (chunk.isEmpty())
        return;
    if (m_firstLineEnd) {
        // The mode can be switched on while a quiet time is running; the timer belongs to the
        // other rule and must not end this wait.
        m_quiet.stop();
        if (ReplyRule::endsAtFirstLineEnd(chunk, dialect, wordsCapture) && m_holder)
            m_holder->setReplyState(ReplyState::EndOfLine);
        return;
    }
    if (m_rule.verdict() == ReplyRule::Verdict::Answered)
        return; // told once; the next line restarts the rule
    switch (m_rule.feed(chunk, dialect)) {
    case ReplyRule::Verdict::Answered:
        m_quiet.stop();
        answered();
        break;
    case ReplyRule::Verdict::Quiet:
        m_quiet.start(m_quietMs);
        break;
    case ReplyRule::Verdict::Waiting:
        m_quiet.stop();
        break;
    }
}

void ReplyWatch::onQuietTimeOver()
{
    // Bytes that came meanwhile but wait unread (the GUI thread was busy) mean the board
    // was not quiet: their read feeds the rule again and decides.
    if (m_inputPending && m_inputPending())
        return;
    m_rule.quietTimeOver();
    if (m_rule.verdict() == ReplyRule::Verdict::Answered)
        answered();
}

void ReplyWatch::answered()
{
    // The holder is a QPointer, which reads as null once the object is destroyed.
    if (m_holder)
        m_holder->setReplyState(ReplyState::EndOfLine);
}
