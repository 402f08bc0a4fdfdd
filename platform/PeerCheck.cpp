#include "platform/PeerCheck.h"

#include <sys/socket.h>
#include <unistd.h>

namespace PeerCheck {

bool isOurUser(qintptr socketDescriptor)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::geteuid();
}

} // namespace PeerCheck
