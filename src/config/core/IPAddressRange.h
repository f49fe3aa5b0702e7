#pragma once

#include "config/core/IPAddress.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// An address with a network prefix length: interface addresses and allowed or excluded ranges.
struct IPAddressRange {
    IPAddress address;
    std::uint8_t networkPrefixLength = 0;

    // "address" or "address/prefix"; a prefix longer than the family allows is clamped to it.
    // Nothing is trimmed: callers trim.
    static std::optional<IPAddressRange> parse(std::string_view text);

    // Always with the prefix: "10.0.0.2/32".
    std::string stringRepresentation() const;

    std::uint8_t maximumPrefixLength() const { return address.isV4() ? 32 : 128; }
    IPAddress prefixMask() const;
    IPAddress networkAddress() const;

    friend bool operator==(const IPAddressRange&, const IPAddressRange&) = default;
    friend bool operator<(const IPAddressRange& a, const IPAddressRange& b) {
        if (!(a.address == b.address))
            return a.address < b.address;
        return a.networkPrefixLength < b.networkPrefixLength;
    }
};

template <> struct std::hash<IPAddressRange> {
    std::size_t operator()(const IPAddressRange& r) const noexcept {
        std::size_t seed = r.address.hash();
        confhash::combine(seed, r.networkPrefixLength);
        return seed;
    }
};
