#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace platform {

// Outcome of one ICMP echo burst: requests sent, requests without a matching reply, and whether
// nothing could be sent at all.
struct BurstResult {
    int sent = 0;
    int lost = 0;
    bool blocked = true;
    bool operator==(const BurstResult&) const = default;
};

namespace icmp {

constexpr std::size_t kEchoRequestSize = 16;

// RFC 1071 Internet checksum.
std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t length);

// Echo request: type 8, code 0, checksum, identifier and sequence (big-endian), payload 08..0F.
std::array<std::uint8_t, kEchoRequestSize> makeEchoRequest(std::uint16_t identifier, std::uint16_t sequence);

struct EchoReply {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
};

// Reads an echo reply from a received datagram, with or without a leading IPv4 header.
// Anything that is not an echo reply, or too short to hold one, gives nothing.
std::optional<EchoReply> parseEchoReply(const std::uint8_t* data, std::size_t length);

// Whether a datagram received from `fromAddress` answers request `sequence` of a burst with this
// identifier sent to `targetAddress` (addresses in network byte order). Late replies to earlier
// requests, replies to other programs' pings and replies from other hosts do not.
bool answersRequest(const std::uint8_t* data, std::size_t length, std::uint32_t fromAddress,
                    std::uint32_t targetAddress, std::uint16_t identifier, std::uint16_t sequence);

// Which kind of ICMP socket a burst may use. Automatic tries the unprivileged datagram ("ping")
// socket first and falls back to a raw socket when the kernel refuses it.
enum class SocketKind { Automatic, Datagram, Raw };

// Sends `count` echo requests to a dotted IPv4 host one after another, waiting up to
// `timeoutSeconds` for each reply. Blocks the calling thread; never call it on the main thread.
// Replies only count when they come from the host and carry this burst's identifier and the
// current sequence number. A stop ends the burst within a quarter of a second, counting what was
// sent and answered so far.
BurstResult echoBurst(const std::string& host, int count, double timeoutSeconds,
                      SocketKind kind = SocketKind::Automatic, std::stop_token stop = {});

// Whether this process may open an ICMP socket of the given kind at all.
bool canOpenSocket(SocketKind kind);

} // namespace icmp
} // namespace platform
