/*
 * Tests platform::randomBytes, first with the kernel source and then with a source installed
 * through setRandomSourceForTesting. Passing an empty function puts the kernel source back.
 * SourceGuard does that on scope exit, so a failed assertion cannot leave a test source in place
 * for later tests.
 */
#include "platform/core/Random.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Restores the kernel source even when a test fails half-way.
struct SourceGuard {
    ~SourceGuard() { platform::setRandomSourceForTesting({}); }
};

} // namespace

TEST(RandomTest, KernelSourceFillsTheBuffer) {
    std::array<unsigned char, 64> first{};
    std::array<unsigned char, 64> second{};
    ASSERT_TRUE(platform::randomBytes(first.data(), first.size()));
    ASSERT_TRUE(platform::randomBytes(second.data(), second.size()));
    // Two 64-byte draws from the kernel that come out equal would mean the buffer was not filled.
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](unsigned char b) { return b != 0; }));
}

TEST(RandomTest, RequestsLargerThanOneKernelCallAreFilledCompletely) {
    // getrandom hands out at most 32 MiB - 1 per call; the rest needs further calls.
    const std::size_t length = 32u * 1024 * 1024 + 4096;
    std::vector<unsigned char> buffer(length, 0);
    ASSERT_TRUE(platform::randomBytes(buffer.data(), buffer.size()));
    // The tail is 4096 bytes. Random bytes give about 4096 / 256 = 16 zeros there, while a tail
    // that was never written keeps all 4096 zeros, so a limit of 100 tells the two apart.
    const auto tailZeros = std::count(buffer.end() - 4096, buffer.end(), 0);
    EXPECT_LT(tailZeros, 100);
}

TEST(RandomTest, TestSourceReplacesTheKernelUntilRestored) {
    SourceGuard guard;
    int calls = 0;
    platform::setRandomSourceForTesting([&](void* out, std::size_t length) {
        ++calls;
        std::memset(out, 0xAB, length);
        return true;
    });
    std::array<unsigned char, 8> bytes{};
    ASSERT_TRUE(platform::randomBytes(bytes.data(), bytes.size()));
    // A source that returns true is called once for the whole 8-byte request.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bytes, (std::array<unsigned char, 8>{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}));

    platform::setRandomSourceForTesting([](void*, std::size_t) { return false; });
    EXPECT_FALSE(platform::randomBytes(bytes.data(), bytes.size()));

    // An empty function restores the kernel source, as SourceGuard does; the 32 bytes after it
    // must not all be zero.
    platform::setRandomSourceForTesting({});
    std::array<unsigned char, 32> kernel{};
    ASSERT_TRUE(platform::randomBytes(kernel.data(), kernel.size()));
    EXPECT_NE(kernel, (std::array<unsigned char, 32>{}));
}

TEST(RandomTest, EmptyRequestSucceedsWithoutTouchingTheSource) {
    SourceGuard guard;
    platform::setRandomSourceForTesting([](void*, std::size_t) { return false; });
    // A source that always fails still gives success for a zero length, so the source plays no
    // part in an empty request.
    EXPECT_TRUE(platform::randomBytes(nullptr, 0));
}
