// The owner of a local UDP socket, through the kernel's socket diagnostics (NETLINK_SOCK_DIAG): one
// exact-match request per lookup, answered synchronously by the kernel.
#include "platform/LocalSocketOwner.h"
#include "platform/Netlink.h"
#include "platform/core/UniqueFd.h"

#include <arpa/inet.h>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Puts both addresses into the request in one family; false when they have none in common.
bool fillAddresses(const QHostAddress& address, const QHostAddress& ourAddress, inet_diag_req_v2& request) {
    bool addressIsV4 = false;
    bool ourIsV4 = false;
    const quint32 v4 = address.toIPv4Address(&addressIsV4);
    const quint32 ourV4 = ourAddress.toIPv4Address(&ourIsV4);
    if (addressIsV4 && ourIsV4) {
        request.sdiag_family = AF_INET;
        request.id.idiag_dst[0] = htonl(v4);
        request.id.idiag_src[0] = htonl(ourV4);
        return true;
    }
    if (addressIsV4 || ourIsV4 || address.protocol() != QAbstractSocket::IPv6Protocol ||
        ourAddress.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    request.sdiag_family = AF_INET6;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const Q_IPV6ADDR ourBytes = ourAddress.toIPv6Address();
    static_assert(sizeof bytes.c == sizeof request.id.idiag_dst);
    std::memcpy(request.id.idiag_dst, bytes.c, sizeof bytes.c);
    std::memcpy(request.id.idiag_src, ourBytes.c, sizeof ourBytes.c);
    return true;
}

} // namespace

std::optional<std::uint32_t> localUdpSocketOwner(const QHostAddress& address, quint16 port,
                                                 const QHostAddress& ourAddress, quint16 ourPort) {
    NetlinkRequest<inet_diag_req_v2> request;
    if (port == 0 || !fillAddresses(address, ourAddress, request.body))
        return std::nullopt;
    // The kernel looks the socket up as the receiver of a datagram from `src` to `dst`, so the
    // sending socket goes in `dst`.
    request.body.sdiag_protocol = IPPROTO_UDP;
    request.body.idiag_states = ~0U;
    request.body.id.idiag_dport = htons(port);
    request.body.id.idiag_sport = htons(ourPort);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;

    const UniqueFd fd(openNetlinkRequestSocket(NETLINK_SOCK_DIAG));
    if (fd.get() < 0)
        return std::nullopt;
    // No such socket, or no diagnostics for UDP, ends the exchange with an error or an empty
    // answer: no owner either way.
    std::optional<std::uint32_t> owner;
    netlinkExchange(fd.get(), request, [&](const nlmsghdr& header) {
        if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return true;
        const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(&header));
        if (answer->id.idiag_sport == htons(port))
            owner = answer->idiag_uid;
        return false;
    });
    return owner;
}

bool localUdpSenderIsSameUser(const QHostAddress& address, quint16 port, const QHostAddress& ourAddress,
                              quint16 ourPort) {
    const auto owner = localUdpSocketOwner(address, port, ourAddress, ourPort);
    return owner && *owner == ::getuid();
}

} // namespace platform
