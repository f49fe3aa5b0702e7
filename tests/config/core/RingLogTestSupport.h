/*
 * Builds raw ring-file images and gathers the lines a ring reader reports, for the ring-log and
 * Logger tests. readLines passes a Line vector as the callback context of ringlog_read_from_cursor
 * and writes the returned cursor back into the caller's. emptyImage and putLine lay out files
 * through put at offsets from slotOffset and kMagicOffset, and get reads fields back.
 */
#pragma once

#include "config/core/RingLog.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Helpers shared by the ring-log and Logger tests: raw file images and line collection.
namespace ringlogtest {

struct Line {
    std::string text;
    std::uint64_t timeNs;
};

// The context must be a std::vector<Line>*, as readLines passes it.
inline void collectLine(const char* line, std::uint64_t timeNs, void* context) {
    static_cast<std::vector<Line>*>(context)->push_back({line, timeNs});
}

inline std::vector<Line> readLines(RingLog* log, std::uint32_t& cursor) {
    std::vector<Line> lines;
    cursor = ringlog_read_from_cursor(log, cursor, &lines, collectLine);
    return lines;
}

inline std::vector<std::string> readAllTexts(RingLog* log) {
    std::uint32_t cursor = kRingLogAllLines;
    std::vector<std::string> texts;
    for (const Line& line : readLines(log, cursor))
        texts.push_back(line.text);
    return texts;
}

// The magic lies eight bytes before the end of the 1'064'976-byte file whose size the tests check.
constexpr std::size_t kMagicOffset = 1'064'968;

// Slot 0 starts after the 8-byte header, which holds the 32-bit next index at offset 0.
inline std::size_t slotOffset(std::uint32_t slot) {
    return 8 + std::size_t(slot) * kRingLogLineSize;
}

// memcpy lets a value be stored at any byte offset, aligned or not.
template <typename T> void put(std::vector<unsigned char>& image, std::size_t offset, T value) {
    std::memcpy(image.data() + offset, &value, sizeof value);
}

template <typename T> T get(const std::vector<unsigned char>& image, std::size_t offset) {
    T value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

// An empty ring image carrying the magic.
inline std::vector<unsigned char> emptyImage() {
    std::vector<unsigned char> image(kRingLogFileSize, 0);
    put<std::uint32_t>(image, kMagicOffset, kRingLogMagic);
    return image;
}

// Zeroes the whole text area first so no bytes of an older line remain; a text of kRingLogTextSize
// bytes or longer is left without a terminating zero.
inline void putLine(std::vector<unsigned char>& image, std::uint32_t slot, std::uint64_t timeNs,
                    const std::string& text) {
    put<std::uint64_t>(image, slotOffset(slot), timeNs);
    std::memset(image.data() + slotOffset(slot) + 8, 0, kRingLogTextSize);
    std::memcpy(image.data() + slotOffset(slot) + 8, text.data(), std::min(text.size(), kRingLogTextSize));
}

} // namespace ringlogtest
