#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One end of a connection as the kernel lists it: the address's bytes as printed (each
// 32-bit word in memory order, %08X) and the port in host order.
struct Endpoint {
    std::uint32_t words[4] = {0, 0, 0, 0}; // IPv4: words[3] only, as in tcp6's mapped form
    unsigned port = 0;
};

bool ReadWhole(const char *path, std::string &text)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[16384];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return n == 0;
}

// "0100007F:1A90" (tcp) or "0000000000000000FFFF00000100007F:1A90" (tcp6).
bool ParseEndpoint(const char *field, std::size_t length, Endpoint &e)
{
    const char *colon = static_cast<const char *>(std::memchr(field, ':', length));
    if (!colon)
        return false;
    const std::size_t hex = static_cast<std::size_t>(colon - field);
    if (hex != 8 && hex != 32)
        return false;
    const std::size_t words = hex / 8;
    Endpoint parsed;
    if (words == 1) {
        // An IPv4 address stands where tcp6 puts it in its mapped form ::ffff:a.b.c.d.
        parsed.words[2] = htonl(0xFFFF);
    }
    for (std::size_t w = 0; w < words; ++w) {
        char word[9] = {};
        std::memcpy(word, field + 8 * w, 8);
        char *end = nullptr;
        parsed.words[4 - words + w] = static_cast<std::uint32_t>(std::strtoul(word, &end, 16));
        if (end != word + 8)
            return false;
    }
    char *end = nullptr;
    parsed.port = static_cast<unsigned>(std::strtoul(colon + 1, &end, 16));
    if (end == colon + 1)
        return false;
    e = parsed;
    return true;
}

bool Same(const Endpoint &a, const Endpoint &b)
{
    return a.port == b.port && std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

Endpoint FromAddress(const sockaddr_storage &address)
{
    Endpoint e;
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        e.words[2] = htonl(0xFFFF);
        e.words[3] = v4.sin_addr.s_addr;
        e.port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        std::memcpy(e.words, &v6.sin6_addr, sizeof e.words);
        e.port = ntohs(v6.sin6_port);
    }
    return e;
}

// Splits the line at blanks; fields[0] is "sl:".
std::size_t Fields(const std::string &text, std::size_t from, std::size_t to, const char **starts, std::size_t *lengths,
                   std::size_t most)
{
    std::size_t count = 0;
    std::size_t at = from;
    while (at < to && count < most) {
        while (at < to && text[at] == ' ')
            ++at;
        if (at >= to)
            break;
        const std::size_t begin = at;
        while (at < to && text[at] != ' ')
            ++at;
        starts[count] = text.data() + begin;
        lengths[count] = at - begin;
        ++count;
    }
    return count;
}

// 1: the peer socket is listed and open, with its user in `uid`; 0: not listed here;
// -1: listed, but closed (no owner).
int FindPeer(const char *table, const Endpoint &peer, const Endpoint &ours, unsigned long &uid)
{
    std::string text;
    if (!ReadWhole(table, text))
        return 0;
    int found = 0;
    std::size_t line = text.find('\n'); // the header
    while (line != std::string::npos && line + 1 < text.size()) {
        const std::size_t begin = line + 1;
        line = text.find('\n', begin);
        const std::size_t end = line == std::string::npos ? text.size() : line;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        const char *starts[10];
        std::size_t lengths[10];
        if (Fields(text, begin, end, starts, lengths, 10) < 10)
            continue;
        Endpoint local, remote;
        if (!ParseEndpoint(starts[1], lengths[1], local) || !ParseEndpoint(starts[2], lengths[2], remote))
            continue;
        if (!Same(local, peer) || !Same(remote, ours))
            continue;
        const std::string inode(starts[9], lengths[9]);
        if (inode == "0") {
            found = -1; // closed, or a connection of the past that waits out its time
            continue;
        }
        uid = std::strtoul(std::string(starts[7], lengths[7]).c_str(), nullptr, 10);
        return 1;
    }
    return found;
}

} // namespace

bool LoopbackPeerIsOurUser(int fd)
{
    sockaddr_storage peerAddress {}, ourAddress {};
    socklen_t peerSize = sizeof peerAddress, ourSize = sizeof ourAddress;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peerAddress), &peerSize) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&ourAddress), &ourSize) != 0)
        return false;
    const Endpoint peer = FromAddress(peerAddress), ours = FromAddress(ourAddress);
    // The peer's socket is the one whose own end is our far end, and the other way round.
    // A socket made for IPv6 that reached us through a mapped address is listed in tcp6.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        unsigned long uid = 0;
        const int found = FindPeer(table, peer, ours, uid);
        if (found == 1)
            return uid == static_cast<unsigned long>(::geteuid());
    }
    return false;
}
