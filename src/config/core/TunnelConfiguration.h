#pragma once

#include "config/core/DNSServer.h"
#include "config/core/Endpoint.h"
#include "config/core/IPAddressRange.h"
#include "config/core/Keys.h"
#include "config/core/ParseError.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Seconds since 1970 in double precision: the engine reports 64-bit seconds, which no integer
// clock type can hold in full.
using HandshakeTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

// The local side of a tunnel. Besides the usual values it carries the obfuscation values and the
// service's extra keys, which only the tunnel engine interprets.
struct InterfaceConfiguration {
    explicit InterfaceConfiguration(const PrivateKey& key) : privateKey(key) {}

    PrivateKey privateKey;
    std::vector<IPAddressRange> addresses;
    std::optional<std::uint16_t> junkPacketCount;
    std::optional<std::uint16_t> junkPacketMinSize;
    std::optional<std::uint16_t> junkPacketMaxSize;
    std::optional<std::uint16_t> initPacketJunkSize;
    std::optional<std::uint16_t> responsePacketJunkSize;
    std::optional<std::uint16_t> cookieReplyPacketJunkSize;
    std::optional<std::uint16_t> transportPacketJunkSize;
    std::optional<std::string> initPacketMagicHeader;
    std::optional<std::string> responsePacketMagicHeader;
    std::optional<std::string> underloadPacketMagicHeader;
    std::optional<std::string> transportPacketMagicHeader;
    std::optional<std::uint16_t> listenPort;
    std::optional<std::uint16_t> mtu;
    std::vector<DNSServer> dns;
    std::vector<std::string> dnsSearch;
    std::optional<std::string> specialJunk1;
    std::optional<std::string> specialJunk2;
    std::optional<std::string> specialJunk3;
    std::optional<std::string> specialJunk4;
    std::optional<std::string> specialJunk5;
    std::optional<PrivateKey> headerProtectionKey;
    std::optional<std::string> contentPaddingAddition;
    std::optional<std::string> rekeyAfterTime;
    std::optional<std::string> rekeyTimeout;
    std::optional<std::string> rejectAfterTime;
    std::optional<std::string> keepaliveTimeout;
    std::optional<std::string> maxHandshakeAttempts;
    std::optional<std::string> randomTrailers;
    std::optional<std::string> disableCookies;

    // All fields; the addresses compare family by family (IPv4 then IPv6), so only the order
    // within a family matters.
    friend bool operator==(const InterfaceConfiguration& a, const InterfaceConfiguration& b);
};

struct PeerConfiguration {
    explicit PeerConfiguration(const PublicKey& key) : publicKey(key) {}

    PublicKey publicKey;
    std::optional<PreSharedKey> preSharedKey;
    std::vector<IPAddressRange> allowedIPs;
    std::vector<IPAddressRange> excludeIPs;
    std::optional<Endpoint> endpoint;
    std::optional<std::string> persistentKeepAlive; // the interval exactly as written
    // Only in configurations read from the running tunnel.
    std::optional<std::uint64_t> rxBytes;
    std::optional<std::uint64_t> txBytes;
    std::optional<HandshakeTime> lastHandshakeTime;

    // Public key, pre-shared key, allowed IPs as a set, endpoint and keep-alive only: a peer read
    // from the running tunnel equals the same peer read from the profile.
    friend bool operator==(const PeerConfiguration& a, const PeerConfiguration& b);
    std::size_t hash() const;
};

template <> struct std::hash<PeerConfiguration> {
    std::size_t operator()(const PeerConfiguration& p) const noexcept { return p.hash(); }
};

// One tunnel: optional name, the interface and the peers in text order. The peers' public keys
// should be distinct; the readers refuse texts that break this, but the model itself does not
// enforce it, so a configuration built by hand with a repeated key is still a usable value.
class TunnelConfiguration {
public:
    using ParseError = TunnelConfigurationParseError;
    template <class T> using ParseResult = TunnelParseResult<T>;

    TunnelConfiguration(std::optional<std::string> name, InterfaceConfiguration interface,
                        std::vector<PeerConfiguration> peers = {})
        : name(std::move(name)), interface(std::move(interface)), peers(std::move(peers)) {}

    std::optional<std::string> name; // not part of the conf text
    InterfaceConfiguration interface;
    std::vector<PeerConfiguration> peers;

    bool hasDistinctPeerPublicKeys() const { return haveDistinctPublicKeys(peers); }
    // Linear in the number of peers.
    static bool haveDistinctPublicKeys(const std::vector<PeerConfiguration>& peers);

    // Conf text to configuration; fails with the first error met.
    static ParseResult<TunnelConfiguration> parseConfText(std::string_view text,
                                                          std::optional<std::string> name = std::nullopt);
    // The conf text of this configuration, interface first; the name is not written.
    std::string confText() const;

    // The running engine's dump over the stored configuration: private key, listen port and the
    // peers come from the dump, every other interface value and the name from `base`.
    static ParseResult<TunnelConfiguration>
    parseRuntimeConfiguration(std::string_view text, const TunnelConfiguration* base = nullptr);

    // Names equal, interfaces equal, peers equal as sets.
    friend bool operator==(const TunnelConfiguration& a, const TunnelConfiguration& b);
};
