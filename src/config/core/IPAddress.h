#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// An IPv4 or IPv6 address, held as its bytes in network order. The bytes alone decide equality
// and hashing, so differently written texts of one address compare equal.
class IPAddress {
public:
    enum class Family : std::uint8_t { v4, v6 };

    static std::optional<IPAddress> parseV4(std::string_view text);
    static std::optional<IPAddress> parseV6(std::string_view text);
    // IPv4 first, then IPv6.
    static std::optional<IPAddress> parse(std::string_view text);

    static IPAddress v4(const std::array<std::uint8_t, 4>& bytes);
    static IPAddress v6(const std::array<std::uint8_t, 16>& bytes);

    Family family() const { return m_family; }
    bool isV4() const { return m_family == Family::v4; }
    std::size_t byteCount() const { return isV4() ? 4 : 16; }
    std::span<const std::uint8_t> rawValue() const { return {m_bytes.data(), byteCount()}; }
    // Dotted quad, or the compressed IPv6 form.
    std::string text() const;

    friend bool operator==(const IPAddress& a, const IPAddress& b) {
        return a.m_family == b.m_family && a.m_bytes == b.m_bytes;
    }
    // Orders IPv4 before IPv6, then by bytes; used to compare lists as sets.
    friend bool operator<(const IPAddress& a, const IPAddress& b) {
        if (a.m_family != b.m_family)
            return a.m_family < b.m_family;
        return a.m_bytes < b.m_bytes;
    }

    std::size_t hash() const;

private:
    Family m_family = Family::v4;
    std::array<std::uint8_t, 16> m_bytes{}; // only the first 4 are used for IPv4, the rest stay 0
};

template <> struct std::hash<IPAddress> {
    std::size_t operator()(const IPAddress& a) const noexcept { return a.hash(); }
};

namespace confhash {

// Mixes one value into a running hash (the usual golden-ratio combine).
inline void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// FNV-1a over a byte run; the inputs here are short (keys, addresses).
inline std::size_t bytes(std::span<const std::uint8_t> data) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::uint8_t b : data) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(h);
}

} // namespace confhash
