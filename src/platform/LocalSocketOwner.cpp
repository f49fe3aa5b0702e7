// The owner of a local UDP socket, through the kernel's socket diagnostics (NETLINK_SOCK_DIAG): one
// exact-match request per lookup, answered synchronously by the kernel.
#include "platform/LocalSocketOwner.h"
#include "platform/core/UniqueFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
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
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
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
    constexpr std::uint32_t sequence = 1;
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = sequence;

    UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0)
        return std::nullopt;
    timeval timeout{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof request))
        return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        sockaddr_nl from{};
        iovec io{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(fd.get(), &message, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0 || (message.msg_flags & MSG_TRUNC) != 0)
            return std::nullopt;
        if (from.nl_pid != 0)
            continue;
        auto length = static_cast<unsigned>(received);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_seq != sequence)
                continue;
            // No such socket, or no diagnostics for UDP.
            if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_DONE)
                return std::nullopt;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (answer->id.idiag_sport != htons(port))
                return std::nullopt;
            return answer->idiag_uid;
        }
    }
}

bool localUdpSenderIsSameUser(const QHostAddress& address, quint16 port, const QHostAddress& ourAddress,
                              quint16 ourPort) {
    const auto owner = localUdpSocketOwner(address, port, ourAddress, ourPort);
    return owner && *owner == ::getuid();
}

} // namespace platform
