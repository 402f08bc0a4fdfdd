// Sends one message to the terminal's line socket the way the console does, so that the
// tests can send what a console never would, and send it as another user.
//   korvex_line_peer PATH HEXDATA [COUNT]
// The message is a 4-byte little-endian count (the length of the data unless COUNT is
// given) followed by the data. Whatever comes back before the terminal closes is copied
// to standard output. Exit code 0 when the terminal closed the connection, 2 on a usage
// error, 3 when the connection could not be made, 4 when the terminal kept it open and
// silent for 5 seconds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool FromHex(const char *hex, std::string &bytes)
{
    const size_t n = std::strlen(hex);
    if (n % 2)
        return false;
    for (size_t i = 0; i < n; i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        char *end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        if (*end)
            return false;
        bytes.push_back(static_cast<char>(v));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string data;
    if (argc < 3 || argc > 4 || !FromHex(argv[2], data)) {
        std::fprintf(stderr, "usage: %s PATH HEXDATA [COUNT]\n", argv[0]);
        return 2;
    }
    const std::uint32_t count = argc == 4 ? std::uint32_t(std::strtoul(argv[3], nullptr, 10)) : std::uint32_t(data.size());
    std::string message;
    for (int shift = 0; shift < 32; shift += 8)
        message.push_back(static_cast<char>((count >> shift) & 0xFF));
    message += data;

    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, argv[1], sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
        return 3;
    // A terminal that refuses us may have closed already: then nothing comes back.
    send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    int rc = 0;
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) {
            rc = 4;
            break;
        }
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break; // closed (or reset) by the terminal
        std::fwrite(buffer, 1, size_t(n), stdout);
    }
    std::fflush(stdout);
    close(fd);
    return rc;
}
