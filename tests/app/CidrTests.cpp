/*
 * Tests VektamorCIDR: parsing text into a block whose address is masked to its prefix,
 * containment, subtracting one block from another, and the per-family complement of a block list.
 * The complement is also checked against cidrtest::naiveComplement over random block sets.
 * parseIPAddressBytes is checked for dotted and IPv6 text. texts() renders blocks with
 * description() so whole lists compare in order.
 */
#include "CidrTestSupport.h"

#include "app/Cidr.h"

#include <gtest/gtest.h>
#include <random>

namespace {

std::vector<std::string> texts(const std::vector<VektamorCIDR>& blocks) {
    std::vector<std::string> result;
    for (const auto& block : blocks)
        result.push_back(block.description());
    return result;
}

// A failed parse is recorded and a default block is returned, so the test goes on to its own
// checks.
VektamorCIDR cidr(const char* text) {
    auto parsed = VektamorCIDR::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(VektamorCIDR{});
}

} // namespace

TEST(Cidr, ParsesAddressesAndBlocks) {
    struct Row {
        std::string text;
        std::optional<std::string> description;
    };
    const std::vector<Row> rows = {
        {"10.0.0.1", "10.0.0.1/32"},
        {"10.0.0.1/32", "10.0.0.1/32"},
        {"10.1.2.3/8", "10.0.0.0/8"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"2001:db8::1", "2001:db8::1/128"},
        {"2001:db8::ff/32", "2001:db8::/32"},
        {"::/0", "::/0"},
        {"1.2.3", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"1.2.3.0001", std::nullopt},
        {"1..2.3", std::nullopt},
        {"10.0.0.0/33", std::nullopt},
        {"10.0.0.0/", std::nullopt},
        {"/8", std::nullopt},
        {"10.0.0.0/8/8", std::nullopt},
        {"10.0.0.0/-1", std::nullopt},
        {"10.0.0.0/+8", std::nullopt},
        {"2001:db8::/129", std::nullopt},
        {"::ffff:1.2.3.4", std::nullopt}, // four dotted parts are never tried as IPv6
        {"localhost", std::nullopt},
        {"", std::nullopt},
        {"2001:db8::g", std::nullopt},
        // A NUL ends the text for C string functions; the text after it must not be ignored.
        {std::string("2001:db8::1\0junk", 16), std::nullopt},
        {std::string("::1\0", 4), std::nullopt},
        {std::string("10.0.0.1\0", 9), std::nullopt},
        {std::string("2001:db8::/32\0", 14), std::nullopt},
    };
    for (const auto& row : rows) {
        const auto parsed = VektamorCIDR::parse(row.text);
        // The ASSERT stops at the first row whose accept or reject result is wrong, so
        // *row.description below is only read when both sides hold a value.
        ASSERT_EQ(parsed.has_value(), row.description.has_value()) << row.text;
        if (parsed) {
            EXPECT_EQ(parsed->description(), *row.description) << row.text;
        }
    }
}

TEST(Cidr, ContainsNeedsSameFamilyAndPrefix) {
    EXPECT_TRUE(cidr("0.0.0.0/0").contains(cidr("10.1.2.3")));
    EXPECT_TRUE(cidr("10.0.0.0/8").contains(cidr("10.0.0.0/8")));
    EXPECT_TRUE(cidr("10.0.0.0/8").contains(cidr("10.200.0.0/16")));
    EXPECT_FALSE(cidr("10.0.0.0/16").contains(cidr("10.0.0.0/8")));
    EXPECT_FALSE(cidr("10.0.0.0/8").contains(cidr("11.0.0.0/16")));
    // A block of the other family is never contained, not even by ::/0.
    EXPECT_FALSE(cidr("::/0").contains(cidr("10.0.0.0/8")));
}

TEST(Cidr, RemovingOneBlockLeavesOneBlockPerExtraBit) {
    EXPECT_EQ(texts(VektamorCIDR::subtracting(cidr("10.0.0.0/8"), VektamorCIDR::wholeSpace(false))),
              (std::vector<std::string>{"0.0.0.0/5", "8.0.0.0/7", "11.0.0.0/8", "12.0.0.0/6", "16.0.0.0/4",
                                        "32.0.0.0/3", "64.0.0.0/2", "128.0.0.0/1"}));
    // A /32 inside the /0 leaves 32 pieces, one per bit.
    EXPECT_EQ(VektamorCIDR::subtracting(cidr("192.0.2.7"), VektamorCIDR::wholeSpace(false)).size(), 32u);
    // A block covering the other leaves nothing, while disjoint blocks or blocks of different
    // families leave the second argument whole.
    EXPECT_TRUE(VektamorCIDR::subtracting(cidr("10.0.0.0/8"), cidr("10.1.0.0/16")).empty());
    EXPECT_EQ(texts(VektamorCIDR::subtracting(cidr("11.0.0.0/8"), cidr("10.0.0.0/8"))),
              (std::vector<std::string>{"10.0.0.0/8"}));
    EXPECT_EQ(texts(VektamorCIDR::subtracting(cidr("::/0"), cidr("10.0.0.0/8"))),
              (std::vector<std::string>{"10.0.0.0/8"}));
}

TEST(Cidr, ComplementPerFamily) {
    const std::vector<VektamorCIDR> onlyV4 = {cidr("10.0.0.0/8")};
    // complement looks only at blocks of the asked family: with IPv4 blocks only, the IPv6
    // complement is all of ::/0.
    EXPECT_EQ(texts(VektamorCIDR::complement(onlyV4, true)), (std::vector<std::string>{"::/0"}));
    EXPECT_EQ(VektamorCIDR::complement(onlyV4, false).size(), 8u);
    // Blocks covering the whole space leave nothing, also when a nested block overlaps them.
    EXPECT_TRUE(VektamorCIDR::complement({cidr("0.0.0.0/0")}, false).empty());
    EXPECT_TRUE(VektamorCIDR::complement({cidr("::/0"), cidr("2001:db8::/32")}, true).empty());
    EXPECT_EQ(texts(VektamorCIDR::complement({}, false)), (std::vector<std::string>{"0.0.0.0/0"}));
    // The edge addresses: removing the top IPv4 address ends the list with its /32 sibling, and
    // removing :: starts the IPv6 list with ::1/128.
    EXPECT_EQ(texts(VektamorCIDR::complement({cidr("255.255.255.255")}, false)).back(), "255.255.255.254/32");
    EXPECT_EQ(texts(VektamorCIDR::complement({cidr("::")}, true)).front(), "::1/128");
    EXPECT_EQ(texts(VektamorCIDR::complement({cidr("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")}, true)).back(),
              "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe/128");
}

TEST(Cidr, ComplementEqualsRemovingBlocksOneByOne) {
    // The fixed seed keeps the 200 rounds repeatable; even rounds use IPv4 and odd ones IPv6, each
    // with 0 to 7 blocks of that family and as many of the other.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const bool ipv6 = round % 2 == 1;
        std::vector<VektamorCIDR> blocks;
        const int count = static_cast<int>(random() % 8);
        for (int i = 0; i < count; ++i) {
            std::array<std::uint8_t, 16> bytes{};
            // Few distinct leading bits make overlapping and nested blocks common.
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 0);
            // The first byte is 0, 64 or 128, so blocks often share leading bits.
            bytes[0] = static_cast<std::uint8_t>(random() % 3 * 64);
            const int bits = ipv6 ? 128 : 32;
            // masked takes the first 4 or 16 bytes and a prefix from 0 to the full width.
            blocks.push_back(VektamorCIDR::masked(std::span<const std::uint8_t>(bytes.data(), ipv6 ? 16 : 4),
                                                  static_cast<int>(random() % (bits + 1))));
            // A block of the other family must be ignored.
            blocks.push_back(
                VektamorCIDR::masked(std::span<const std::uint8_t>(bytes.data(), ipv6 ? 4 : 16), 8));
        }
        // The fast complement must match the naive one exactly, including order, not only as the
        // same set of addresses.
        EXPECT_EQ(texts(VektamorCIDR::complement(blocks, ipv6)),
                  texts(cidrtest::naiveComplement(blocks, ipv6)))
            << "round " << round;
    }
}

TEST(Cidr, ParseIpAddressBytes) {
    // Dotted IPv4 gives 4 bytes and IPv6 gives 16; five parts, letters or a host name give
    // nothing.
    EXPECT_EQ(parseIPAddressBytes("192.168.0.1"), (std::vector<std::uint8_t>{192, 168, 0, 1}));
    EXPECT_EQ(parseIPAddressBytes("::1")->size(), 16u);
    EXPECT_FALSE(parseIPAddressBytes("1.2.3.4.5"));
    EXPECT_FALSE(parseIPAddressBytes("a.b.c.d"));
    EXPECT_FALSE(parseIPAddressBytes("example.com"));
}
