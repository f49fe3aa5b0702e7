/*
 * Checks how IP address ranges, endpoints and DNS servers are read from text and written back,
 * using tables where each row either gives the expected written form or says the text must be
 * refused. Equality and hashing are checked so that two spellings of one value compare and hash
 * alike, while an IPv4-mapped IPv6 address stays apart from the plain IPv4 address. The IPv6 and
 * IPv4 text forms are compared with inet_ntop over many generated addresses. Every address parser
 * must also refuse text that holds a NUL byte.
 */
#include "config/core/DNSServer.h"
#include "config/core/Endpoint.h"
#include "config/core/IPAddressRange.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace {

// One row of the range table. The lambda given to INSTANTIATE_TEST_SUITE_P uses name as the test
// name's suffix, so gtest needs each name to be a unique identifier.
struct RangeCase {
    const char* name;
    std::string text;
    std::optional<std::string> written; // nothing: the text does not parse
};

class IPAddressRangeParse : public testing::TestWithParam<RangeCase> {};

TEST_P(IPAddressRangeParse, ReadsAndWritesBack) {
    const RangeCase& c = GetParam();
    const auto range = IPAddressRange::parse(c.text);
    // Parsing must succeed exactly when the row gives a written form, and ASSERT stops the test
    // before a missing range is dereferenced.
    ASSERT_EQ(range.has_value(), c.written.has_value());
    if (range) {
        EXPECT_EQ(range->stringRepresentation(), *c.written);
    }
}

// The rows show these rules. A missing prefix becomes the family's full width, 32 or 128. A prefix
// is kept as written and not masked down to the network. An over-long prefix that fits in eight
// bits is clamped, but 300 is refused. A plus sign, or a minus on zero, is accepted. Leading or
// trailing blanks, host names, scope suffixes, short IPv4 forms, a second slash and an embedded
// NUL are all refused.
INSTANTIATE_TEST_SUITE_P(
    Table, IPAddressRangeParse,
    testing::Values(RangeCase{"v4WithoutPrefixGetsFull", "10.0.0.1", "10.0.0.1/32"},
                    RangeCase{"v6WithoutPrefixGetsFull", "fd00::1", "fd00::1/128"},
                    RangeCase{"v4WithPrefix", "10.0.0.0/24", "10.0.0.0/24"},
                    RangeCase{"v4PrefixIsNotNormalised", "10.0.0.7/24", "10.0.0.7/24"},
                    RangeCase{"v4TooLongPrefixClamps", "10.0.0.0/40", "10.0.0.0/32"},
                    RangeCase{"v6TooLongPrefixClamps", "fd00::/200", "fd00::/128"},
                    RangeCase{"v6PrefixBeyondEightBits", "fd00::/300", std::nullopt},
                    RangeCase{"emptyPrefix", "10.0.0.1/", std::nullopt},
                    RangeCase{"letterPrefix", "10.0.0.1/x", std::nullopt},
                    RangeCase{"negativePrefix", "10.0.0.1/-1", std::nullopt},
                    RangeCase{"minusZeroPrefix", "10.0.0.1/-0", "10.0.0.1/0"},
                    RangeCase{"plusPrefix", "10.0.0.1/+8", "10.0.0.1/8"},
                    RangeCase{"leadingBlank", " 10.0.0.1/24", std::nullopt},
                    RangeCase{"trailingBlank", "10.0.0.1/24 ", std::nullopt},
                    RangeCase{"v4Any", "0.0.0.0/0", "0.0.0.0/0"}, RangeCase{"v6Any", "::/0", "::/0"},
                    RangeCase{"v6WrittenCompressed", "fd00:0:0:0:0:0:0:1/64", "fd00::1/64"},
                    RangeCase{"v6EmbeddedV4", "::ffff:10.0.0.1/128", "::ffff:10.0.0.1/128"},
                    RangeCase{"lastSlashCounts", "10.0.0.1/8/8", std::nullopt},
                    RangeCase{"hostName", "example.com/24", std::nullopt},
                    RangeCase{"scopedV6", "fe80::1%eth0/64", std::nullopt},
                    RangeCase{"shortV4", "10.1/8", std::nullopt}, RangeCase{"empty", "", std::nullopt},
                    RangeCase{"embeddedNul", std::string("10.0.0.1\0/8", 11), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IPAddressRange, EqualityUsesAddressBytesAndPrefix) {
    // Two spellings of one IPv6 address parse to equal ranges, both with the default /128 prefix.
    EXPECT_EQ(*IPAddressRange::parse("fd00:0::1"), *IPAddressRange::parse("fd00::1"));
    EXPECT_NE(*IPAddressRange::parse("10.0.0.0/8"), *IPAddressRange::parse("10.0.0.0/16"));
    // An IPv4-mapped IPv6 address is another family, not the IPv4 address.
    EXPECT_NE(*IPAddressRange::parse("::ffff:10.0.0.1/32"), *IPAddressRange::parse("10.0.0.1/32"));
    // Equal ranges must also hash alike through std::hash<IPAddressRange>, so the set keeps a
    // single element.
    std::unordered_set<IPAddressRange> set{*IPAddressRange::parse("fd00:0::1"),
                                           *IPAddressRange::parse("fd00::1")};
    EXPECT_EQ(set.size(), 1u);
}

// Each row gives the expected text of the prefix mask and of the address with its host bits
// cleared.
struct MaskCase {
    const char* name;
    const char* range;
    const char* mask;
    const char* network;
};

class IPAddressRangeMask : public testing::TestWithParam<MaskCase> {};

TEST_P(IPAddressRangeMask, MaskAndNetworkAddress) {
    const MaskCase& c = GetParam();
    const auto range = IPAddressRange::parse(c.range);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->prefixMask().text(), c.mask);
    EXPECT_EQ(range->networkAddress().text(), c.network);
}

INSTANTIATE_TEST_SUITE_P(Table, IPAddressRangeMask,
                         testing::Values(MaskCase{"v4Zero", "10.1.2.3/0", "0.0.0.0", "0.0.0.0"},
                                         MaskCase{"v4Twelve", "172.31.255.1/12", "255.240.0.0", "172.16.0.0"},
                                         MaskCase{"v4Full", "10.1.2.3/32", "255.255.255.255", "10.1.2.3"},
                                         MaskCase{"v6Zero", "fd00::1/0", "::", "::"},
                                         MaskCase{"v6SixtyFive", "fd00:1:2:3:ffff::1/65",
                                                  "ffff:ffff:ffff:ffff:8000::", "fd00:1:2:3:8000::"},
                                         MaskCase{"v6Full", "fd00::1/128",
                                                  "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "fd00::1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The kind of host an endpoint's text should yield. name means a host name rather than an IP
// address.
enum class HostKind { name, v4, v6 };

struct EndpointCase {
    const char* name;
    std::string text;
    bool parses;
    HostKind kind = HostKind::name;
    // Rows that do not parse leave kind and written at these defaults, and the test returns before
    // reading them.
    std::string written = {};
};

class EndpointParse : public testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointParse, ReadsClassifiesAndWritesBack) {
    const EndpointCase& c = GetParam();
    const auto endpoint = Endpoint::parse(c.text);
    ASSERT_EQ(endpoint.has_value(), c.parses);
    if (!endpoint)
        return;
    // isIPAddressHost must agree with the row's kind. For address hosts, the held IPAddress must
    // also be of the expected family.
    EXPECT_EQ(endpoint->isIPAddressHost(), c.kind != HostKind::name);
    if (c.kind != HostKind::name) {
        EXPECT_EQ(std::get<IPAddress>(endpoint->host).isV4(), c.kind == HostKind::v4);
    }
    EXPECT_EQ(endpoint->stringRepresentation(), c.written);
    // Whatever is written reads back as the same endpoint.
    EXPECT_EQ(Endpoint::parse(endpoint->stringRepresentation()), endpoint);
}

// IPv6 hosts need brackets and a port is always required; 0 is accepted and 70000 refused. An
// empty host is accepted and a bracketed IPv4 host is written without brackets. A name that holds
// a colon or starts with a bracket keeps its brackets, so that the written text reads back.
INSTANTIATE_TEST_SUITE_P(
    Table, EndpointParse,
    testing::Values(
        EndpointCase{"bracketedV6", "[fd00::1]:51820", true, HostKind::v6, "[fd00::1]:51820"},
        EndpointCase{"bracketedV6Compressed", "[fd00:0::1]:51820", true, HostKind::v6, "[fd00::1]:51820"},
        EndpointCase{"v6WithoutBrackets", "fd00::1:51820", false},
        EndpointCase{"noColonAfterBracket", "[fd00::1]51820", false},
        EndpointCase{"noPort", "[fd00::1]", false}, EndpointCase{"unclosedBracket", "[fd00::1", false},
        EndpointCase{"v4", "10.0.0.1:51820", true, HostKind::v4, "10.0.0.1:51820"},
        EndpointCase{"emptyPort", "10.0.0.1:", false}, EndpointCase{"portTooLarge", "10.0.0.1:70000", false},
        EndpointCase{"portZero", "10.0.0.1:0", true, HostKind::v4, "10.0.0.1:0"},
        EndpointCase{"hostName", "vpn.example.com:51820", true, HostKind::name, "vpn.example.com:51820"},
        EndpointCase{"noColon", "vpn.example.com", false},
        EndpointCase{"scopedV6", "[fe80::1%en0]:51820", false},
        EndpointCase{"emptyHostPasses", ":51820", true, HostKind::name, ":51820"},
        EndpointCase{"bracketedV4LosesBrackets", "[10.0.0.1]:51820", true, HostKind::v4, "10.0.0.1:51820"},
        EndpointCase{"blankInHost", "vpn example.com:51820", false},
        EndpointCase{"slashInHost", "vpn/example:51820", false},
        EndpointCase{"nonAsciiHost", "v\xc3\xa4pn.example:51820", false}, EndpointCase{"empty", "", false},
        EndpointCase{"blankAfterPort", "10.0.0.1:51820 ", false},
        // A bracketed name holding ":" would not read back without its brackets.
        EndpointCase{"bracketedNameWithColon", "[a:b]:51820", true, HostKind::name, "[a:b]:51820"},
        EndpointCase{"nameStartingWithBracket", "[[a]:51820", true, HostKind::name, "[[a]:51820"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Endpoint, HostNameOnlyForNameHosts) {
    // hostName gives text only for name hosts. hostText gives the host's text for either kind,
    // here the IPv6 address without its brackets.
    EXPECT_EQ(Endpoint::parse("vpn.example.com:1")->hostName(), "vpn.example.com");
    EXPECT_EQ(Endpoint::parse("10.0.0.1:1")->hostName(), std::nullopt);
    EXPECT_EQ(Endpoint::parse("[fd00::1]:1")->hostText(), "fd00::1");
}

TEST(Endpoint, EqualityComparesHostKindValueAndPort) {
    EXPECT_EQ(*Endpoint::parse("[fd00::1]:1"), *Endpoint::parse("[fd00:0::1]:1"));
    EXPECT_NE(*Endpoint::parse("10.0.0.1:1"), *Endpoint::parse("10.0.0.1:2"));
    // As with ranges, an IPv4-mapped IPv6 host does not equal the IPv4 host.
    EXPECT_NE(*Endpoint::parse("10.0.0.1:1"), *Endpoint::parse("[::ffff:10.0.0.1]:1"));
    // Endpoints that compare equal must hash alike, even when their texts differ.
    EXPECT_EQ(std::hash<Endpoint>{}(*Endpoint::parse("[fd00::1]:1")),
              std::hash<Endpoint>{}(*Endpoint::parse("[fd00:0::1]:1")));
}

struct DNSCase {
    const char* name;
    const char* text;
    std::optional<std::string> written;
};

class DNSServerParse : public testing::TestWithParam<DNSCase> {};

// DNS servers are bare addresses only: a name, a prefix or a port makes parsing fail, and IPv6 is
// written compressed.
TEST_P(DNSServerParse, ReadsAddressesOnly) {
    const DNSCase& c = GetParam();
    const auto server = DNSServer::parse(c.text);
    ASSERT_EQ(server.has_value(), c.written.has_value());
    if (server) {
        EXPECT_EQ(server->stringRepresentation(), *c.written);
    }
}

// The uncompressed row shows that the written form is the compressed text, not the input kept as
// given.
INSTANTIATE_TEST_SUITE_P(Table, DNSServerParse,
                         testing::Values(DNSCase{"v4", "192.0.2.53", "192.0.2.53"},
                                         DNSCase{"v6", "2001:db8::53", "2001:db8::53"},
                                         DNSCase{"v6Uncompressed", "2001:db8:0:0:0:0:0:53", "2001:db8::53"},
                                         DNSCase{"hostName", "dns.example.com", std::nullopt},
                                         DNSCase{"withPrefix", "192.0.2.53/32", std::nullopt},
                                         DNSCase{"withPort", "192.0.2.53:53", std::nullopt},
                                         DNSCase{"empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

#include <arpa/inet.h>

#include <random>

namespace {

// The text form must stay the one inet_ntop gives; zero runs are where the choices lie.
TEST(IPAddress, TextMatchesInetNtop) {
    // The fixed seed makes every run check the same 20000 addresses.
    std::mt19937 random(7);
    for (int n = 0; n < 20000; ++n) {
        std::array<std::uint8_t, 16> bytes{};
        // Bits 0 to 7 of pattern choose which of the eight 16-bit words stay zero. Bits 8 to 15
        // choose whether a kept word is 1 or a random value. Together they produce zero runs of
        // every length and position, where compression choices arise.
        const unsigned pattern = random();
        for (int w = 0; w < 8; ++w) {
            if ((pattern >> w) & 1)
                continue; // zero word
            const unsigned word = (pattern >> (8 + w)) & 1 ? 1 : random() & 0xFFFF;
            // Each word is stored high byte first, the network byte order inet_ntop reads.
            bytes[2 * w] = static_cast<std::uint8_t>(word >> 8);
            bytes[2 * w + 1] = static_cast<std::uint8_t>(word);
        }
        // Every seventh address becomes an IPv4-mapped one. The brace list sets the first twelve
        // bytes and the rest start at zero. Each of the last four bytes is then zero about a third
        // of the time.
        if (n % 7 == 0) { // IPv4-mapped
            bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
            for (int i = 12; i < 16; ++i)
                bytes[i] = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random());
        }
        // INET6_ADDRSTRLEN holds the longest IPv6 text, so inet_ntop must not fail for lack of
        // room.
        char expected[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, bytes.data(), expected, sizeof expected), nullptr);
        ASSERT_EQ(IPAddress::v6(bytes).text(), expected);

        // The last four bytes are also checked as an IPv4 address against inet_ntop with AF_INET.
        const std::array<std::uint8_t, 4> quad{bytes[12], bytes[13], bytes[14], bytes[15]};
        char expected4[INET_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET, quad.data(), expected4, sizeof expected4), nullptr);
        ASSERT_EQ(IPAddress::v4(quad).text(), expected4);
    }
}

// inet_pton stops at a NUL: text after it must make the whole text fail, not be dropped.
TEST(IPAddress, TextHoldingNulIsRefused) {
    // The NUL sits at the end, in the middle or at the start. Each string is built with an
    // explicit length so it keeps the NUL and what follows it.
    for (const std::string& text :
         {std::string("::1\0", 4), std::string("fd00::1\0junk", 12), std::string("\0::1", 4),
          std::string("10.0.0.1\0", 9), std::string("10.0.0.1\0.5", 11)}) {
        // The trace prints which text made a check fail.
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(IPAddress::parseV6(text));
        EXPECT_FALSE(IPAddress::parseV4(text));
        EXPECT_FALSE(IPAddress::parse(text));
    }
    // The same addresses without a NUL parse, so each refusal above comes from the NUL alone.
    EXPECT_TRUE(IPAddress::parseV6("fd00::1"));
    EXPECT_TRUE(IPAddress::parseV4("10.0.0.1"));
}

} // namespace
