#pragma once

#include <cstdint>
#include <functional>
#include <linux/netlink.h>

namespace platform {

// A netlink socket of `protocol` (NETLINK_ROUTE, NETLINK_SOCK_DIAG, ...) for requests to the kernel,
// whose reads give up after a second rather than wait on an answer that never comes. The caller
// owns the descriptor; -1 on failure.
int openNetlinkRequestSocket(int protocol);

// One request: the header, then the body it announces.
template <class Body> struct NetlinkRequest {
    nlmsghdr header{};
    Body body{};
};

// How an exchange ended: the kernel's end of a dump, the kernel's error answer, the caller's
// choice, or a socket that failed, timed out or cut an answer short.
enum class NetlinkEnd { done, error, stopped, failed };

namespace detail {
NetlinkEnd netlinkExchange(int fd, const void* request,
                           const std::function<bool(const nlmsghdr&)>& onMessage);
}

// Sends `request` (its header's nlmsg_len bytes) to the kernel and hands each answer to
// `onMessage` until the kernel ends or refuses it, or `onMessage` returns false. Only answers
// from the kernel (sender port 0) that carry the request's sequence number count.
template <class Body>
NetlinkEnd netlinkExchange(int fd, const NetlinkRequest<Body>& request,
                           const std::function<bool(const nlmsghdr&)>& onMessage) {
    return detail::netlinkExchange(fd, &request, onMessage);
}

} // namespace platform
