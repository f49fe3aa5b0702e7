#pragma once

#include "config/core/TunnelConfiguration.h"

#include <cstdint>
#include <string>

// A distinct, well-formed key in base64 for every (seed, salt): the large profiles' peers need
// keys that differ, or the reader would refuse them as duplicates.
inline std::string benchKeyText(std::uint32_t seed, std::uint8_t salt) {
    BaseKey::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((seed >> (8 * (i % 4))) ^ (i * 31) ^ salt);
    return PublicKey(bytes).base64Key();
}
