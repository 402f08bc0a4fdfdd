#include "Screen.h"

#include "ConsoleErrors.h"

#include <cerrno>
#include <unistd.h>

bool Screen::write(const char *data, std::size_t size)
{
    std::lock_guard<std::mutex> hold(m_lock);
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void Screen::print(const std::string &bytes)
{
    if (!write(bytes))
        throw ETerminalError(SystemMessage("Could not write to standard output", errno));
}
