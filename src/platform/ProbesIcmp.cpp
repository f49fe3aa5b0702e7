/*
 * Builds, sends and matches ICMP echo packets for a blocking ping burst. echoBurst opens a ping or
 * raw socket through openSocket, picks an identifier, then for each sequence sends one
 * makeEchoRequest packet. It then reads replies until answersRequest accepts one or that request's
 * deadline passes. The counts of sent and unanswered requests become the BurstResult.
 */
#include "platform/ProbesIcmp.h"

#include "platform/core/Random.h"
#include "platform/core/UniqueFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform::icmp {

namespace {

// ICMP message type values in the first byte of the message.
constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;

std::uint16_t readBig16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void writeBig16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value & 0xff);
}

struct OpenedSocket {
    int fd = -1;
    bool raw = false;
};

OpenedSocket openSocket(SocketKind kind) {
    // Datagram never falls back to raw: a refused ping socket is returned as fd -1. Raw goes
    // straight to the raw socket, and `raw` records which kind opened.
    if (kind != SocketKind::Raw) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0 || kind == SocketKind::Datagram)
            return {fd, false};
    }
    return {::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP), true};
}

std::uint16_t randomIdentifier() {
    std::uint16_t value = 0;
    // Zero is never returned. If randomBytes fails, the low 16 bits of the steady clock are used
    // instead, and the loop retries while that is zero.
    while (value == 0) {
        if (!platform::randomBytes(&value, sizeof value))
            value = static_cast<std::uint16_t>(std::chrono::steady_clock::now().time_since_epoch().count() &
                                               0xffff);
    }
    return value;
}

} // namespace

// Sums big-endian 16-bit words, pads an odd last byte as a high byte, folds carries and
// complements. Example: bytes 00 01 F2 03 sum to 0xF204, giving 0x0DFB.
std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += readBig16(data + i);
    if (i < length)
        sum += static_cast<std::uint32_t>(data[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

std::array<std::uint8_t, kEchoRequestSize> makeEchoRequest(std::uint16_t identifier, std::uint16_t sequence) {
    std::array<std::uint8_t, kEchoRequestSize> packet{};
    packet[0] = kEchoRequest;
    packet[1] = 0;
    writeBig16(packet.data() + 4, identifier);
    writeBig16(packet.data() + 6, sequence);
    for (std::size_t i = 0; i < 8; ++i)
        packet[8 + i] = static_cast<std::uint8_t>(0x08 + i);
    // The checksum bytes 2 and 3 are still zero from value-initialisation when the sum is taken,
    // as the checksum requires.
    writeBig16(packet.data() + 2, internetChecksum(packet.data(), packet.size()));
    return packet;
}

std::optional<EchoReply> parseEchoReply(const std::uint8_t* data, std::size_t length) {
    if (length == 0)
        return std::nullopt;
    std::size_t offset = 0;
    // Raw sockets deliver the IPv4 header and ping sockets do not. A high nibble of 4 is read as a
    // header whose length is the low nibble in 32-bit words. Example: 0x45 skips 20 bytes and
    // needs at least 28. An echo reply starts with type 0, so it is never mistaken for a header.
    if ((data[0] >> 4) == 4)
        offset = static_cast<std::size_t>(data[0] & 0x0f) * 4;
    if (length < offset + 8)
        return std::nullopt;
    const std::uint8_t* message = data + offset;
    if (message[0] != kEchoReply)
        return std::nullopt;
    return EchoReply{readBig16(message + 4), readBig16(message + 6)};
}

bool answersRequest(const std::uint8_t* data, std::size_t length, std::uint32_t fromAddress,
                    std::uint32_t targetAddress, std::uint16_t identifier, std::uint16_t sequence) {
    if (fromAddress != targetAddress)
        return false;
    const auto reply = parseEchoReply(data, length);
    return reply && reply->sequence == sequence && reply->identifier == identifier;
}

bool canOpenSocket(SocketKind kind) {
    const OpenedSocket opened = openSocket(kind);
    // The descriptor goes straight into UniqueFd, so only whether it opened is reported.
    UniqueFd closer(opened.fd);
    return opened.fd >= 0;
}

BurstResult echoBurst(const std::string& host, int count, double timeoutSeconds, SocketKind kind,
                      std::stop_token stop) {
    // Returned for a host that isn't strict dotted IPv4, a non-positive count, a socket that won't
    // open, or a burst in which no request was sent.
    const BurstResult blocked{0, 0, true};
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // inet_pton accepts only the strict dotted form, unlike inet_aton.
    if (::inet_pton(AF_INET, host.c_str(), &target.sin_addr) != 1)
        return blocked;
    if (count <= 0)
        return blocked;

    const OpenedSocket opened = openSocket(kind);
    if (opened.fd < 0)
        return blocked;
    UniqueFd socket(opened.fd);

    // recvfrom returns at least every 250 ms, so the reply loop rechecks its deadline and the stop
    // token that often. The return value of setsockopt is not checked.
    timeval receiveTimeout{0, 250'000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);

    std::uint16_t identifier = randomIdentifier();
    // On a ping socket, the identifier is bound as the local port. If that port is taken, port 0
    // lets the kernel choose one. getsockname then reads back the identifier the kernel will
    // actually use, so replies are matched against it.
    if (!opened.raw) {
        // A ping socket's identifier is its local port; the kernel rewrites whatever we send.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(identifier);
        if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            local.sin_port = 0;
            ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
        }
        socklen_t localLength = sizeof local;
        if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            local.sin_port != 0)
            identifier = ntohs(local.sin_port);
    }

    // A negative timeout becomes 0. The deadline is then already reached, no reply is awaited, and
    // every sent request counts as lost.
    const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeoutSeconds < 0 ? 0 : timeoutSeconds));
    int sent = 0;
    int replies = 0;
    for (int sequence = 0; sequence < count && !stop.stop_requested(); ++sequence) {
        // Sequence numbers wrap after 65535.
        const auto seq = static_cast<std::uint16_t>(sequence & 0xffff);
        const auto request = makeEchoRequest(identifier, seq);
        const ssize_t written = ::sendto(socket.get(), request.data(), request.size(), 0,
                                         reinterpret_cast<const sockaddr*>(&target), sizeof target);
        // A failed or short send is counted neither as sent nor as lost.
        if (written != static_cast<ssize_t>(request.size()))
            continue;
        ++sent;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::uint8_t buffer[256];
        while (std::chrono::steady_clock::now() < deadline && !stop.stop_requested()) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t received = ::recvfrom(socket.get(), buffer, sizeof buffer, 0,
                                                reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Timeouts and errors, and a stray or mismatched datagram, only loop back to check the
            // deadline again. A match ends the wait for this request.
            if (received <= 0)
                continue;
            if (from.sin_family != AF_INET ||
                !answersRequest(buffer, static_cast<std::size_t>(received), from.sin_addr.s_addr,
                                target.sin_addr.s_addr, identifier, seq))
                continue;
            ++replies;
            break;
        }
    }
    if (sent == 0)
        return blocked;
    // Example: count 5 with all 5 sent and 3 answered gives {5, 2, false}.
    return {sent, sent - replies, false};
}

} // namespace platform::icmp
