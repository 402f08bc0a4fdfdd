#pragma once
// The two Unix-domain sockets in the per-user runtime folder that join the console to
// the terminal on this machine (see README.md for the wire):
//   "KorvextermANSIconsole"  ours: being connectable is the console's presence; a request
//                            on it restores and raises the console's window.
//   "Korvexterm"             the terminal's: every typed line goes there as one message.
// Both admit only peers of our own user.
#include "Screen.h"
#include "StreamServer.h"

#include <memory>
#include <string>
#include <sys/types.h>

// $XDG_RUNTIME_DIR/korvexterm, or /tmp/korvexterm-<uid> without XDG_RUNTIME_DIR; made
// (mode 0700) when missing. ERuntimeFolderError when it is not a directory of our own
// that only we can enter.
std::string RuntimeFolder();

// True when the socket's peer runs as our own user.
bool PeerIsOurUser(int fd);

// The listening presence socket, published under its name only once it listens, and
// removed again on destruction (unless another console has taken the name meanwhile).
class PresenceSocket {
public:
    explicit PresenceSocket(const std::string &folder);
    ~PresenceSocket();
    PresenceSocket(const PresenceSocket &) = delete;
    PresenceSocket &operator=(const PresenceSocket &) = delete;

    // Hands the listening socket over to a server (once).
    int takeFd();

private:
    std::string m_path;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Serves the presence socket: a request byte 'R' writes the window operations
// "de-iconify" and "raise" to the screen and is answered with 'R'.
std::unique_ptr<StreamServer> StartPresenceServer(PresenceSocket &socket, Screen &screen);

// What became of a typed line handed to the terminal.
enum class LineFate {
    Handled,     // the terminal has handled it
    NoTerminal,  // no terminal of ours listens (or it went before handling the line)
    Interrupted, // a quit signal cut the wait short
};

// Hands a typed line (its LF included) to the terminal and waits until the terminal has
// handled it.
LineFate SendTypedLine(const std::string &folder, const std::string &typedLine);
