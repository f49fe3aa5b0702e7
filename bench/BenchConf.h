#pragma once

#include "config/core/TunnelConfiguration.h"

#include <benchmark/benchmark.h>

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

// Times the conf reader on `text`, as bytes per second.
inline void benchReadConfText(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto result = TunnelConfiguration::parseConfText(text, "bench");
        if (!result)
            state.SkipWithError("profile does not parse");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
