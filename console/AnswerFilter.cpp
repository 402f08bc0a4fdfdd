#include "AnswerFilter.h"

#include <cstdlib>
#include <vector>

// The set follows xterm's list of control sequences: every one after which the terminal
// sends something of its own, at once or on a later event.
namespace {

const unsigned char ESC = 0x1B, BEL = 0x07, ENQ = 0x05, CAN = 0x18, SUB = 0x1A, DEL = 0x7F;
const unsigned char C1_DCS = 0x90, C1_SOS = 0x98, C1_SCI = 0x9A, C1_CSI = 0x9B, C1_ST = 0x9C,
                    C1_OSC = 0x9D, C1_PM = 0x9E, C1_APC = 0x9F;

// Longer control sequences are not colours or cursor moves; they are dropped whole.
const std::size_t MaxSequence = 128;
// A title longer than this is dropped.
const std::size_t MaxOsc = 512;
// A string that does not end is dropped up to here; what follows is text again (the
// terminal never saw the string start, so it reads that as text too).
const std::size_t MaxSkip = 4096;

std::vector<long> Numbers(const std::string &params)
{
    std::vector<long> numbers;
    std::size_t at = 0;
    while (at <= params.size()) {
        const std::size_t end = params.find(';', at);
        const std::string field = params.substr(at, end == std::string::npos ? std::string::npos : end - at);
        numbers.push_back(std::strtol(field.c_str(), nullptr, 10));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return numbers;
}

// DEC private modes after which the terminal reports events as input: VT52 mode (whose
// ESC Z answers, and whose sequences this filter does not read), mouse reports in all
// their encodings, focus in and out, and the wheel sent as cursor keys.
bool ReportingMode(long mode)
{
    return mode == 2 || mode == 9 || (mode >= 1000 && mode <= 1007) || mode == 1015 || mode == 1016;
}

// A complete control sequence: `prefix` is its private marker (< = > ?) or 0.
bool AsksForAnswer(char prefix, const std::string &params, const std::string &intermediates, char final)
{
    switch (final) {
    case 'c': // DA1, DA2 (>), DA3 (=)
    case 'n': // DSR: status (5 n), cursor position (6 n), the DEC forms with ?
        return true;
    case 't': // window operations and reports: title (21 t), icon label (20 t), sizes, state
    case 'x': // DECREQTPARM
        return intermediates.empty();
    case 'p': // DECRQM ($ p), DECSR (+ p)
        return intermediates.find_first_of("$+") != std::string::npos;
    case 'q': // XTVERSION
        return prefix == '>';
    case 'u': // keyboard protocol query and stack (? > < =), DECRQTSR ($ u), DECRQUPSS (& u)
        return prefix != 0 || !intermediates.empty();
    case 'w': // DECRQPSR ($ w), DECEFR (' w), DECRQKD (, w)
        return !intermediates.empty();
    case 'y': // DECRQCRA, the checksum of an area
        return intermediates == "*";
    case 'S': // XTSMGRAPHICS, which reports
    case 'm': // XTQMODKEYS
        return prefix == '?';
    case 'R': // XTREPORTCOLORS
        return intermediates == "#";
    case 'v': // DECRQDE
        return intermediates == "\"";
    case 'z': // DECELR: locator reports
    case '{': // DECSLE
    case '|': // DECRQLP: locator position
        return intermediates == "'";
    case 'h':
    case 'l':
        if (prefix == '?')
            for (long mode : Numbers(params))
                if (ReportingMode(mode))
                    return true;
        return false;
    default:
        return false;
    }
}

bool IsC0Executed(unsigned char b) { return b < 0x20 && b != ESC && b != CAN && b != SUB && b != ENQ; }

} // namespace

std::string AnswerFilter::pass(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (m_state) {
        case State::Ground: ground(b, out); break;
        case State::Escape: escape(b, out); break;
        case State::Csi: csi(b, out); break;
        case State::Osc:
        case State::StringSkip:
        case State::StringEscape: string(b, out); break;
        }
    }
    return out;
}

void AnswerFilter::keep(unsigned char b)
{
    if (m_sequence.size() < MaxSequence)
        m_sequence.push_back(static_cast<char>(b));
    else
        m_tooLong = true;
}

void AnswerFilter::abandon(unsigned char b, std::string &out)
{
    m_sequence.clear();
    m_state = State::Ground;
    ground(b, out);
}

void AnswerFilter::ground(unsigned char b, std::string &out)
{
    m_tooLong = false;
    if (b == ESC) {
        m_sequence.assign(1, static_cast<char>(b));
        m_state = State::Escape;
    } else if (b == ENQ) {
        // Answered with the answerback message.
    } else if (c1(b)) {
        switch (b) {
        case C1_CSI:
            m_sequence.assign(1, static_cast<char>(b));
            m_state = State::Csi;
            break;
        case C1_OSC:
            m_sequence.assign(1, static_cast<char>(b));
            startString(true);
            break;
        case C1_DCS:
        case C1_SOS:
        case C1_PM:
        case C1_APC:
            startString(false);
            break;
        case C1_SCI: // DECID in 8-bit form
            break;
        default:
            out.push_back(static_cast<char>(b));
        }
    } else {
        out.push_back(static_cast<char>(b));
    }
}

bool AnswerFilter::controlInside(unsigned char b, std::string &out)
{
    // Controls inside a sequence are carried out at once, and the sequence goes on; ENQ and
    // DEL do nothing; ESC, CAN, SUB and an 8-bit control end it.
    if (IsC0Executed(b)) {
        out.push_back(static_cast<char>(b));
        return true;
    }
    if (b == ENQ || b == DEL)
        return true;
    if (b == ESC || b == CAN || b == SUB || b >= 0x80) {
        abandon(b, out);
        return true;
    }
    return false;
}

void AnswerFilter::escape(unsigned char b, std::string &out)
{
    if (controlInside(b, out))
        return;
    if (b >= 0x20 && b <= 0x2F) {
        keep(b);
        return;
    }
    if (m_sequence.size() == 1) {
        switch (b) {
        case '[':
            keep(b);
            m_state = State::Csi;
            return;
        case ']':
            keep(b);
            startString(true);
            return;
        case 'P': // DCS: DECRQSS, XTGETTCAP, user-defined keys, graphics
        case 'X': // SOS
        case '^': // PM
        case '_': // APC
            startString(false);
            return;
        case 'Z': // DECID
            m_sequence.clear();
            m_state = State::Ground;
            return;
        default:
            break;
        }
    }
    // ESC % switches the terminal's coding (out of UTF-8, say), which this filter relies on.
    if (!m_tooLong && !(m_sequence.size() > 1 && m_sequence[1] == '%')) {
        out += m_sequence;
        out.push_back(static_cast<char>(b));
    }
    m_sequence.clear();
    m_state = State::Ground;
}

void AnswerFilter::csi(unsigned char b, std::string &out)
{
    if (controlInside(b, out))
        return;
    if (b < 0x40) { // parameters 0x30-0x3F, intermediates 0x20-0x2F
        keep(b);
        return;
    }

    // The final byte: read what came before it.
    const std::size_t start = m_sequence[0] == static_cast<char>(ESC) ? 2 : 1;
    char prefix = 0;
    std::string params, intermediates;
    bool valid = true;
    for (std::size_t i = start; i < m_sequence.size(); ++i) {
        const char c = m_sequence[i];
        if (c >= 0x20 && c <= 0x2F) {
            intermediates.push_back(c);
        } else if (!intermediates.empty()) {
            valid = false; // a parameter after an intermediate: the terminal ignores it all
        } else if (i == start && c >= 0x3C) {
            prefix = c;
        } else {
            params.push_back(c);
        }
    }
    if (valid && !m_tooLong && !AsksForAnswer(prefix, params, intermediates, static_cast<char>(b))) {
        out += m_sequence;
        out.push_back(static_cast<char>(b));
    }
    m_sequence.clear();
    m_state = State::Ground;
}

void AnswerFilter::startString(bool keep)
{
    m_state = keep ? State::Osc : State::StringSkip;
    if (!keep)
        m_sequence.clear();
    m_skipped = 0;
}

bool AnswerFilter::stringEnds(unsigned char b) const { return b == BEL || (!m_utf8 && b == C1_ST); }

void AnswerFilter::endOsc(std::string &out)
{
    // Only the title and the icon label pass (ESP32Forth names itself this way): OSC 0, 1
    // and 2 with printable text. Every other OSC is dropped, queries of colours, fonts and
    // the selection among them.
    const std::size_t start = m_sequence[0] == static_cast<char>(ESC) ? 2 : 1;
    const std::size_t semicolon = m_sequence.find(';', start);
    const std::string number = m_sequence.substr(start, semicolon == std::string::npos ? 0 : semicolon - start);
    if (number == "0" || number == "1" || number == "2")
        out += m_sequence;
    m_sequence.clear();
    m_state = State::Ground;
}

void AnswerFilter::string(unsigned char b, std::string &out)
{
    if (m_state == State::StringEscape) {
        if (b == '\\') { // ST
            if (m_stringState == State::Osc) {
                m_sequence += "\x1b\\";
                endOsc(out);
            }
            m_sequence.clear();
            m_state = State::Ground;
            return;
        }
        // Anything else ends the string unfinished (dropped), and the ESC starts anew.
        m_sequence.assign(1, static_cast<char>(ESC));
        m_tooLong = false;
        m_state = State::Escape;
        escape(b, out);
        return;
    }
    if (b == ESC) {
        m_stringState = m_state;
        m_state = State::StringEscape;
        return;
    }
    if (stringEnds(b)) {
        if (m_state == State::Osc) {
            m_sequence.push_back(static_cast<char>(b));
            endOsc(out);
        }
        m_sequence.clear();
        m_state = State::Ground;
        return;
    }
    if (b == CAN || b == SUB) {
        abandon(b, out);
        return;
    }
    if (m_state == State::Osc) {
        const bool printable = (b >= 0x20 && b < DEL) || (b >= 0x80 && (m_utf8 || b >= 0xA0));
        if (printable && m_sequence.size() < MaxOsc) {
            m_sequence.push_back(static_cast<char>(b));
            return;
        }
        m_skipped = m_sequence.size();
        m_sequence.clear();
        m_state = State::StringSkip;
    }
    if (++m_skipped > MaxSkip) {
        m_skipped = 0;
        m_state = State::Ground;
    }
}
