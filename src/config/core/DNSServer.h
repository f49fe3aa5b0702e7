/*
 * Wraps a parsed IP address as a DNS server, so its text, equality and hashing all come from
 * IPAddress, and any text IPAddress::parse accepts (IPv4 tried first) is taken.
 */
#pragma once

#include "config/core/IPAddress.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A DNS server address: no prefix, no port, no host names.
struct DNSServer {
    IPAddress address;

    static std::optional<DNSServer> parse(std::string_view text) {
        if (auto a = IPAddress::parse(text))
            return DNSServer{*a};
        return std::nullopt;
    }

    std::string stringRepresentation() const { return address.text(); }

    friend bool operator==(const DNSServer&, const DNSServer&) = default;
};

template <> struct std::hash<DNSServer> {
    // Hashes only the address, which agrees with the defaulted equality.
    std::size_t operator()(const DNSServer& d) const noexcept { return d.address.hash(); }
};
