/*
 * Table-driven tests for TunnelConfiguration::parseRuntimeConfiguration, which reads key=value
 * runtime text made of one private_key line followed by peer blocks, each opened by a public_key
 * line. One parameterised suite feeds malformed texts and checks that the first error reported
 * matches the expected kind and offending text. A second suite feeds valid texts and runs a
 * per-row lambda over the parsed configuration. A last test passes a base configuration parsed
 * from profile text and checks which fields come from the base and which from the runtime text.
 */
#include "ConfTextTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using ParseError = TunnelConfiguration::ParseError;
using Kind = ParseError::Kind;

// Most rows start with PRIV because text that does not begin with a private_key line fails with
// interfaceHasNoPrivateKey, as the empty and startsWithPeer rows show.
const std::string PRIV = "private_key=" + keyHex(1) + "\n";
// Each public_key line opens a new peer; distinct seeds give distinct keys, which matters because
// two peers with one key are refused.
std::string peerLine(std::uint8_t seed = 2) {
    return "public_key=" + keyHex(seed) + "\n";
}
// Appending PEER twice produces two peers with the seed-2 key, which is how samePublicKeyTwice
// triggers multiplePeersWithSamePublicKey.
const std::string PEER = peerLine();

// errorText defaults to empty for kinds that carry no text, such as interfaceHasNoPrivateKey and
// multiplePeersWithSamePublicKey.
struct ErrorCase {
    const char* name;
    std::string text;
    Kind kind;
    std::string errorText = {};
};

class RuntimeTextErrors : public testing::TestWithParam<ErrorCase> {};

// Only the first error counts: peerKeyIsEvaluatedFirst has both a bad key and a bad endpoint, yet
// it expects peerHasInvalidPublicKey with "bad".
TEST_P(RuntimeTextErrors, FailsWithTheFirstError) {
    const ErrorCase& c = GetParam();
    const auto result = TunnelConfiguration::parseRuntimeConfiguration(c.text);
    // ASSERT returns before result.error() is read if parsing unexpectedly succeeded, and it
    // prints the input text.
    ASSERT_FALSE(result) << c.text;
    // Comparing describe output checks the kind and the carried text through one string, against
    // an error built from the row.
    EXPECT_EQ(describe(result.error()), describe(ParseError(c.kind, c.errorText)));
}

// carriageReturnIsKept shows that only '\n' ends a line, so the '\r' stays in the key value and
// makes it invalid. base64PrivateKey shows that runtime text wants hex, and badPresharedKey drops
// one hex digit to leave 63. txBytesBeyond64Bits uses 2^64, one past the largest uint64_t. The
// last lambda names each test after its row, so the names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, RuntimeTextErrors,
    testing::Values(
        ErrorCase{"empty", "", Kind::interfaceHasNoPrivateKey},
        ErrorCase{"onlyEmptyLines", "\n\n", Kind::interfaceHasNoPrivateKey},
        ErrorCase{"startsWithPeer", PEER + PRIV, Kind::interfaceHasNoPrivateKey},
        ErrorCase{"lineWithoutEquals", PRIV + "errno\n", Kind::invalidLine, "errno"},
        ErrorCase{"carriageReturnIsKept", "private_key=" + keyHex(1) + "\r\n",
                  Kind::interfaceHasInvalidPrivateKey, keyHex(1) + "\r"},
        ErrorCase{"base64PrivateKey", "private_key=" + key64(1), Kind::interfaceHasInvalidPrivateKey,
                  key64(1)},
        ErrorCase{"badListenPort", PRIV + "listen_port=70000", Kind::interfaceHasInvalidListenPort, "70000"},
        ErrorCase{"repeatedListenPort", PRIV + "listen_port=1\nlisten_port=1", Kind::multipleEntriesForKey,
                  "listen_port"},
        ErrorCase{"repeatedFwmark", PRIV + "fwmark=1\nfwmark=2", Kind::multipleEntriesForKey, "fwmark"},
        ErrorCase{"badPublicKey", PRIV + "public_key=zz", Kind::peerHasInvalidPublicKey, "zz"},
        ErrorCase{"badPresharedKey", PRIV + PEER + "preshared_key=" + keyHex(3).substr(1),
                  Kind::peerHasInvalidPreSharedKey, keyHex(3).substr(1)},
        ErrorCase{"badAllowedIP", PRIV + PEER + "allowed_ip=10.0.0.0/8\nallowed_ip=nope",
                  Kind::peerHasInvalidAllowedIP, "nope"},
        ErrorCase{"badEndpoint", PRIV + PEER + "endpoint=10.0.0.1", Kind::peerHasInvalidEndpoint, "10.0.0.1"},
        ErrorCase{"repeatedEndpoint", PRIV + PEER + "endpoint=10.0.0.1:1\nendpoint=10.0.0.1:2",
                  Kind::multipleEntriesForKey, "endpoint"},
        ErrorCase{"rxBytesWithLetter", PRIV + PEER + "rx_bytes=12a", Kind::peerHasInvalidTransferBytes,
                  "12a"},
        ErrorCase{"txBytesNegative", PRIV + PEER + "tx_bytes=-5", Kind::peerHasInvalidTransferBytes, "-5"},
        ErrorCase{"txBytesBeyond64Bits", PRIV + PEER + "tx_bytes=18446744073709551616",
                  Kind::peerHasInvalidTransferBytes, "18446744073709551616"},
        ErrorCase{"badHandshakeSeconds", PRIV + PEER + "last_handshake_time_sec=soon",
                  Kind::peerHasInvalidLastHandshakeTime, "soon"},
        ErrorCase{"badHandshakeNanoseconds",
                  PRIV + PEER + "last_handshake_time_sec=5\nlast_handshake_time_nsec=x",
                  Kind::peerHasInvalidLastHandshakeTime, "x"},
        ErrorCase{"peerKeyIsEvaluatedFirst", PRIV + "public_key=bad\nendpoint=bad",
                  Kind::peerHasInvalidPublicKey, "bad"},
        ErrorCase{"samePublicKeyTwice", PRIV + PEER + PEER, Kind::multiplePeersWithSamePublicKey}),
    [](const auto& info) { return std::string(info.param.name); });

// The std::function lets each row carry its own lambda with whatever assertions that case needs.
struct ReadCase {
    const char* name;
    std::string text;
    std::function<void(const TunnelConfiguration&)> check;
};

class RuntimeTextReads : public testing::TestWithParam<ReadCase> {};

// Parsing must succeed; on failure the error is printed and check is never run, since ASSERT
// returns.
TEST_P(RuntimeTextReads, ReadsTheValues) {
    const ReadCase& c = GetParam();
    auto result = TunnelConfiguration::parseRuntimeConfiguration(c.text);
    ASSERT_TRUE(result) << describe(result.error());
    c.check(result.value());
}

// Returns the handshake time's count since the epoch, or -1 when it is absent, so an absent time
// fails every non-negative expectation. For example, sec=1700000000 with nsec=500000000 gives
// 1700000000.5.
double secondsOf(const std::optional<HandshakeTime>& t) {
    return t ? t->time_since_epoch().count() : -1;
}

// Zero values read as absent: listen_port=0, an all-zero preshared key, a keepalive of 0 or empty,
// and counters of 0 or -0. Unknown keys are skipped, including keys that only belong to the other
// section, such as preshared_key before any peer or private_key after one.
INSTANTIATE_TEST_SUITE_P(
    Table, RuntimeTextReads,
    testing::Values(
        ReadCase{"upperCaseHex", "private_key=" + std::string(64, 'A') + "\n",
                 [](const TunnelConfiguration& c) {
                     // Hex is accepted in upper case and written back in lower case, so 64 'A'
                     // characters come out as 64 'a' characters.
                     EXPECT_EQ(c.interface.privateKey.hexKey(), std::string(64, 'a'));
                 }},
        ReadCase{"listenPortZeroIsAbsent", PRIV + "listen_port=0",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.interface.listenPort, std::nullopt); }},
        ReadCase{"listenPortRead", PRIV + "listen_port=51820\nfwmark=0",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.interface.listenPort, 51820); }},
        ReadCase{"unknownKeysSkippedInBothSections",
                 PRIV + "preshared_key=junk\nmystery=1\n" + PEER +
                     "private_key=junk\nprotocol_version=1\nnew_key=",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers.size(), 1u); }},
        ReadCase{"twoAllowedIPLines", PRIV + PEER + "allowed_ip=10.0.0.0/8\nallowed_ip= fd00::/64",
                 [](const TunnelConfiguration& c) {
                     // Each allowed_ip line adds a range in text order, and the space after '=' on
                     // the second line does not stop the range from being read.
                     ASSERT_EQ(c.peers[0].allowedIPs.size(), 2u);
                     EXPECT_EQ(c.peers[0].allowedIPs[1].stringRepresentation(), "fd00::/64");
                 }},
        ReadCase{"sameKeyInTwoPeersIsNoRepeat",
                 PRIV + PEER + "endpoint=10.0.0.1:1\n" + peerLine(3) + "endpoint=10.0.0.2:2",
                 [](const TunnelConfiguration& c) {
                     // Repeats are counted per peer, so one endpoint in each of two peers is not a
                     // multipleEntriesForKey error.
                     ASSERT_EQ(c.peers.size(), 2u);
                     EXPECT_EQ(c.peers[1].endpoint->stringRepresentation(), "10.0.0.2:2");
                 }},
        ReadCase{"zeroPresharedKeyIsAbsent", PRIV + PEER + "preshared_key=" + std::string(64, '0'),
                 [](const TunnelConfiguration& c) { EXPECT_FALSE(c.peers[0].preSharedKey.has_value()); }},
        ReadCase{
            "presharedKeyRead", PRIV + PEER + "preshared_key=" + keyHex(7),
            [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers[0].preSharedKey->hexKey(), keyHex(7)); }},
        ReadCase{
            "keepaliveZeroIsAbsent", PRIV + PEER + "persistent_keepalive_interval=0",
            [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers[0].persistentKeepAlive, std::nullopt); }},
        ReadCase{
            "keepaliveEmptyIsAbsent", PRIV + PEER + "persistent_keepalive_interval=",
            [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers[0].persistentKeepAlive, std::nullopt); }},
        ReadCase{"keepaliveKeptAsText", PRIV + PEER + "persistent_keepalive_interval=25",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers[0].persistentKeepAlive, "25"); }},
        ReadCase{"zeroCountersAreAbsent", PRIV + PEER + "rx_bytes=0\ntx_bytes=-0",
                 [](const TunnelConfiguration& c) {
                     // "-0" reads as zero and so as absent, whereas "-5" is refused in the error
                     // table.
                     EXPECT_EQ(c.peers[0].rxBytes, std::nullopt);
                     EXPECT_EQ(c.peers[0].txBytes, std::nullopt);
                 }},
        ReadCase{"countersRead", PRIV + PEER + "rx_bytes=18446744073709551615\ntx_bytes=42",
                 [](const TunnelConfiguration& c) {
                     // 18446744073709551615 is UINT64_MAX, the largest counter accepted; one more
                     // is refused in the error table.
                     EXPECT_EQ(c.peers[0].rxBytes, UINT64_MAX);
                     EXPECT_EQ(c.peers[0].txBytes, 42u);
                 }},
        ReadCase{"handshakeWithHalfSecond",
                 PRIV + PEER + "last_handshake_time_sec=1700000000\nlast_handshake_time_nsec=500000000",
                 [](const TunnelConfiguration& c) {
                     // Nanoseconds add a fraction, so 500000000 ns adds 0.5 s.
                     EXPECT_DOUBLE_EQ(secondsOf(c.peers[0].lastHandshakeTime), 1700000000.5);
                 }},
        ReadCase{"handshakeSecondsOnly", PRIV + PEER + "last_handshake_time_sec=12",
                 [](const TunnelConfiguration& c) {
                     // Without an nsec line, the fraction is zero.
                     EXPECT_DOUBLE_EQ(secondsOf(c.peers[0].lastHandshakeTime), 12);
                 }},
        ReadCase{
            "handshakeZeroSecondsIgnoresNanoseconds",
            PRIV + PEER + "last_handshake_time_sec=0\nlast_handshake_time_nsec=junk",
            [](const TunnelConfiguration& c) { EXPECT_FALSE(c.peers[0].lastHandshakeTime.has_value()); }},
        ReadCase{
            "nanosecondsWithoutSecondsIgnored", PRIV + PEER + "last_handshake_time_nsec=junk",
            [](const TunnelConfiguration& c) { EXPECT_FALSE(c.peers[0].lastHandshakeTime.has_value()); }},
        ReadCase{"handshakeAtTheTopOfTheRange", PRIV + PEER + "last_handshake_time_sec=18446744073709551615",
                 [](const TunnelConfiguration& c) {
                     // The largest seconds value still yields a time; it is compared as a double,
                     // so rounding at this size is accepted.
                     EXPECT_DOUBLE_EQ(secondsOf(c.peers[0].lastHandshakeTime), 18446744073709551615.0);
                 }},
        ReadCase{"peersInDumpOrder", PRIV + peerLine(5) + peerLine(3) + peerLine(4),
                 [](const TunnelConfiguration& c) {
                     // Peers keep text order rather than key order: seeds 5, 3 and 4 stay in that
                     // sequence.
                     ASSERT_EQ(c.peers.size(), 3u);
                     EXPECT_EQ(c.peers[0].publicKey.hexKey(), keyHex(5));
                     EXPECT_EQ(c.peers[2].publicKey.hexKey(), keyHex(4));
                 }},
        ReadCase{"withoutBaseFieldsAreEmpty", PRIV + "listen_port=5\n" + PEER,
                 [](const TunnelConfiguration& c) {
                     // Without a base, only what the runtime text carries is filled in; the name,
                     // the addresses and the MTU stay empty.
                     EXPECT_EQ(c.name, std::nullopt);
                     EXPECT_TRUE(c.interface.addresses.empty());
                     EXPECT_EQ(c.interface.mtu, std::nullopt);
                     EXPECT_EQ(c.interface.listenPort, 5);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeText, BaseSuppliesEverythingButKeyAndPort) {
    // Profile text with a base64 key from seed 9, port 7, addresses, DNS, MTU, extra interface
    // fields and one peer, given a name as its second argument.
    const TunnelConfiguration base =
        parsedConf("[Interface]\nPrivateKey = " + key64(9) +
                       "\nListenPort = 7\nAddress = 10.8.0.2/32\nDNS = 1.1.1.1, lan\n"
                       "MTU = 1280\nJc = 4\nH1 = 5\nI3 = x\nHeaderProtectionKey = " +
                       key64(8) + "\nDisableCookies = yes\n\n[Peer]\nPublicKey = " + key64(2) +
                       "\nAllowedIPs = 0.0.0.0/0\nEndpoint = 1.2.3.4:5\n",
                   "Vektamor");
    // The runtime text brings a different private key (seed 1), listen_port=0, a peer that matches
    // the profile's peer, and a counter value.
    auto result = TunnelConfiguration::parseRuntimeConfiguration(
        PRIV + "listen_port=0\n" + PEER + "allowed_ip=0.0.0.0/0\nendpoint=1.2.3.4:5\nrx_bytes=9\n", &base);
    ASSERT_TRUE(result) << describe(result.error());
    const TunnelConfiguration& c = result.value();
    EXPECT_EQ(c.name, "Vektamor");
    EXPECT_EQ(c.interface.privateKey.hexKey(), keyHex(1));
    // listen_port=0 clears the port even though the base has 7, so the port always comes from the
    // runtime text.
    EXPECT_EQ(c.interface.listenPort, std::nullopt);
    // Only the key and the port are swapped into the base interface, so every other interface
    // field must carry over from the base unchanged.
    InterfaceConfiguration expected = base.interface;
    expected.privateKey = c.interface.privateKey;
    expected.listenPort.reset();
    EXPECT_EQ(c.interface, expected);
    // The peer from the running tunnel equals the profile's peer despite its counters.
    EXPECT_EQ(c.peers, base.peers);
    // The counter from the runtime text is still set on the peer, even though peer equality
    // ignores it.
    EXPECT_EQ(c.peers[0].rxBytes, 9u);
    // The base is only read.
    EXPECT_EQ(base.interface.listenPort, 7);
}

} // namespace
