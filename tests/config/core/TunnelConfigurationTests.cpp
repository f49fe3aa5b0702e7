/*
 * Tests equality and hashing of InterfaceConfiguration, PeerConfiguration and TunnelConfiguration.
 * Builders give a baseline interface and peer, and each test alters a copy and checks what ==, !=
 * and hash() notice. Interface addresses compare in order within each address family but the
 * families may interleave, and DNS lists compare in order. Peer allowed IPs compare as sets, while
 * counters, handshake time and excluded ranges are ignored. Tunnels compare their name, their
 * interface and their peers, with peer order ignored.
 */
#include "ConfTextTestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// The parse result is dereferenced unchecked, so this is only for literals known to parse.
IPAddressRange range(const char* text) {
    return *IPAddressRange::parse(text);
}

// The seed decides the public key, so equal seeds give equal peers. The endpoint and keepalive are
// set so that tests can change or clear them.
PeerConfiguration makePeer(std::uint8_t seed) {
    PeerConfiguration peer{PublicKey(keyBytes(seed))};
    peer.allowedIPs = {range("10.0.0.0/8")};
    peer.endpoint = Endpoint::parse("10.0.0.1:51820");
    peer.persistentKeepAlive = "25";
    return peer;
}

// One IPv4 and one IPv6 address, which the interleaving test reorders.
InterfaceConfiguration makeInterface() {
    InterfaceConfiguration interface { PrivateKey(keyBytes(1)) };
    interface.addresses = {range("10.0.0.2/32"), range("fd00::2/128")};
    return interface;
}

// Only the private key is given; every list must be empty and every optional field absent.
TEST(InterfaceConfiguration, InitLeavesEverythingButTheKeyEmpty) {
    const InterfaceConfiguration i{PrivateKey(keyBytes(1))};
    EXPECT_TRUE(i.addresses.empty() && i.dns.empty() && i.dnsSearch.empty());
    EXPECT_FALSE(i.listenPort || i.mtu || i.junkPacketCount || i.initPacketMagicHeader || i.specialJunk5 ||
                 i.headerProtectionKey || i.disableCookies);
}

// The same addresses with the families swapped still compare equal.
TEST(InterfaceConfiguration, AddressFamiliesMayInterleave) {
    InterfaceConfiguration a = makeInterface();
    InterfaceConfiguration b = makeInterface();
    b.addresses = {range("fd00::2/128"), range("10.0.0.2/32")};
    EXPECT_EQ(a, b);
}

// Two IPv4 addresses swapped within their family make the interfaces differ.
TEST(InterfaceConfiguration, OrderWithinAFamilyMatters) {
    InterfaceConfiguration a = makeInterface();
    InterfaceConfiguration b = makeInterface();
    a.addresses = {range("10.0.0.2/32"), range("10.0.0.3/32")};
    b.addresses = {range("10.0.0.3/32"), range("10.0.0.2/32")};
    EXPECT_NE(a, b);
}

// An optional text set to "" is not the same as an absent one.
TEST(InterfaceConfiguration, AbsentAndEmptyTextDiffer) {
    InterfaceConfiguration a = makeInterface();
    InterfaceConfiguration b = makeInterface();
    b.initPacketMagicHeader = "";
    EXPECT_NE(a, b);
}

// One change per compared interface field, each applied to a fresh baseline that must then differ.
TEST(InterfaceConfiguration, EveryFieldTakesPart) {
    using Change = void (*)(InterfaceConfiguration&);
    const Change changes[] = {
        [](InterfaceConfiguration& i) { i.privateKey = PrivateKey(keyBytes(7)); },
        [](InterfaceConfiguration& i) { i.addresses.pop_back(); },
        [](InterfaceConfiguration& i) { i.junkPacketCount = 1; },
        [](InterfaceConfiguration& i) { i.junkPacketMinSize = 1; },
        [](InterfaceConfiguration& i) { i.junkPacketMaxSize = 1; },
        [](InterfaceConfiguration& i) { i.initPacketJunkSize = 1; },
        [](InterfaceConfiguration& i) { i.responsePacketJunkSize = 1; },
        [](InterfaceConfiguration& i) { i.cookieReplyPacketJunkSize = 1; },
        [](InterfaceConfiguration& i) { i.transportPacketJunkSize = 1; },
        [](InterfaceConfiguration& i) { i.initPacketMagicHeader = "1"; },
        [](InterfaceConfiguration& i) { i.responsePacketMagicHeader = "1"; },
        [](InterfaceConfiguration& i) { i.underloadPacketMagicHeader = "1"; },
        [](InterfaceConfiguration& i) { i.transportPacketMagicHeader = "1"; },
        [](InterfaceConfiguration& i) { i.listenPort = 1; },
        [](InterfaceConfiguration& i) { i.mtu = 1; },
        [](InterfaceConfiguration& i) { i.dns.push_back(*DNSServer::parse("1.1.1.1")); },
        [](InterfaceConfiguration& i) { i.dnsSearch.push_back("lan"); },
        [](InterfaceConfiguration& i) { i.specialJunk1 = ""; },
        [](InterfaceConfiguration& i) { i.specialJunk2 = ""; },
        [](InterfaceConfiguration& i) { i.specialJunk3 = ""; },
        [](InterfaceConfiguration& i) { i.specialJunk4 = ""; },
        [](InterfaceConfiguration& i) { i.specialJunk5 = ""; },
        [](InterfaceConfiguration& i) { i.headerProtectionKey = PrivateKey(keyBytes(8)); },
        [](InterfaceConfiguration& i) { i.contentPaddingAddition = "1"; },
        [](InterfaceConfiguration& i) { i.rekeyAfterTime = "1"; },
        [](InterfaceConfiguration& i) { i.rekeyTimeout = "1"; },
        [](InterfaceConfiguration& i) { i.rejectAfterTime = "1"; },
        [](InterfaceConfiguration& i) { i.keepaliveTimeout = "1"; },
        [](InterfaceConfiguration& i) { i.maxHandshakeAttempts = "1"; },
        [](InterfaceConfiguration& i) { i.randomTrailers = "1"; },
        [](InterfaceConfiguration& i) { i.disableCookies = "1"; },
    };
    // Pins the table at 31 rows, so a change to the number of rows has to update this count too.
    ASSERT_EQ(std::size(changes), 31u);
    for (std::size_t n = 0; n < std::size(changes); ++n) {
        InterfaceConfiguration changed = makeInterface();
        changes[n](changed);
        // The failure message numbers the fields from 1.
        EXPECT_NE(changed, makeInterface()) << "field " << n + 1;
    }
}

// The same two DNS servers in swapped order make the interfaces differ.
TEST(InterfaceConfiguration, DnsListsCompareInOrder) {
    InterfaceConfiguration a = makeInterface();
    InterfaceConfiguration b = makeInterface();
    a.dns = {*DNSServer::parse("1.1.1.1"), *DNSServer::parse("9.9.9.9")};
    b.dns = {*DNSServer::parse("9.9.9.9"), *DNSServer::parse("1.1.1.1")};
    EXPECT_NE(a, b);
}

// Duplicates collapse and order is ignored: {x, x} equals {x}, and the hash agrees in both cases.
TEST(PeerConfiguration, AllowedIPsCompareAsSets) {
    PeerConfiguration a = makePeer(2);
    PeerConfiguration b = makePeer(2);
    a.allowedIPs = {range("0.0.0.0/0"), range("0.0.0.0/0")};
    b.allowedIPs = {range("0.0.0.0/0")};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    a.allowedIPs = {range("10.0.0.0/8"), range("::/0")};
    b.allowedIPs = {range("::/0"), range("10.0.0.0/8")};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
}

// Counters, handshake time and excluded ranges take no part in equality or in the hash.
TEST(PeerConfiguration, RuntimeOnlyFieldsAndExcludedRangesIgnored) {
    PeerConfiguration a = makePeer(2);
    PeerConfiguration b = makePeer(2);
    b.rxBytes = 10;
    b.txBytes = 20;
    b.lastHandshakeTime = HandshakeTime(std::chrono::duration<double>(1e9));
    b.excludeIPs = {range("192.168.0.0/16")};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
}

// Clearing the endpoint or changing only its port is noticed, and so are both a different
// keepalive and an absent one.
TEST(PeerConfiguration, ComparedFieldsMatter) {
    using Change = void (*)(PeerConfiguration&);
    const Change changes[] = {
        [](PeerConfiguration& p) { p.publicKey = PublicKey(keyBytes(9)); },
        [](PeerConfiguration& p) { p.preSharedKey = PreSharedKey(keyBytes(9)); },
        [](PeerConfiguration& p) { p.allowedIPs.push_back(range("::/0")); },
        [](PeerConfiguration& p) { p.endpoint.reset(); },
        [](PeerConfiguration& p) { p.endpoint->port = 1; },
        [](PeerConfiguration& p) { p.persistentKeepAlive = "26"; },
        [](PeerConfiguration& p) { p.persistentKeepAlive.reset(); },
    };
    for (std::size_t n = 0; n < std::size(changes); ++n) {
        PeerConfiguration changed = makePeer(2);
        changes[n](changed);
        EXPECT_NE(changed, makePeer(2)) << "change " << n;
    }
}

// Two tunnels whose peer lists are in swapped order still compare equal.
TEST(TunnelConfiguration, PeerOrderIgnored) {
    const TunnelConfiguration a("t", makeInterface(), {makePeer(2), makePeer(3)});
    const TunnelConfiguration b("t", makeInterface(), {makePeer(3), makePeer(2)});
    EXPECT_EQ(a, b);
}

// A missing name, a missing peer, a peer with another key, and an interface with another MTU each
// make the tunnel differ.
TEST(TunnelConfiguration, NamesPeersAndInterfaceCompared) {
    const TunnelConfiguration base("t", makeInterface(), {makePeer(2), makePeer(3)});
    EXPECT_NE(base, TunnelConfiguration(std::nullopt, makeInterface(), {makePeer(2), makePeer(3)}));
    EXPECT_NE(base, TunnelConfiguration("t", makeInterface(), {makePeer(2)}));
    EXPECT_NE(base, TunnelConfiguration("t", makeInterface(), {makePeer(2), makePeer(4)}));
    InterfaceConfiguration other = makeInterface();
    other.mtu = 1280;
    EXPECT_NE(base, TunnelConfiguration("t", other, {makePeer(2), makePeer(3)}));
}

TEST(TunnelConfiguration, RepeatedPublicKeyIsAValueNotACrash) {
    // Built by hand, not by a reader: still constructible, comparable and writable.
    PeerConfiguration twin = makePeer(2);
    twin.endpoint = Endpoint::parse("10.0.0.9:1");
    // Two peers share the seed-2 key and differ only in their endpoints.
    const TunnelConfiguration c("t", makeInterface(), {makePeer(2), twin});
    EXPECT_FALSE(c.hasDistinctPeerPublicKeys());
    EXPECT_EQ(c, c);
    EXPECT_NE(c, TunnelConfiguration("t", makeInterface(), {makePeer(2)}));
    // Its text is refused by the reader instead.
    const auto reread = TunnelConfiguration::parseConfText(c.confText());
    ASSERT_FALSE(reread);
    EXPECT_EQ(reread.error().kind(), TunnelConfiguration::ParseError::Kind::multiplePeersWithSamePublicKey);
}

TEST(TunnelConfiguration, DistinctKeysRecognised) {
    EXPECT_TRUE(
        TunnelConfiguration("t", makeInterface(), {makePeer(2), makePeer(3)}).hasDistinctPeerPublicKeys());
    // A tunnel with no peers counts as having distinct keys.
    EXPECT_TRUE(TunnelConfiguration("t", makeInterface()).hasDistinctPeerPublicKeys());
}

// b differs only in a duplicated range and a counter, both ignored, so the set keeps one element;
// this needs hash() and == to agree.
TEST(TunnelConfiguration, EqualPeersHashEquallyInSets) {
    std::unordered_set<PeerConfiguration> set;
    PeerConfiguration a = makePeer(2);
    PeerConfiguration b = makePeer(2);
    b.allowedIPs = {range("10.0.0.0/8"), range("10.0.0.0/8")};
    b.rxBytes = 1;
    set.insert(a);
    set.insert(b);
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
