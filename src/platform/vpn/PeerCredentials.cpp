/*
 * Reads the user id of a local socket's peer through SO_PEERCRED and compares it with this
 * process's real user id; any failure yields no id, so the comparison fails.
 */
#include "platform/vpn/PeerCredentials.h"

#include <QLocalSocket>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::vpn {

std::optional<uid_t> peerUserId(int socketDescriptor) {
    if (socketDescriptor < 0)
        return std::nullopt;
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    // A call that succeeds but fills in a shorter structure is treated as unreadable too.
    if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return std::nullopt;
    return credentials.uid;
}

std::optional<uid_t> peerUserId(const QLocalSocket& socket) {
    return peerUserId(static_cast<int>(socket.socketDescriptor()));
}

bool peerIsSameUser(const QLocalSocket& socket) {
    const auto uid = peerUserId(socket);
    return uid && *uid == getuid();
}

} // namespace platform::vpn
