#pragma once

#include "config/core/TunnelConfiguration.h"

#include <QString>
#include <optional>
#include <ostream>
#include <string>

// Readable failure messages for QString values.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace managertest {

// A key whose 32 bytes are all `seed`, so tests can make many distinct keys by number.
inline PrivateKey privateKeyFor(int seed) {
    BaseKey::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 31 + static_cast<int>(i) * (seed % 7 + 1));
    bytes[0] = static_cast<std::uint8_t>(seed & 0xFF);
    bytes[1] = static_cast<std::uint8_t>((seed >> 8) & 0xFF);
    return PrivateKey(bytes);
}

inline PublicKey publicKeyFor(int seed) {
    return PublicKey(privateKeyFor(seed).rawValue());
}

// A tunnel with one peer; distinct seeds give distinct keys.
inline TunnelConfiguration makeTunnel(std::optional<std::string> name, int seed) {
    InterfaceConfiguration interface(privateKeyFor(seed));
    interface.addresses.push_back(*IPAddressRange::parse("10.0." + std::to_string(seed % 250) + ".2/32"));
    interface.dns.push_back(*DNSServer::parse("1.1.1.1"));
    PeerConfiguration peer(publicKeyFor(seed + 100000));
    peer.allowedIPs.push_back(*IPAddressRange::parse("0.0.0.0/0"));
    peer.endpoint = Endpoint::parse("vpn.example:51820");
    return TunnelConfiguration(std::move(name), std::move(interface), {std::move(peer)});
}

inline std::string confFor(int seed) {
    return makeTunnel(std::nullopt, seed).confText();
}

} // namespace managertest
