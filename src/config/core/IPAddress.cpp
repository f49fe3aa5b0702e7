#include "config/core/IPAddress.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

// inet_pton needs a NUL-terminated text; anything longer than the longest address text (an
// IPv6 text with an embedded IPv4 tail is at most 45 characters) cannot be an address.
constexpr std::size_t maxAddressText = 63;

bool copyForPton(std::string_view text, char (&buffer)[maxAddressText + 1]) {
    if (text.empty() || text.size() > maxAddressText || text.find('\0') != std::string_view::npos)
        return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

} // namespace

std::optional<IPAddress> IPAddress::parseV4(std::string_view text) {
    char buffer[maxAddressText + 1];
    if (!copyForPton(text, buffer))
        return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    if (inet_pton(AF_INET, buffer, bytes.data()) != 1)
        return std::nullopt;
    return v4(bytes);
}

std::optional<IPAddress> IPAddress::parseV6(std::string_view text) {
    char buffer[maxAddressText + 1];
    if (!copyForPton(text, buffer))
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET6, buffer, bytes.data()) != 1)
        return std::nullopt;
    return v6(bytes);
}

std::optional<IPAddress> IPAddress::parse(std::string_view text) {
    if (auto a = parseV4(text))
        return a;
    return parseV6(text);
}

IPAddress IPAddress::v4(const std::array<std::uint8_t, 4>& bytes) {
    IPAddress a;
    a.m_family = Family::v4;
    std::memcpy(a.m_bytes.data(), bytes.data(), 4);
    return a;
}

IPAddress IPAddress::v6(const std::array<std::uint8_t, 16>& bytes) {
    IPAddress a;
    a.m_family = Family::v6;
    a.m_bytes = bytes;
    return a;
}

std::string IPAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    const int af = isV4() ? AF_INET : AF_INET6;
    if (inet_ntop(af, m_bytes.data(), buffer, sizeof buffer) == nullptr)
        return {};
    return buffer;
}

std::size_t IPAddress::hash() const {
    return hashBytes(rawValue());
}
