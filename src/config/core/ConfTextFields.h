#pragma once

#include "config/core/StringUtil.h"
#include "config/core/TunnelConfiguration.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pieces shared by the conf text and runtime-configuration readers.

// Position of `key` in `keys`, or -1.
template <std::size_t N> int keyIndex(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == key)
            return static_cast<int>(i);
    }
    return -1;
}

// One collected value. Values are views into the parsed text; a repeated key joins its values
// into `joined`, which the view then points at.
struct Slot {
    std::optional<std::string_view> value;
    std::string joined;

    void append(std::string_view more) {
        if (value->data() != joined.data())
            joined.assign(*value);
        joined += ',';
        joined += more;
        value = joined;
    }
};

// Appends the ranges of a comma-separated list; the first bad element fails as `failure`.
inline std::optional<TunnelConfiguration::ParseError>
readRanges(std::string_view list, TunnelConfiguration::ParseError::Kind failure,
           std::vector<IPAddressRange>& out) {
    for (const std::string& element : splitTrimmed(list, ',', CharacterSet::whitespacesAndNewlines())) {
        auto range = IPAddressRange::parse(element);
        if (!range)
            return TunnelConfiguration::ParseError(failure, element);
        out.push_back(*range);
    }
    return std::nullopt;
}
