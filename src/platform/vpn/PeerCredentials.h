#pragma once

#include <optional>
#include <sys/types.h>

class QLocalSocket;

namespace platform::vpn {

// User id of the process at the other end of a connected local socket (SO_PEERCRED); nothing
// when it cannot be read.
std::optional<uid_t> peerUserId(int socketDescriptor);
std::optional<uid_t> peerUserId(const QLocalSocket& socket);

// True only when the peer is known to run as this process's user.
bool peerIsSameUser(const QLocalSocket& socket);

} // namespace platform::vpn
