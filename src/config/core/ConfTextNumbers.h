#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Decimal unsigned numbers as the profile and runtime texts write them: an optional "+" or "-"
// and one or more ASCII digits, leading zeros allowed, no blanks. A minus sign is accepted only
// when the value is zero. Returns nothing when the value exceeds `max` or the text is anything else.
inline std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text, std::uint64_t max) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

inline std::optional<std::uint16_t> parseUInt16(std::string_view text) {
    if (auto v = parseUnsignedDecimal(text, UINT16_MAX))
        return static_cast<std::uint16_t>(*v);
    return std::nullopt;
}

inline std::optional<std::uint8_t> parseUInt8(std::string_view text) {
    if (auto v = parseUnsignedDecimal(text, UINT8_MAX))
        return static_cast<std::uint8_t>(*v);
    return std::nullopt;
}

inline std::optional<std::uint64_t> parseUInt64(std::string_view text) {
    return parseUnsignedDecimal(text, UINT64_MAX);
}
