#pragma once

#include <span>
#include <string_view>

namespace platform {

// One row of the English strings table: a localisation key and its text. Keys that end in
// "(%@)" or "(%d)" are one-argument formats.
struct LocalizedEntry {
    std::string_view key;
    std::string_view text;
};

// Each table is sorted by key (byte order) so lookups can binary-search it; the tables share
// no key.
std::span<const LocalizedEntry> generalStringsTable();
std::span<const LocalizedEntry> tunnelStringsTable();
// The tunnel manager window's texts.
std::span<const LocalizedEntry> managerStringsTable();

} // namespace platform
