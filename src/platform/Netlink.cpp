/*
 * Opens netlink request sockets with a one-second read timeout and runs one request-and-answer
 * exchange. The exchange sends the whole request to the kernel, then reads datagrams until the
 * kernel's end or error message for that sequence number arrives, the callback stops, or a read
 * fails.
 */
#include "platform/Netlink.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>

namespace platform {

int openNetlinkRequestSocket(int protocol) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd >= 0) {
        timeval timeout{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    return fd;
}

namespace detail {

NetlinkEnd netlinkExchange(int fd, const void* request,
                           const std::function<bool(const nlmsghdr&)>& onMessage) {
    nlmsghdr sent;
    // Only the header is copied out, to get the length and sequence number without reading through
    // a pointer of unknown type or alignment.
    std::memcpy(&sent, request, sizeof sent);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, request, sent.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sent.nlmsg_len))
        return NetlinkEnd::failed;

    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        sockaddr_nl from{};
        iovec io{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(fd, &message, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // A read timeout shows up as a negative result. MSG_TRUNC means the datagram did not fit
        // in the 32 KiB buffer, so part of the answer would be lost.
        if (received <= 0 || (message.msg_flags & MSG_TRUNC) != 0)
            return NetlinkEnd::failed;
        if (from.nl_pid != 0)
            continue;
        auto length = static_cast<unsigned>(received);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            // Messages are handled in their order within a datagram, so an error message ends the
            // exchange even after earlier messages in the same datagram were passed on.
            if (header->nlmsg_seq != sent.nlmsg_seq)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return NetlinkEnd::done;
            if (header->nlmsg_type == NLMSG_ERROR)
                return NetlinkEnd::error;
            if (!onMessage(*header))
                return NetlinkEnd::stopped;
        }
    }
}

} // namespace detail

} // namespace platform
