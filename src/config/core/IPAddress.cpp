/*
 * Converts IP addresses between text and bytes. Parsing copies the view into a bounded
 * NUL-terminated buffer for inet_pton and tries IPv4 before IPv6. Printing writes dotted quads and
 * compressed IPv6 text by hand through small append helpers. Hashing runs FNV-1a over the family's
 * bytes only.
 */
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
    // The 12 trailing bytes stay zero from default construction; equality and ordering compare all
    // 16 bytes, so this matters.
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

namespace {

void appendDecimalByte(std::string& out, std::uint8_t value) {
    // Digits are written only down from the value's magnitude: 7 gives "7", 42 gives "42", 200
    // gives "200".
    if (value >= 100)
        out += static_cast<char>('0' + value / 100);
    if (value >= 10)
        out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

void appendDottedQuad(std::string& out, const std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            out += '.';
        appendDecimalByte(out, bytes[i]);
    }
}

void appendHexWord(std::string& out, unsigned word) {
    static constexpr char digits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned nibble = (word >> shift) & 0xF;
        // Leading zero nibbles are dropped, but the last nibble is always written: 0x0db8 gives
        // "db8" and 0 gives "0".
        if (nibble != 0 || started || shift == 0) {
            out += digits[nibble];
            started = true;
        }
    }
}

} // namespace

// The same text inet_ntop gives (checked against it in the tests), without its printf calls: the
// longest run of two or more zero words (the first of equal runs) becomes "::", and an address
// with 96 zero bits, or an IPv4-mapped one, ends in a dotted quad.
std::string IPAddress::text() const {
    std::string out;
    out.reserve(isV4() ? 15 : 39);
    if (isV4()) {
        appendDottedQuad(out, m_bytes.data());
        return out;
    }
    unsigned words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = (unsigned{m_bytes[2 * i]} << 8) | m_bytes[2 * i + 1];
    int bestBase = -1, bestLength = 0, base = -1, length = 0;
    // Running to i == 8 closes a zero run that reaches the last word; only a strictly longer run
    // replaces the best one, so the first of equal runs is kept.
    for (int i = 0; i <= 8; ++i) {
        if (i < 8 && words[i] == 0) {
            if (base < 0)
                base = i, length = 0;
            ++length;
        } else if (base >= 0) {
            if (bestBase < 0 || length > bestLength)
                bestBase = base, bestLength = length;
            base = -1;
        }
    }
    // A single zero word is not compressed, so 1:0:2:3:4:5:6:7 keeps its "0".
    if (bestLength < 2)
        bestBase = -1;
    for (int i = 0; i < 8; ++i) {
        if (bestBase >= 0 && i >= bestBase && i < bestBase + bestLength) {
            // Only one ':' is written for the run; the second comes from the separator before the
            // next word, or from the trailing ':' when the run reaches the end, giving "fd00::1",
            // "::1" and "::".
            if (i == bestBase)
                out += ':';
            continue;
        }
        if (i > 0)
            out += ':';
        if (i == 6 && bestBase == 0 && (bestLength == 6 || (bestLength == 5 && words[5] == 0xffff))) {
            appendDottedQuad(out, m_bytes.data() + 12);
            return out;
        }
        appendHexWord(out, words[i]);
    }
    if (bestBase >= 0 && bestBase + bestLength == 8)
        out += ':';
    return out;
}

std::size_t IPAddress::hash() const {
    // Only byteCount bytes are hashed, so the unused zero bytes of an IPv4 address play no part.
    return confhash::bytes(rawValue());
}
