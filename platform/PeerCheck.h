#pragma once
// Who is at the other end of a local socket.
#include <QtGlobal>

namespace PeerCheck {
// True when the process at the other end of a connected Unix socket runs as our user.
bool isOurUser(qintptr socketDescriptor);
} // namespace PeerCheck
