/*
 * Turns the engine's "key=value" dump into a TunnelConfiguration. The parse walks the text line by
 * line and stores the value of each known key in a Collected table. Each "public_key" line and the
 * final end mark close the open section: buildInterface or buildPeer turns it into a typed value,
 * and then the table is cleared. The first error met ends the parse. Afterwards the peers' keys
 * must be distinct, and with a base only the dumped private key and listen port are kept over the
 * base interface.
 */
#include "config/core/ConfTextFields.h"
#include "config/core/ConfTextNumbers.h"
#include "config/core/TunnelConfiguration.h"

#include <array>

// The running engine's configuration dump: "key=value" lines, LF-separated, nothing trimmed,
// keys compared exactly. Lines up to the first "public_key" describe the interface; each
// "public_key" line opens a peer.

namespace {

using ParseError = TunnelConfiguration::ParseError;
using Kind = ParseError::Kind;
template <class T> using Result = TunnelConfiguration::ParseResult<T>;

enum InterfaceKey { kPrivateKey, kListenPort, kFwmark, interfaceKeyCount };
constexpr std::array<std::string_view, interfaceKeyCount> interfaceKeys = {"private_key", "listen_port",
                                                                           "fwmark"};

enum PeerKey {
    kPublicKey,
    kPresharedKey,
    kAllowedIP,
    kEndpoint,
    kPersistentKeepaliveInterval,
    kLastHandshakeTimeSec,
    kLastHandshakeTimeNsec,
    kRxBytes,
    kTxBytes,
    kProtocolVersion,
    peerKeyCount
};
constexpr std::array<std::string_view, peerKeyCount> peerKeys = {
    "public_key",
    "preshared_key",
    "allowed_ip",
    "endpoint",
    "persistent_keepalive_interval",
    "last_handshake_time_sec",
    "last_handshake_time_nsec",
    "rx_bytes",
    "tx_bytes",
    "protocol_version",
};

// The interface keys take indices 0 to 2, so they reuse the first slots of this table, which is
// sized for the larger set of peer keys.
struct Collected {
    std::array<Slot, peerKeyCount> slots;

    // Must run between sections. Without it, the interface's "private_key" value in slot 0 would
    // count as the first peer's "public_key" and trigger multipleEntriesForKey.
    void clear() {
        for (Slot& slot : slots)
            slot.value.reset();
    }
    const std::optional<std::string_view>& operator[](int key) const { return slots[key].value; }
};

// Only the private key is required. "listen_port=0" is valid but leaves listenPort unset, while
// "listen_port=51820" sets 51820.
Result<InterfaceConfiguration> buildInterface(const Collected& c) {
    if (!c[kPrivateKey])
        return ParseError(Kind::interfaceHasNoPrivateKey);
    auto privateKey = PrivateKey::fromHex(*c[kPrivateKey]);
    if (!privateKey)
        return ParseError(Kind::interfaceHasInvalidPrivateKey, std::string(*c[kPrivateKey]));
    InterfaceConfiguration interface(*privateKey);
    if (const auto& value = c[kListenPort]) {
        const auto port = parseUInt16(*value);
        if (!port)
            return ParseError(Kind::interfaceHasInvalidListenPort, std::string(*value));
        if (*port != 0)
            interface.listenPort = port;
    }
    return interface;
}

// An absent counter or a counter of 0 leaves the field unset. Any other value must parse as a
// 64-bit unsigned number.
std::optional<ParseError> readCounter(const std::optional<std::string_view>& value,
                                      std::optional<std::uint64_t>& field) {
    if (!value)
        return std::nullopt;
    const auto count = parseUInt64(*value);
    if (!count)
        return ParseError(Kind::peerHasInvalidTransferBytes, std::string(*value));
    if (*count != 0)
        field = count;
    return std::nullopt;
}

// Builds the peer in place at the end of `peers`; a failure ends the whole parse.
std::optional<ParseError> buildPeer(const Collected& c, std::vector<PeerConfiguration>& peers) {
    if (!c[kPublicKey])
        return ParseError(Kind::peerHasNoPublicKey);
    auto publicKey = PublicKey::fromHex(*c[kPublicKey]);
    if (!publicKey)
        return ParseError(Kind::peerHasInvalidPublicKey, std::string(*c[kPublicKey]));
    // The peer is appended before its other values are checked. Any later error fails the whole
    // parse, so the half-built peer is discarded with the local vector.
    PeerConfiguration& peer = peers.emplace_back(*publicKey);

    if (const auto& value = c[kPresharedKey]) {
        auto key = PreSharedKey::fromHex(*value);
        if (!key)
            return ParseError(Kind::peerHasInvalidPreSharedKey, std::string(*value));
        // The engine reports an all-zero key when the peer has none.
        if (key->rawValue() != BaseKey::Bytes{})
            peer.preSharedKey = std::move(key);
    }
    if (const auto& value = c[kAllowedIP]) {
        if (auto error = readRanges(*value, Kind::peerHasInvalidAllowedIP, peer.allowedIPs))
            return *error;
    }
    if (const auto& value = c[kEndpoint]) {
        peer.endpoint = Endpoint::parse(*value);
        if (!peer.endpoint)
            return ParseError(Kind::peerHasInvalidEndpoint, std::string(*value));
    }
    if (const auto& value = c[kPersistentKeepaliveInterval]; value && !value->empty() && *value != "0")
        peer.persistentKeepAlive = std::string(*value);
    if (auto error = readCounter(c[kRxBytes], peer.rxBytes))
        return *error;
    if (auto error = readCounter(c[kTxBytes], peer.txBytes))
        return *error;
    // Seconds of 0 mean no handshake, and then the nanoseconds are not parsed. Otherwise the two
    // are summed in seconds: sec=12 with nsec=250000000 gives 12.25.
    if (const auto& secondsText = c[kLastHandshakeTimeSec]) {
        const auto seconds = parseUInt64(*secondsText);
        if (!seconds)
            return ParseError(Kind::peerHasInvalidLastHandshakeTime, std::string(*secondsText));
        if (*seconds != 0) {
            double time = static_cast<double>(*seconds);
            if (const auto& nanosecondsText = c[kLastHandshakeTimeNsec]) {
                const auto nanoseconds = parseUInt64(*nanosecondsText);
                if (!nanoseconds)
                    return ParseError(Kind::peerHasInvalidLastHandshakeTime, std::string(*nanosecondsText));
                time += static_cast<double>(*nanoseconds) / 1e9;
            }
            peer.lastHandshakeTime = HandshakeTime(std::chrono::duration<double>(time));
        }
    }
    return std::nullopt;
}

} // namespace

TunnelConfiguration::ParseResult<TunnelConfiguration>
TunnelConfiguration::parseRuntimeConfiguration(std::string_view text, const TunnelConfiguration* base) {
    bool inInterface = true;
    Collected collected;
    std::optional<InterfaceConfiguration> interface;
    std::vector<PeerConfiguration> peers;

    // Walks the lines and then one empty end mark.
    std::size_t position = 0;
    // After the last line, one more pass runs with atEnd set, so the last section is built by the
    // same code as the others. A trailing LF leaves position at text.size(), which yields this end
    // mark rather than an empty line.
    while (true) {
        const bool atEnd = position >= text.size();
        std::string_view line;
        if (!atEnd) {
            const std::size_t newline = text.find('\n', position);
            const std::size_t stop = newline == std::string_view::npos ? text.size() : newline;
            line = text.substr(position, stop - position);
            position = stop + 1;
            if (line.empty())
                continue;
        }

        const std::size_t equals = line.find('=');
        if (!atEnd && equals == std::string_view::npos)
            return ParseError(Kind::invalidLine, std::string(line));
        const std::string_view key = atEnd ? std::string_view() : line.substr(0, equals);
        // The value runs from just after the first '=', so "k=a=b" stores "a=b".
        const std::string_view value = atEnd ? std::string_view() : line.substr(equals + 1);

        // A "public_key" line closes the previous section and then opens the new peer with its own
        // value. "private_key=K\npublic_key=A\npublic_key=B" builds the interface at A, peer A at
        // B, and peer B at the end mark.
        if (atEnd || key == "public_key") {
            if (inInterface) {
                auto built = buildInterface(collected);
                if (!built)
                    return built.error();
                interface.emplace(std::move(built).value());
                inInterface = false;
            } else {
                if (auto error = buildPeer(collected, peers))
                    return *error;
            }
            collected.clear();
            if (atEnd)
                break;
        }

        const int index = inInterface ? keyIndex(interfaceKeys, key) : keyIndex(peerKeys, key);
        // A negative index marks a key that is not in the current table, and such lines are
        // skipped.
        if (index < 0)
            continue;
        Slot& slot = collected.slots[index];
        // Any repeated key fails, except "allowed_ip" in a peer, whose later values go into the
        // same slot so that readRanges reads them together.
        if (!slot.value) {
            slot.value = value;
        } else if (!inInterface && index == kAllowedIP) {
            // "allowed_ip" repeats, one range per line.
            slot.append(value);
        } else {
            return ParseError(Kind::multipleEntriesForKey, std::string(key));
        }
    }

    if (!haveDistinctPublicKeys(peers))
        return ParseError(Kind::multiplePeersWithSamePublicKey);

    // Always engaged here: the loop breaks only after the interface has been built, either at the
    // first "public_key" or at the end mark.
    InterfaceConfiguration result = std::move(*interface);
    // The base interface is copied over the whole result before the two dumped values are
    // restored. A dump without "listen_port" therefore also clears a port that is set in base.
    if (base) {
        const InterfaceConfiguration& from = base->interface;
        const PrivateKey privateKey = result.privateKey;
        const auto listenPort = result.listenPort;
        result = from;
        result.privateKey = privateKey;
        result.listenPort = listenPort;
    }
    return TunnelConfiguration(base ? base->name : std::nullopt, std::move(result), std::move(peers));
}
