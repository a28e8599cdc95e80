#include "platform/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

// The kernel's record of the peer, taken when it connected: no message can claim another user.
bool peerIsSameUser(qintptr socketDescriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

} // namespace Platform
