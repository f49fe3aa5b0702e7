#pragma once

#include <QHostAddress>
#include <cstdint>
#include <optional>

namespace platform {

// User id owning the UDP socket on this machine that is bound at `address`:`port`, as the kernel
// finds it for a datagram from it to `ourAddress`:`ourPort` (one of our own sockets, which it sent
// to). IPv4 (IPv4-mapped IPv6 included) and IPv6; nothing when the families differ, no such
// socket exists (it may have closed already) or the kernel's socket diagnostics cannot answer.
std::optional<std::uint32_t> localUdpSocketOwner(const QHostAddress& address, quint16 port,
                                                 const QHostAddress& ourAddress, quint16 ourPort);

// True only when that sending socket is known to belong to this process's user.
bool localUdpSenderIsSameUser(const QHostAddress& address, quint16 port, const QHostAddress& ourAddress,
                              quint16 ourPort);

} // namespace platform
