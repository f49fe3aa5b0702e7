/*
 * Helpers for the configuration text tests. They build keys from one repeated byte, give those
 * keys as base64 or hex text, describe a parse error in one line, and parse a text while reporting
 * failure through gtest without stopping the test.
 */
#pragma once

#include "config/core/Keys.h"
#include "config/core/TunnelConfiguration.h"

#include <gtest/gtest.h>

#include <string>

// Distinct, fixed keys for test texts: every byte is `seed`.
inline BaseKey::Bytes keyBytes(std::uint8_t seed) {
    BaseKey::Bytes bytes;
    bytes.fill(seed);
    return bytes;
}

inline std::string key64(std::uint8_t seed) {
    return PublicKey(keyBytes(seed)).base64Key();
}

inline std::string keyHex(std::uint8_t seed) {
    return PublicKey(keyBytes(seed)).hexKey();
}

// Writes the error as kind(text), so tests can compare errors as strings and a mismatch prints
// both sides.
inline std::string describe(const TunnelConfiguration::ParseError& error) {
    return std::string(TunnelConfiguration::ParseError::kindName(error.kind())) + "(" + error.text() + ")";
}

// Expects the text to parse, giving the failure's description otherwise.
inline TunnelConfiguration parsedConf(const std::string& text,
                                      std::optional<std::string> name = std::nullopt) {
    auto result = TunnelConfiguration::parseConfText(text, std::move(name));
    // ADD_FAILURE marks the test failed but lets it go on, so a configuration must still be
    // returned. It has no name and an interface built from keyBytes(0), and the caller's checks
    // then run against it.
    if (!result) {
        ADD_FAILURE() << "parse failed: " << describe(result.error()) << "\n" << text;
        return TunnelConfiguration(std::nullopt, InterfaceConfiguration(PrivateKey(keyBytes(0))));
    }
    return std::move(result).value();
}
