#include "app/BypassList.h"

#include <gtest/gtest.h>

namespace {

// Two peers: the first has both catch-alls plus a narrower range; the second covers IPv4 with two
// halves, which must not count as a catch-all.
const char* kProfile = "[Interface]\n"
                       "PrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
                       "Address = 10.8.0.2/32\n"
                       "\n"
                       "[Peer]\n"
                       "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
                       "AllowedIPs = 0.0.0.0/0, ::/0, 192.168.0.0/16\n"
                       "Endpoint = 192.0.2.1:51820\n"
                       "PersistentKeepalive = 25\n"
                       "\n"
                       "[Peer]\n"
                       "PublicKey = TrMvSoP4jYQlY6RIzBgbssQqY3vxI2Pi+y71lOWWXX0=\n"
                       "AllowedIPs = 0.0.0.0/1, 128.0.0.0/1\n";

// A parse failure is reported by the EXPECT_TRUE before value() is taken.
TunnelConfiguration profile() {
    auto parsed = TunnelConfiguration::parseConfText(kProfile, std::string("Vektamor"));
    EXPECT_TRUE(parsed.ok());
    return std::move(parsed).value();
}

std::vector<std::string> texts(const std::vector<IPAddressRange>& ranges) {
    std::vector<std::string> result;
    for (const auto& range : ranges)
        result.push_back(range.stringRepresentation());
    return result;
}

} // namespace

TEST(BypassLiveConfig, NoBlocksKeepsTheConfiguration) {
    const auto configuration = profile();
    // An empty block list must give back a configuration equal to the input under its own
    // equality.
    EXPECT_EQ(liveConfigText({}, configuration), configuration);
}

TEST(BypassLiveConfig, ReplacesOnlyTheCatchAllOfEachFamily) {
    const auto configuration = profile();
    const auto result = liveConfigText({*VektamorCIDR::parse("10.0.0.0/8")}, configuration);
    ASSERT_EQ(result.peers.size(), 2u);
    EXPECT_EQ(
        texts(result.peers[0].allowedIPs),
        (std::vector<std::string>{"0.0.0.0/5", "8.0.0.0/7", "11.0.0.0/8", "12.0.0.0/6", "16.0.0.0/4",
                                  "32.0.0.0/3", "64.0.0.0/2", "128.0.0.0/1", "::/0", "192.168.0.0/16"}));
    // Two halves of the space are not a catch-all.
    EXPECT_EQ(texts(result.peers[1].allowedIPs), (std::vector<std::string>{"0.0.0.0/1", "128.0.0.0/1"}));
    // Everything else of the peer and the interface stays.
    EXPECT_EQ(result.peers[0].endpoint, configuration.peers[0].endpoint);
    EXPECT_EQ(result.peers[0].persistentKeepAlive, configuration.peers[0].persistentKeepAlive);
    EXPECT_EQ(result.peers[0].publicKey, configuration.peers[0].publicKey);
    EXPECT_EQ(result.interface, configuration.interface);
    EXPECT_EQ(result.name, configuration.name);
}

TEST(BypassLiveConfig, Ipv6BlocksReplaceTheIpv6CatchAll) {
    const auto result = liveConfigText({*VektamorCIDR::parse("2001:db8::1")}, profile());
    const auto ranges = texts(result.peers[0].allowedIPs);
    EXPECT_EQ(ranges.front(), "0.0.0.0/0");
    EXPECT_EQ(ranges.back(), "192.168.0.0/16");
    EXPECT_EQ(ranges.size(), 2u + 128u);
}

TEST(BypassLiveConfig, BypassingAWholeFamilyDropsIt) {
    // Bypassing the whole IPv4 space leaves an empty complement, so the IPv4 catch-all is dropped
    // rather than replaced.
    const auto result = liveConfigText({*VektamorCIDR::parse("0.0.0.0/0")}, profile());
    EXPECT_EQ(texts(result.peers[0].allowedIPs), (std::vector<std::string>{"::/0", "192.168.0.0/16"}));
    // The result still writes and reads back as a profile.
    const auto reread = TunnelConfiguration::parseConfText(result.confText());
    EXPECT_TRUE(reread.ok());
}
