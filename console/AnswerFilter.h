#pragma once
// Keeps out of the display text every control sequence that makes the terminal write to
// its own input: reports asked for (title, window, cursor position, device attributes,
// modes, settings, colours, the answerback message) and modes that report mouse clicks,
// focus changes or locator moves. Whatever the terminal writes to its input here is read
// as a typed line and goes to the board, so an answer must never be asked for.
//
// Everything else passes unchanged: text, colours, cursor movement, erasing, the title.
// The filter keeps its state from one text to the next: a sequence cut at the end of a
// text is held back until its end arrives, and then passes or is dropped whole. So what
// has been handed out always leaves the terminal outside any sequence, and the console's
// own writes (the window operations, notices) can never complete one.
#include <string>

class AnswerFilter {
public:
    // utf8: the text is UTF-8, where bytes 0x80-0x9F belong to characters. Otherwise
    // they are the terminal's 8-bit controls (0x9B is CSI, 0x9D OSC, 0x90 DCS).
    explicit AnswerFilter(bool utf8) : m_utf8(utf8) {}

    // What of `text` may go to the terminal now.
    std::string pass(const std::string &text);

private:
    enum class State {
        Ground,
        Escape,      // after ESC, reading intermediates
        Csi,         // control sequence: parameters, intermediates
        Osc,         // operating system command, kept while it may pass
        StringSkip,  // DCS, SOS, PM, APC or a refused OSC: dropped up to its end
        StringEscape // an ESC inside a string: ST, or the start of something new
    };

    void ground(unsigned char b, std::string &out);
    void escape(unsigned char b, std::string &out);
    void csi(unsigned char b, std::string &out);
    void string(unsigned char b, std::string &out);
    void startString(bool keep);
    void endOsc(std::string &out);
    bool stringEnds(unsigned char b) const;
    bool c1(unsigned char b) const { return !m_utf8 && b >= 0x80 && b <= 0x9F; }
    // A byte that no sequence holds: the sequence so far is dropped (the terminal has not
    // seen it) and the byte is text again.
    void abandon(unsigned char b, std::string &out);
    // A control byte inside an escape or control sequence, handled; false for any other byte.
    bool controlInside(unsigned char b, std::string &out);
    void keep(unsigned char b);

    const bool m_utf8;
    State m_state = State::Ground;
    State m_stringState = State::StringSkip; // the string an ESC interrupted
    std::string m_sequence;                  // held back: the sequence read so far
    bool m_tooLong = false;                  // more than MaxSequence: dropped at its end
    std::size_t m_skipped = 0;               // bytes of a string dropped so far
};
