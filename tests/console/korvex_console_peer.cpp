// A peer of the console's Unix sockets that the tests can run as another user.
//   korvex_console_peer connect PATH [REQUEST]  connect, send REQUEST, half-close, and copy
//                                               whatever comes back to standard output
//   korvex_console_peer listen PATH             listen, print "ready", take one message
//                                               (4-byte count, data), copy it to standard
//                                               output and acknowledge it with one byte
//   korvex_console_peer display TEXT [close]    send TEXT to the display port 127.0.0.1:6800,
//                                               then stop sending and wait for the console
//                                               to close, or (close) close at once
// Exit code 0 when it ran through, 2 on a usage error, 3 when a socket call failed.
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

sockaddr_un Address(const char *path)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    return a;
}

// Reads until `size` bytes are in or the other side closed; false when nothing more came.
bool Read(int fd, std::string &into, size_t size)
{
    while (into.size() < size) {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, size - into.size()));
        if (n <= 0)
            return false;
        into.append(buffer, size_t(n));
    }
    return true;
}

void Copy(const std::string &bytes)
{
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
}

int Connect(const char *path, const char *request)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un a = Address(path);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
        return 3;
    // A refusing console may have closed already: then the send fails and nothing comes back.
    if (request)
        send(fd, request, strlen(request), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    std::string answer;
    Read(fd, answer, 1 << 16);
    Copy(answer);
    close(fd);
    return 0;
}

int Listen(const char *path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un a = Address(path);
    unlink(path);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0)
        return 3;
    Copy("ready\n");
    pollfd p {fd, POLLIN, 0};
    const int c = poll(&p, 1, 10000) > 0 ? accept(fd, nullptr, nullptr) : -1;
    int rc = 3;
    if (c >= 0) {
        std::string message;
        if (Read(c, message, 4)) {
            const unsigned char *h = reinterpret_cast<const unsigned char *>(message.data());
            const size_t count = h[0] | h[1] << 8 | h[2] << 16 | size_t(h[3]) << 24;
            Read(c, message, 4 + count);
            const char ack = 6;
            send(c, &ack, 1, MSG_NOSIGNAL);
        }
        Copy(message);
        close(c);
        rc = 0;
    }
    close(fd);
    unlink(path);
    return rc;
}

int Display(const char *text, bool closeAtOnce)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(6800);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
        return 3;
    send(fd, text, strlen(text), MSG_NOSIGNAL);
    if (!closeAtOnce) {
        shutdown(fd, SHUT_WR);
        std::string rest;
        Read(fd, rest, 1);
    }
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "connect")
        return Connect(argv[2], argc >= 4 ? argv[3] : nullptr);
    if (argc == 3 && std::string(argv[1]) == "listen")
        return Listen(argv[2]);
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "display")
        return Display(argv[2], argc == 4 && std::string(argv[3]) == "close");
    fprintf(stderr, "usage: %s connect PATH [REQUEST] | listen PATH | display TEXT [close]\n", argv[0]);
    return 2;
}
