#include "Keyboard.h"

#include "ConsoleErrors.h"
#include "QuitSignals.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Length of a cursor or function key's escape sequence at the start of `bytes`
// (ESC [ ... final, ESC O x, or a lone ESC), 0 when there is none.
std::size_t KeySequenceLength(const std::string &bytes)
{
    if (bytes.empty() || bytes[0] != '\x1b')
        return 0;
    if (bytes.size() == 1)
        return 1;
    if (bytes[1] == 'O')
        return bytes.size() >= 3 ? 3 : 0;
    if (bytes[1] != '[')
        return 0;
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x40 && c <= 0x7E)
            return i + 1;
        if (c < 0x20 || c > 0x3F)
            return 0;
    }
    return 0;
}

} // namespace

Keyboard::Keyboard(int fd, Screen &screen) : m_fd(fd), m_screen(screen)
{
    m_isTerminal = ::tcgetattr(m_fd, &m_saved) == 0;
    if (!m_isTerminal)
        return;
    m_reading = m_saved;
    m_reading.c_lflag |= ICANON | ECHO;
    m_silent = m_reading;
    m_silent.c_lflag &= ~ECHO;
    m_between = m_saved;
    m_between.c_lflag &= ~(ICANON | ECHO);
    m_between.c_cc[VMIN] = 1;
    m_between.c_cc[VTIME] = 0;
    setModes(m_between);
    // Typed before we took over: the terminal's own echo has shown these already.
    int waiting = 0;
    if ((m_saved.c_lflag & ECHO) && ::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0)
        m_echoedAhead = static_cast<std::size_t>(waiting);
}

Keyboard::~Keyboard()
{
    if (m_isTerminal)
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
}

void Keyboard::setModes(const termios &modes)
{
    if (::tcsetattr(m_fd, TCSANOW, &modes) != 0 && errno != EIO)
        throw ETerminalError(SystemMessage("Could not set the terminal's modes", errno));
}

bool Keyboard::keyDownPending()
{
    if (!m_carry.empty())
        return true;
    pollfd input {m_fd, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0 && input.revents != 0;
}

std::string Keyboard::readAvailable(bool &ended)
{
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n > 0)
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        if (n < 0 && errno == EINTR)
            continue;
        ended = true; // end of file, or EIO once the terminal has hung up
        return std::string();
    }
}

std::string Keyboard::pushBack(const std::string &bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (::ioctl(m_fd, TIOCSTI, &bytes[i]) != 0)
            return bytes.substr(i);
    return std::string();
}

Keyboard::Result Keyboard::readLine(std::string &line)
{
    bool ended = false;

    if (m_isTerminal && m_carry.empty()) {
        // The key press that the key test saw, and whatever came with it.
        const std::string taken = readAvailable(ended);
        if (ended)
            return Result::Ended;
        const std::size_t echoedCount = std::min(m_echoedAhead, taken.size());
        m_echoedAhead = 0;
        const std::string echoed = taken.substr(0, echoedCount);
        std::string fresh = taken.substr(echoedCount);
        // A cursor key types nothing; it only starts the line.
        if (echoed.empty())
            fresh.erase(0, KeySequenceLength(fresh));

        setModes(m_silent);
        // Keys that came in just before the switch are handed over as a finished piece
        // of input; they belong behind the ones already taken.
        pollfd input {m_fd, POLLIN, 0};
        if (::poll(&input, 1, 0) > 0 && (input.revents & POLLIN)) {
            bool late = false;
            fresh += readAvailable(late);
        }
        // Pushed back bytes go through the line editor as if typed now; those already
        // echoed go in silently. Whatever the kernel refuses stays in front of the line,
        // echoed here.
        std::string refused = pushBack(echoed);
        setModes(m_reading);
        std::string unechoed;
        if (refused.empty()) {
            unechoed = pushBack(fresh);
            refused = unechoed;
        } else {
            unechoed = fresh;
            refused += fresh;
        }
        // Without the terminal's editor, at least an end-of-file key at the start of a
        // line keeps its meaning.
        const cc_t eof = m_reading.c_cc[VEOF];
        if (eof != _POSIX_VDISABLE && !refused.empty() && static_cast<cc_t>(refused[0]) == eof)
            return Result::Ended;
        m_screen.write(unechoed);
        m_carry = std::move(refused);
    } else if (m_isTerminal && m_carry.find('\n') == std::string::npos) {
        setModes(m_reading);
    }

    // Canonical mode hands over at most one line per read; anything beyond the first line
    // end stays in m_carry for the next key test.
    std::size_t end;
    while ((end = m_carry.find('\n')) == std::string::npos) {
        pollfd input {m_fd, POLLIN, 0};
        if (!WaitForEvents(&input, 1))
            return Result::Quit;
        std::string more = readAvailable(ended);
        if (ended)
            break;
        m_carry += more;
    }
    if (end == std::string::npos) {
        if (m_carry.empty())
            return Result::Ended;
        end = m_carry.size(); // the last line of the input, without a line end
    }
    line = m_carry.substr(0, end);
    m_carry.erase(0, end + 1);

    if (m_isTerminal) {
        setModes(m_between);
        // Typed ahead while the line was read: the terminal has echoed these already.
        int waiting = 0;
        if (::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0)
            m_echoedAhead = static_cast<std::size_t>(waiting);
    }
    return Result::Line;
}
