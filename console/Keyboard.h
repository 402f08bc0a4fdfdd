#pragma once
// The keyboard: standard input, usually the terminal the console runs in.
//
// Between lines the terminal is kept non-canonical and silent, so the very first key
// press makes standard input readable and poll() sees it: that is the key test. A line
// is then read in canonical mode, with the terminal's own echo and editing; the bytes
// of the first key press are pushed back into the terminal's input (TIOCSTI) so they
// are echoed and editable like every key after them. Where the kernel refuses to push
// bytes back, they are echoed here and kept in front of the line instead (they cannot be
// erased then).
//
// Focus, mouse and window events never reach standard input here (we enable none of
// them, and AnswerFilter keeps the board's text from doing so), so there is nothing to flush.
#include "Screen.h"

#include <string>
#include <termios.h>

class Keyboard {
public:
    Keyboard(int fd, Screen &screen);
    // Restores the terminal's modes as they were.
    ~Keyboard();
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    int fd() const { return m_fd; }

    // KeyDownPending: a key press is waiting (or the input has ended, which the next
    // readLine reports). Never waits.
    bool keyDownPending();

    enum class Result { Line, Ended, Quit };
    // Waits for Enter and gives the line without its line end. Ended: no more input
    // (end of file, the terminal hung up). Quit: a quit signal arrived.
    Result readLine(std::string &line);

private:
    void setModes(const termios &modes);
    std::string readAvailable(bool &ended);
    // Feeds bytes to the terminal's line editor; the bytes it refused are returned.
    std::string pushBack(const std::string &bytes);

    int m_fd;
    Screen &m_screen;
    bool m_isTerminal = false;
    termios m_saved {};
    termios m_between {};   // between lines: no canonical mode, no echo
    termios m_reading {};   // during a line: canonical mode, echo
    termios m_silent {};    // canonical mode without echo, for text already echoed
    std::string m_carry;    // bytes in hand that belong to the next line(s)
    std::size_t m_echoedAhead = 0; // bytes typed during the last line read, echoed then
};
