#pragma once
// The display port: the terminal connects to 127.0.0.1:6800 once per piece of text,
// writes the text, stops sending and waits for our close. Nothing is ever written back.
// Connections of other users are closed unread (LoopbackPeer).
#include "Mailbox.h"
#include "StreamServer.h"

#include <memory>

constexpr unsigned short DisplayPortNumber = 6800;

// Carries the per-connection handler and nothing else.
class TCPServerEvents {
public:
    // One round of a connection, called again and again on the connection's thread:
    // waits for data, then stores everything that has arrived so far. False once the
    // terminal has closed its end (the last, empty read).
    static bool OnExecute(int fd, Mailbox &mailbox);
};

// Listens on the loopback address only; ESocketBindError when the port is taken.
std::unique_ptr<StreamServer> StartDisplayServer(Mailbox &mailbox);
