#pragma once
// Standard output, shared by the main loop (received text, the banner) and the presence
// socket's threads (window operations). One lock keeps each write in one piece.
#include <cstddef>
#include <mutex>
#include <string>

class Screen {
public:
    // Writes all bytes unchanged and returns when they are out (there is no buffer to flush).
    // False when standard output has gone away.
    bool write(const char *data, std::size_t size);
    bool write(const std::string &bytes) { return write(bytes.data(), bytes.size()); }
    // The same, but a failure is an ETerminalError: the main loop cannot go on without output.
    void print(const std::string &bytes);

private:
    std::mutex m_lock;
};
