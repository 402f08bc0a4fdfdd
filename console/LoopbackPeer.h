#pragma once
// Who is at the other end of a loopback TCP connection. Unlike a Unix socket, TCP carries
// no credentials, but both ends are sockets of this machine, and the kernel lists every
// one with the user who made it: its socket diagnostics (NETLINK_SOCK_DIAG) answer for one
// socket by its addresses, and /proc/net/tcp and tcp6 list them all where those are missing.

// True when the peer of the accepted loopback connection `fd` is a socket of our own user
// that is still open. A peer that has already closed its socket has no owner any more
// (the kernel then lists it as root's, inode 0), so it is refused too: a peer must keep
// its end open until it has seen ours close.
bool LoopbackPeerIsOurUser(int fd);
