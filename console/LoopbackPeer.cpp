#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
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

enum class Asked { Found, NotFound, NoAnswer };

// Asks the kernel's socket diagnostics for the one socket with this address pair: a
// lookup by its key, where reading the tables walks every socket of the machine (a few
// milliseconds, for each piece of text). NoAnswer where the kernel lacks that service.
Asked AskKernel(int family, const Endpoint &peer, const Endpoint &ours, unsigned long &uid, unsigned long &inode)
{
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0)
        return Asked::NoAnswer;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // one socket, by its key
    message.request.sdiag_family = static_cast<__u8>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // The peer's socket: its source is the peer's end, its destination ours.
    message.request.id.idiag_sport = htons(static_cast<std::uint16_t>(peer.port));
    message.request.id.idiag_dport = htons(static_cast<std::uint16_t>(ours.port));
    if (family == AF_INET) {
        message.request.id.idiag_src[0] = peer.words[3];
        message.request.id.idiag_dst[0] = ours.words[3];
    } else {
        std::memcpy(message.request.id.idiag_src, peer.words, sizeof peer.words);
        std::memcpy(message.request.id.idiag_dst, ours.words, sizeof ours.words);
    }
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    Asked result = Asked::NoAnswer;
    if (::sendto(nl, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        == static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char answer[8192];
        ssize_t n;
        do
            n = ::recv(nl, answer, sizeof answer, 0);
        while (n < 0 && errno == EINTR);
        const auto *h = reinterpret_cast<const nlmsghdr *>(answer);
        if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n))) {
            if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto *d = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
                uid = d->idiag_uid;
                inode = d->idiag_inode;
                result = Asked::Found;
            } else if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                const auto *e = static_cast<const nlmsgerr *>(NLMSG_DATA(h));
                if (e->error == -ENOENT)
                    result = Asked::NotFound;
            }
        }
    }
    ::close(nl);
    return result;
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
    // A closed socket has no owner any more: inode 0, listed as root's.
    unsigned long uid = 0, inode = 0;
    const Asked asked = AskKernel(ourAddress.ss_family == AF_INET6 ? AF_INET6 : AF_INET, peer, ours, uid, inode);
    if (asked == Asked::Found)
        return inode != 0 && uid == static_cast<unsigned long>(::geteuid());
    if (asked == Asked::NotFound)
        return false;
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
