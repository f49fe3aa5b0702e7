#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An IPv4 or IPv6 block: network address (every bit from the prefix on cleared) and prefix length.
// Bit 0 is the most significant bit of the first byte.
struct VektamorCIDR {
    std::array<std::uint8_t, 16> address{};
    std::uint8_t byteCount = 4; // 4 or 16
    int prefix = 0;

    // Copies the address bytes (4 or 16 of them) and clears every bit from `prefix` on; the prefix
    // is limited to 0...8 x bytes.
    static VektamorCIDR masked(std::span<const std::uint8_t> bytes, int prefix);
    // "address" (a single host) or "address/prefix"; host bits may be set in the text.
    static std::optional<VektamorCIDR> parse(std::string_view text);
    // 0.0.0.0/0 or ::/0.
    static const VektamorCIDR& wholeSpace(bool ipv6);

    std::span<const std::uint8_t> bytes() const { return {address.data(), byteCount}; }
    bool isIPv6() const { return byteCount == 16; }
    bool bit(int index) const {
        return ((address[static_cast<std::size_t>(index / 8)] >> (7 - index % 8)) & 1) != 0;
    }

    // "10.0.0.0/8", "2001:db8::/32".
    std::string description() const;

    // Same family, inner's prefix at least ours and the first `prefix` bits equal.
    bool contains(const VektamorCIDR& inner) const;

    // `r` without `x`, as disjoint blocks in ascending order: one block per extra prefix bit when
    // `r` strictly contains `x`.
    static std::vector<VektamorCIDR> subtracting(const VektamorCIDR& x, const VektamorCIDR& r);

    // The family's whole space minus the blocks of that family, as the fewest aligned blocks in
    // ascending address order.
    static std::vector<VektamorCIDR> complement(const std::vector<VektamorCIDR>& blocks, bool ipv6);

    friend bool operator==(const VektamorCIDR& a, const VektamorCIDR& b) {
        return a.byteCount == b.byteCount && a.prefix == b.prefix && a.address == b.address;
    }
};

template <> struct std::hash<VektamorCIDR> { std::size_t operator()(const VektamorCIDR& c) const noexcept; };

// Four dotted decimal numbers of 1 to 3 digits (0...255), or an IPv6 text when the text holds a
// colon; nothing otherwise. A text with four dotted parts is never tried as IPv6.
std::optional<std::vector<std::uint8_t>> parseIPAddressBytes(std::string_view text);
