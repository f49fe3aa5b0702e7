/*
 * Tests reading and writing the tunnel configuration text. One table of malformed texts checks
 * which error kind and text the parser reports first. Another table of valid texts checks the
 * values read, including comments, letter case, line breaks and blank handling. Writer tests check
 * key order and normalisation, and that the written text reads back as an equal configuration. The
 * last tests check each error kind's alert keys and that log descriptions give only the length of
 * the error's text.
 */
#include "ConfTextTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using ParseError = TunnelConfiguration::ParseError;
using Kind = ParseError::Kind;

// Keys from distinct seeds keep the interface key, both peer keys and the preshared key apart.
// Duplicate checks therefore fire only where a row repeats a key on purpose.
const std::string PK = key64(1);   // interface private key
const std::string PUB = key64(2);  // first peer
const std::string PUB2 = key64(3); // second peer
const std::string PSK = key64(4);
// The smallest valid interface section, ending in a newline so rows can append further lines.
const std::string IFACE = "[Interface]\nPrivateKey = " + PK + "\n";

struct ErrorCase {
    const char* name;
    std::string text;
    Kind kind;
    // Stays empty for kinds whose error carries no text.
    std::string errorText = {};
};

class ConfTextErrors : public testing::TestWithParam<ErrorCase> {};

// Only the first error is reported. Each row holds one fault, or orders two of them to show which
// one wins.
TEST_P(ConfTextErrors, FailsWithTheFirstError) {
    const ErrorCase& c = GetParam();
    const auto result = TunnelConfiguration::parseConfText(c.text);
    ASSERT_FALSE(result) << c.text;
    // Comparing the described strings checks kind and text in a single expectation.
    EXPECT_EQ(describe(result.error()), describe(ParseError(c.kind, c.errorText)));
}

// Keys and headers match in any case, but a header may not hold blanks, and keys must be base64,
// not hex. The error text is the value after trimming, or the whole line for invalidLine, leading
// blanks and comment included. A repeated key is named by its second spelling, even before the
// first header. A bad value in a second interface, or two peers with one public key, is reported
// before multipleInterfaces or noInterface. A section holding only blanks or comments lacks its
// required key.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfTextErrors,
    testing::Values(
        ErrorCase{"lineWithoutEquals", IFACE + "  garbage # note\n", Kind::invalidLine, "  garbage # note"},
        ErrorCase{"headerWithBlanksInside", "[ Interface ]\nPrivateKey = " + PK, Kind::invalidLine,
                  "[ Interface ]"},
        ErrorCase{"unknownHeader", "[Peers]\n", Kind::invalidLine, "[Peers]"},
        ErrorCase{"lineWithoutEqualsBeforeFirstHeader", "junk\n" + IFACE, Kind::invalidLine, "junk"},
        ErrorCase{"badPrivateKey", "[Interface]\nPrivateKey = abc\n", Kind::interfaceHasInvalidPrivateKey,
                  "abc"},
        ErrorCase{"emptyPrivateKey", "[Interface]\nPrivateKey =\n", Kind::interfaceHasInvalidPrivateKey, ""},
        ErrorCase{"hexPrivateKey", "[Interface]\nPrivateKey = " + keyHex(1),
                  Kind::interfaceHasInvalidPrivateKey, keyHex(1)},
        ErrorCase{"missingPrivateKey", "[Interface]\nListenPort = 1\n", Kind::interfaceHasNoPrivateKey},
        ErrorCase{"emptyInterface", "[Interface]\n[Peer]\nPublicKey = " + PUB,
                  Kind::interfaceHasNoPrivateKey},
        ErrorCase{"listenPortTooLarge", IFACE + "ListenPort = 65536", Kind::interfaceHasInvalidListenPort,
                  "65536"},
        ErrorCase{"listenPortNegative", IFACE + "ListenPort = -1", Kind::interfaceHasInvalidListenPort, "-1"},
        ErrorCase{"listenPortEmpty", IFACE + "ListenPort =", Kind::interfaceHasInvalidListenPort, ""},
        ErrorCase{"listenPortHex", IFACE + "ListenPort = 0x10", Kind::interfaceHasInvalidListenPort, "0x10"},
        ErrorCase{"badAddress", IFACE + "Address = 10.0.0.1/24, 10.0.0.300", Kind::interfaceHasInvalidAddress,
                  "10.0.0.300"},
        ErrorCase{"blankAddressElement", IFACE + "Address = 10.0.0.1, ,10.0.0.2",
                  Kind::interfaceHasInvalidAddress, ""},
        ErrorCase{"badMTU", IFACE + "MTU = 1420a", Kind::interfaceHasInvalidMTU, "1420a"},
        ErrorCase{"publicKeyInInterface", IFACE + "PublicKey = " + PUB, Kind::interfaceHasUnrecognizedKey,
                  "PublicKey"},
        ErrorCase{"unknownInterfaceKey", IFACE + "Table = off", Kind::interfaceHasUnrecognizedKey, "Table"},
        ErrorCase{"emptyKeyInInterface", IFACE + "= 1", Kind::interfaceHasUnrecognizedKey, ""},
        ErrorCase{"jcMinusOne", IFACE + "Jc = -1", Kind::interfaceHasInvalidCustomParam, "-1"},
        ErrorCase{"jcTooLarge", IFACE + "Jc = 70000", Kind::interfaceHasInvalidCustomParam, "70000"},
        ErrorCase{"s4Letters", IFACE + "S4 = many", Kind::interfaceHasInvalidCustomParam, "many"},
        ErrorCase{"badHeaderProtectionKey", IFACE + "HeaderProtectionKey = nope",
                  Kind::interfaceHasInvalidHeaderProtectionKey, "nope"},
        ErrorCase{"badPublicKey", IFACE + "[Peer]\nPublicKey = " + PUB.substr(1),
                  Kind::peerHasInvalidPublicKey, PUB.substr(1)},
        ErrorCase{"emptyPresharedKey", IFACE + "[Peer]\nPublicKey = " + PUB + "\nPresharedKey =",
                  Kind::peerHasInvalidPreSharedKey, ""},
        ErrorCase{"badAllowedIP", IFACE + "[Peer]\nPublicKey = " + PUB + "\nAllowedIPs = 0.0.0.0/0, ::/x",
                  Kind::peerHasInvalidAllowedIP, "::/x"},
        ErrorCase{"badEndpoint", IFACE + "[Peer]\nPublicKey = " + PUB + "\nEndpoint = fd00::1:51820",
                  Kind::peerHasInvalidEndpoint, "fd00::1:51820"},
        ErrorCase{"emptyEndpoint",
                  IFACE + "[Peer]\nPublicKey = " + PUB + "\nEndpoint =", Kind::peerHasInvalidEndpoint, ""},
        ErrorCase{"unknownPeerKey", IFACE + "[Peer]\nPublicKey = " + PUB + "\nListenPort = 1",
                  Kind::peerHasUnrecognizedKey, "ListenPort"},
        ErrorCase{"repeatedListenPortNamesSecondSpelling", IFACE + "ListenPort = 1\nLISTENport = 2",
                  Kind::multipleEntriesForKey, "LISTENport"},
        ErrorCase{"repeatedKeyBeforeFirstHeader", "Foo = 1\nfoo = 2\n" + IFACE, Kind::multipleEntriesForKey,
                  "foo"},
        ErrorCase{"repeatedPublicKey", IFACE + "[Peer]\nPublicKey = " + PUB + "\nPublicKey = " + PUB,
                  Kind::multipleEntriesForKey, "PublicKey"},
        ErrorCase{"emptyText", "", Kind::noInterface},
        ErrorCase{"onlyBlanks", "\n\n   \n", Kind::noInterface},
        ErrorCase{"onlyPeer", "[Peer]\nPublicKey = " + PUB, Kind::noInterface},
        ErrorCase{"interfaceHeaderOnLastLine", "[Interface]", Kind::noInterface},
        ErrorCase{"twoInterfaces", IFACE + "[Interface]\nPrivateKey = " + PK, Kind::multipleInterfaces},
        ErrorCase{"badSecondInterfaceFailsWithItsOwnError",
                  IFACE + "[Interface]\nMTU = x\nPrivateKey = " + PK, Kind::interfaceHasInvalidMTU, "x"},
        ErrorCase{"peerWithoutPublicKey", IFACE + "[Peer]\nEndpoint = 10.0.0.1:1", Kind::peerHasNoPublicKey},
        ErrorCase{"peerHeaderFollowedByPeerHeader", IFACE + "[Peer]\n[Peer]\nPublicKey = " + PUB,
                  Kind::peerHasNoPublicKey},
        // A blank line is kept and is then the last line, closing the empty section.
        ErrorCase{"peerHeaderFollowedOnlyByBlankLine", IFACE + "[Peer]\n  \t\n\n", Kind::peerHasNoPublicKey},
        ErrorCase{"peerHeaderFollowedOnlyByComment", IFACE + "[Peer]\n# nothing here",
                  Kind::peerHasNoPublicKey},
        ErrorCase{"samePublicKeyTwice",
                  IFACE + "[Peer]\nPublicKey = " + PUB + "\n[Peer]\nPublicKey = " + PUB +
                      "\nEndpoint = 1.2.3.4:5",
                  Kind::multiplePeersWithSamePublicKey},
        ErrorCase{"samePublicKeyTwiceWithoutInterface",
                  "[Peer]\nPublicKey = " + PUB + "\n[Peer]\nPublicKey = " + PUB,
                  Kind::multiplePeersWithSamePublicKey},
        // Evaluation follows the key table, not the text: the bad MTU comes after the bad port.
        ErrorCase{"firstBadValueInTableOrder", IFACE + "MTU = x\nListenPort = y",
                  Kind::interfaceHasInvalidListenPort, "y"},
        ErrorCase{"addressBeforeCustomParam", IFACE + "Jc = x\nAddress = y", Kind::interfaceHasInvalidAddress,
                  "y"},
        ErrorCase{"headerProtectionKeyAfterJunk", IFACE + "HeaderProtectionKey = x\nS1 = y",
                  Kind::interfaceHasInvalidCustomParam, "y"},
        ErrorCase{"peerKeyBeforeEndpoint", IFACE + "[Peer]\nEndpoint = x\nPublicKey = y",
                  Kind::peerHasInvalidPublicKey, "y"}),
    [](const auto& info) { return std::string(info.param.name); });

// check holds the expectations for one text, so each row carries its own lambda.
struct ReadCase {
    const char* name;
    std::string text;
    std::function<void(const TunnelConfiguration&)> check;
};

class ConfTextReads : public testing::TestWithParam<ReadCase> {};

TEST_P(ConfTextReads, ReadsTheValues) {
    const ReadCase& c = GetParam();
    // If the text does not parse, parsedConf records a failure, and check then runs on the
    // configuration it returns.
    c.check(parsedConf(c.text));
}

// Joins the written ranges with single blanks, so a row can compare a whole list as one string.
std::string texts(const std::vector<IPAddressRange>& ranges) {
    std::string out;
    for (const auto& r : ranges) {
        if (!out.empty())
            out += ' ';
        out += r.stringRepresentation();
    }
    return out;
}

// A peer section holding only the given public key, PUB by default. It ends in a newline so
// further peer lines can follow.
std::string peer(const std::string& key = PUB) {
    return "[Peer]\nPublicKey = " + key + "\n";
}

// Repeated Address, DNS and AllowedIPs lines add to one list. An empty element after the last
// comma is dropped, while an empty one in the middle is refused. Entries before the first header
// are ignored. A peer header with nothing but line breaks after it adds no peer. Jmin above Jmax
// is not checked against Jmax.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfTextReads,
    testing::Values(
        ReadCase{"commentAfterPrivateKey", "[Interface]\nPrivateKey = " + PK + " # mine\n",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.interface.privateKey.base64Key(), PK); }},
        ReadCase{"hashInsideMagicHeaderCutsIt", IFACE + "H1 = 123#456\nI1 = <b 0x#ff>",
                 [](const TunnelConfiguration& c) {
                     // Everything from '#' on is dropped, even inside a value and with no blank
                     // before it.
                     EXPECT_EQ(c.interface.initPacketMagicHeader, "123");
                     EXPECT_EQ(c.interface.specialJunk1, "<b 0x");
                 }},
        ReadCase{"keysAndHeadersInAnyCase",
                 "[INTERFACE]\nPRIVATEKEY = " + PK + "\n[pEeR]\npublickey = " + PUB,
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers.size(), 1u); }},
        ReadCase{"kelvinSignLowercasesToK",
                 "[Interface]\nPrivate\xe2\x84\xaa"
                 "ey = " +
                     PK,
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.interface.privateKey.base64Key(), PK); }},
        ReadCase{"twoAddressLinesJoin", IFACE + "Address = 10.0.0.2/32\naddress = fd00::2/128",
                 [](const TunnelConfiguration& c) {
                     EXPECT_EQ(texts(c.interface.addresses), "10.0.0.2/32 fd00::2/128");
                 }},
        ReadCase{
            "addressEndingInCommaDropsEmptyElement", IFACE + "Address = 10.0.0.2/32,",
            [](const TunnelConfiguration& c) { EXPECT_EQ(texts(c.interface.addresses), "10.0.0.2/32"); }},
        ReadCase{
            "addressPrefixClamped", IFACE + "Address = 10.0.0.2/99",
            [](const TunnelConfiguration& c) { EXPECT_EQ(texts(c.interface.addresses), "10.0.0.2/32"); }},
        ReadCase{"dnsSplitsServersAndSearchDomains",
                 IFACE + "DNS = corp.example, 1.1.1.1, 2606:4700::1111\nDNS = lan",
                 [](const TunnelConfiguration& c) {
                     // Addresses become servers and other entries become search domains. Text
                     // order is kept across both DNS lines, so corp.example comes before lan.
                     ASSERT_EQ(c.interface.dns.size(), 2u);
                     EXPECT_EQ(c.interface.dns[0].stringRepresentation(), "1.1.1.1");
                     EXPECT_EQ(c.interface.dnsSearch, (std::vector<std::string>{"corp.example", "lan"}));
                 }},
        ReadCase{"numbersWithSignsAndZeros",
                 IFACE + "Jc = -0\nJmin = +5\nJmax = 0007\nListenPort = 0\nMTU = 0",
                 [](const TunnelConfiguration& c) {
                     // A sign and leading zeros are accepted: -0 reads as 0, +5 as 5 and 0007 as
                     // 7. Zero is a valid ListenPort and MTU.
                     EXPECT_EQ(c.interface.junkPacketCount, 0);
                     EXPECT_EQ(c.interface.junkPacketMinSize, 5);
                     EXPECT_EQ(c.interface.junkPacketMaxSize, 7);
                     EXPECT_EQ(c.interface.listenPort, 0);
                     EXPECT_EQ(c.interface.mtu, 0);
                 }},
        ReadCase{"jminAboveJmaxAccepted", IFACE + "Jmin = 900\nJmax = 10",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.interface.junkPacketMinSize, 900); }},
        ReadCase{"emptyMagicHeaderIsPresent", IFACE + "H1 =\nH2 = 1-5",
                 [](const TunnelConfiguration& c) {
                     // An empty H value is kept as an empty string, unlike a key left out, which
                     // stays nullopt.
                     EXPECT_EQ(c.interface.initPacketMagicHeader, "");
                     EXPECT_EQ(c.interface.responsePacketMagicHeader, "1-5");
                     EXPECT_EQ(c.interface.underloadPacketMagicHeader, std::nullopt);
                 }},
        ReadCase{"emptyExtraKeysAreAbsent",
                 IFACE + "RekeyTimeout =\nHeaderProtectionKey =\nDisableCookies = yes",
                 [](const TunnelConfiguration& c) {
                     // For these keys an empty value counts as absent, unlike the empty H1 above.
                     // DisableCookies keeps its text as written.
                     EXPECT_EQ(c.interface.rekeyTimeout, std::nullopt);
                     EXPECT_FALSE(c.interface.headerProtectionKey.has_value());
                     EXPECT_EQ(c.interface.disableCookies, "yes");
                 }},
        ReadCase{"valueKeepsFurtherEquals", IFACE + "I2 = a=b==",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.interface.specialJunk2, "a=b=="); }},
        ReadCase{"keepaliveAnyText", IFACE + peer() + "PersistentKeepalive = 25",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers[0].persistentKeepAlive, "25"); }},
        ReadCase{"keepaliveNonNumber", IFACE + peer() + "PersistentKeepalive = off",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers[0].persistentKeepAlive, "off"); }},
        ReadCase{
            "keepaliveEmptyIsAbsent", IFACE + peer() + "PersistentKeepalive =",
            [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers[0].persistentKeepAlive, std::nullopt); }},
        ReadCase{"presharedKeyRead", IFACE + peer() + "PresharedKey = " + PSK,
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers[0].preSharedKey->base64Key(), PSK); }},
        ReadCase{"entriesBeforeFirstHeaderIgnored", "Anything = 1\nAddress = nonsense\n" + IFACE,
                 [](const TunnelConfiguration& c) { EXPECT_TRUE(c.interface.addresses.empty()); }},
        ReadCase{"interfaceWithoutPeers", IFACE,
                 [](const TunnelConfiguration& c) { EXPECT_TRUE(c.peers.empty()); }},
        ReadCase{"peerHeaderOnLastLineAddsNothing", IFACE + peer() + "[Peer]",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers.size(), 1u); }},
        ReadCase{"peerHeaderBeforeCrLfAndEmptyLinesAddsNothing", IFACE + peer() + "[Peer]\r\n\n\r\n",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.peers.size(), 1u); }},
        ReadCase{"peersBeforeInterfaceKeepTextOrder", peer(PUB2) + peer(PUB) + IFACE,
                 [](const TunnelConfiguration& c) {
                     // Peers keep the order of the text, even when they come before the interface
                     // section.
                     ASSERT_EQ(c.peers.size(), 2u);
                     EXPECT_EQ(c.peers[0].publicKey.base64Key(), PUB2);
                     EXPECT_EQ(c.peers[1].publicKey.base64Key(), PUB);
                 }},
        ReadCase{"allowedIPsRepeatAndTrim",
                 IFACE + peer() + "AllowedIPs = 10.0.0.0/8 ,\t192.168.0.0/16\nAllowedIPs = ::/0",
                 [](const TunnelConfiguration& c) {
                     // Blanks and tabs around each comma are trimmed, and the second AllowedIPs
                     // line appends to the first.
                     EXPECT_EQ(texts(c.peers[0].allowedIPs), "10.0.0.0/8 192.168.0.0/16 ::/0");
                 }},
        ReadCase{"everyLineBreakKind",
                 "[Interface]\r\nPrivateKey = " + PK +
                     "\rListenPort = 1\vMTU = 2\fJc = 3\xc2\x85Jmin = 4\xe2\x80\xa8" +
                     "Jmax = 5\xe2\x80\xa9S1 = 6",
                 [](const TunnelConfiguration& c) {
                     // The entries are separated by CR LF, a lone CR, vertical tab, form feed and
                     // three multi-byte sequences, and each of these ends a line.
                     EXPECT_EQ(c.interface.listenPort, 1);
                     EXPECT_EQ(c.interface.mtu, 2);
                     EXPECT_EQ(c.interface.junkPacketCount, 3);
                     EXPECT_EQ(c.interface.junkPacketMinSize, 4);
                     EXPECT_EQ(c.interface.junkPacketMaxSize, 5);
                     EXPECT_EQ(c.interface.initPacketJunkSize, 6);
                 }},
        ReadCase{"unicodeBlanksTrimmed", "[Interface]\nPrivateKey =\xc2\xa0" + PK + "\xe3\x80\x80",
                 [](const TunnelConfiguration& c) { EXPECT_EQ(c.interface.privateKey.base64Key(), PK); }},
        ReadCase{"endpointHostName", IFACE + peer() + "Endpoint = vpn.example.com:51820",
                 [](const TunnelConfiguration& c) {
                     EXPECT_EQ(c.peers[0].endpoint->hostName(), "vpn.example.com");
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfText, KeepsTheGivenName) {
    // The name comes only from the argument, never from the text, and stays nullopt when none is
    // given.
    EXPECT_EQ(parsedConf(IFACE, "Vektamor").name, "Vektamor");
    EXPECT_EQ(parsedConf(IFACE).name, std::nullopt);
}

// Interface keys appear in the writer's order, with DNS servers before search domains. The empty
// H4 and I2 are written as "key = " with a trailing blank, so these lines must keep that blank for
// the byte-for-byte check.
const std::string fullProfile = "[Interface]\n"
                                "PrivateKey = " +
                                PK +
                                "\n"
                                "ListenPort = 51820\n"
                                "Jc = 4\n"
                                "Jmin = 40\n"
                                "Jmax = 70\n"
                                "S1 = 0\n"
                                "S2 = 0\n"
                                "S3 = 10\n"
                                "S4 = 20\n"
                                "H1 = 1\n"
                                "H2 = 2\n"
                                "H3 = 3\n"
                                "H4 = \n"
                                "I1 = <b 0xc0ffee>\n"
                                "I2 = \n"
                                "I3 = x\n"
                                "I4 = y\n"
                                "I5 = z\n"
                                "HeaderProtectionKey = " +
                                key64(9) +
                                "\n"
                                "ContentPaddingAddition = 16\n"
                                "RekeyAfterTime = 120\n"
                                "RekeyTimeout = 5\n"
                                "RejectAfterTime = 180\n"
                                "KeepaliveTimeout = 10\n"
                                "MaxHandshakeAttempts = 20\n"
                                "RandomTrailers = on\n"
                                "DisableCookies = true\n"
                                "Address = 10.8.0.2/32, fd00::2/128\n"
                                "DNS = 1.1.1.1, 2606:4700::1111, corp.example\n"
                                "MTU = 1280\n"
                                "\n"
                                "[Peer]\n"
                                "PublicKey = " +
                                PUB +
                                "\n"
                                "PresharedKey = " +
                                PSK +
                                "\n"
                                "AllowedIPs = 0.0.0.0/0, ::/0\n"
                                "Endpoint = [2001:db8::1]:51820\n"
                                "PersistentKeepalive = 25\n"
                                "\n"
                                "[Peer]\n"
                                "PublicKey = " +
                                PUB2 +
                                "\n"
                                "Endpoint = vpn.example.com:443\n";

TEST(ConfTextWriter, WritesEveryKeyInOrder) {
    // Written in the writer's own order, so writing the parsed text reproduces it byte for byte.
    EXPECT_EQ(parsedConf(fullProfile).confText(), fullProfile);
}

TEST(ConfTextWriter, RoundTripGivesAnEqualConfiguration) {
    // Both parses get the name "t", so the comparison covers the name as well.
    const TunnelConfiguration first = parsedConf(fullProfile, "t");
    const TunnelConfiguration second = parsedConf(first.confText(), "t");
    EXPECT_EQ(first, second);
}

TEST(ConfTextWriter, NormalisesWhatItWrites) {
    // The input has a comment, lower-case headers, the peer first, no blanks around '=', a signed
    // number and an over-long prefix. The output drops the comment and puts the interface first.
    // It writes Jc as 7, clamps /40 to /32, adds /32 to a bare address, compresses fd00:0::1 and
    // lists the DNS server before the name.
    const std::string text = "# exported\n[peer]\npublickey=" + PUB + "\nallowedips=10.0.0.1,fd00:0::1/64\n" +
                             "[interface]\nDNS = lan, 9.9.9.9\nprivatekey=" + PK +
                             "\nJc=+07\nAddress=10.0.0.2/40";
    EXPECT_EQ(parsedConf(text).confText(), "[Interface]\nPrivateKey = " + PK +
                                               "\nJc = 7\nAddress = 10.0.0.2/32\nDNS = 9.9.9.9, lan\n\n"
                                               "[Peer]\nPublicKey = " +
                                               PUB + "\nAllowedIPs = 10.0.0.1/32, fd00::1/64\n");
}

TEST(ConfTextWriter, InterfaceAloneWithoutPeers) {
    // With no peers the text ends after the interface lines, without the blank line that otherwise
    // separates sections.
    EXPECT_EQ(parsedConf(IFACE).confText(), IFACE);
}

TEST(ConfTextWriter, NeverWritesRuntimeOnlyFields) {
    // The name, excludeIPs, byte counts and handshake time are set after parsing. The written text
    // must still equal a plain interface and peer separated by one blank line.
    TunnelConfiguration c = parsedConf(IFACE + peer());
    c.name = "named";
    c.peers[0].excludeIPs.push_back(*IPAddressRange::parse("10.0.0.0/8"));
    c.peers[0].rxBytes = 1;
    c.peers[0].txBytes = 2;
    c.peers[0].lastHandshakeTime = HandshakeTime(std::chrono::duration<double>(5));
    EXPECT_EQ(c.confText(), IFACE + "\n" + peer());
}

TEST(ConfTextWriter, BracketsNamesThatWouldNotReadBack) {
    // The host name a:b holds a colon, so the writer must bracket it for the reparse to give an
    // equal configuration.
    TunnelConfiguration c = parsedConf(IFACE + peer() + "Endpoint = [a:b]:1");
    EXPECT_EQ(c.peers[0].endpoint->hostName(), "a:b");
    EXPECT_EQ(parsedConf(c.confText()), c);
}

TEST(ConfText, NoDataReadPastTheText) {
    // A text cut inside a multi-byte line break or key must still end cleanly.
    const std::string full = IFACE + "H1 = a\xe2\x80\xa8";
    // Tries every prefix length from empty to full, so cuts fall inside the multi-byte break and
    // inside keys and values. The view covers exactly the bytes of cut. The result is ignored,
    // because each parse only has to return.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        const std::string cut = full.substr(0, n);
        auto result = TunnelConfiguration::parseConfText(std::string_view(cut.data(), cut.size()));
        (void)result;
    }
}

// titleTakesText says whether the error's text comes back as the title argument. An empty message
// means no message key is expected.
struct AlertCase {
    Kind kind;
    const char* title;
    bool titleTakesText;
    const char* message;
};

TEST(ParseErrorAlerts, EveryKindHasItsKeys) {
    const AlertCase cases[] = {
        {Kind::invalidLine, "macAlertInvalidLine (%@)", true, ""},
        {Kind::interfaceHasInvalidPrivateKey, "macAlertPrivateKeyInvalid", false,
         "alertInvalidInterfaceMessagePrivateKeyInvalid"},
        {Kind::interfaceHasInvalidListenPort, "macAlertListenPortInvalid (%@)", true,
         "alertInvalidInterfaceMessageListenPortInvalid"},
        {Kind::interfaceHasInvalidAddress, "macAlertAddressInvalid (%@)", true,
         "alertInvalidInterfaceMessageAddressInvalid"},
        {Kind::interfaceHasInvalidDNS, "macAlertDNSInvalid (%@)", true,
         "alertInvalidInterfaceMessageDNSInvalid"},
        {Kind::interfaceHasInvalidMTU, "macAlertMTUInvalid (%@)", true,
         "alertInvalidInterfaceMessageMTUInvalid"},
        {Kind::interfaceHasUnrecognizedKey, "macAlertUnrecognizedInterfaceKey (%@)", true,
         "macAlertInfoUnrecognizedInterfaceKey"},
        {Kind::interfaceHasInvalidCustomParam, "macAlertInterfaceHasInvalidCustomParam (%@)", true, ""},
        {Kind::interfaceHasInvalidHeaderProtectionKey, "macAlertPrivateKeyInvalid", false,
         "alertInvalidInterfaceMessagePrivateKeyInvalid"},
        {Kind::peerHasInvalidPublicKey, "macAlertPublicKeyInvalid", false,
         "alertInvalidPeerMessagePublicKeyInvalid"},
        {Kind::peerHasInvalidPreSharedKey, "macAlertPreSharedKeyInvalid", false,
         "alertInvalidPeerMessagePreSharedKeyInvalid"},
        {Kind::peerHasInvalidAllowedIP, "macAlertAllowedIPInvalid (%@)", true,
         "alertInvalidPeerMessageAllowedIPsInvalid"},
        {Kind::peerHasInvalidEndpoint, "macAlertEndpointInvalid (%@)", true,
         "alertInvalidPeerMessageEndpointInvalid"},
        {Kind::peerHasInvalidPersistentKeepAlive, "macAlertPersistentKeepliveInvalid (%@)", true,
         "alertInvalidPeerMessagePersistentKeepaliveInvalid"},
        {Kind::peerHasInvalidTransferBytes, "macAlertInvalidLine (%@)", true, ""},
        {Kind::peerHasInvalidLastHandshakeTime, "macAlertInvalidLine (%@)", true, ""},
        {Kind::peerHasUnrecognizedKey, "macAlertUnrecognizedPeerKey (%@)", true,
         "macAlertInfoUnrecognizedPeerKey"},
        {Kind::multipleEntriesForKey, "macAlertMultipleEntriesForKey (%@)", true, ""},
        {Kind::noInterface, "macAlertNoInterface", false, ""},
        {Kind::multipleInterfaces, "macAlertMultipleInterfaces", false, ""},
        {Kind::interfaceHasNoPrivateKey, "alertInvalidInterfaceMessagePrivateKeyRequired", false,
         "alertInvalidInterfaceMessagePrivateKeyInvalid"},
        {Kind::peerHasNoPublicKey, "alertInvalidPeerMessagePublicKeyRequired", false,
         "alertInvalidPeerMessagePublicKeyInvalid"},
        {Kind::multiplePeersWithSamePublicKey, "alertInvalidPeerMessagePublicKeyDuplicated", false, ""},
    };
    // One row per kind, so adding a kind makes this fail until its keys are listed.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(ParseError::kindCount));
    for (const AlertCase& c : cases) {
        SCOPED_TRACE(ParseError::kindName(c.kind));
        // Each error is given "the text", which must come back as titleArgument exactly for the
        // rows whose title holds (%@).
        const auto keys = ParseError(c.kind, "the text").alertKeys();
        EXPECT_EQ(keys.titleKey, c.title);
        EXPECT_EQ(keys.titleArgument,
                  c.titleTakesText ? std::optional<std::string>("the text") : std::nullopt);
        EXPECT_EQ(keys.messageKey, c.message);
    }
}

// A key may sit in any field, so no kind's text reaches the log: only its length does.
TEST(ParseErrorAlerts, LogDescriptionLeavesOutTheText) {
    // Casting each index to Kind relies on kinds being numbered 0 to kindCount - 1. Kinds that
    // carry text get PK, 44 characters long, and must log kindName followed by " (length 44)". The
    // others get empty text and log only the name.
    for (int index = 0; index < ParseError::kindCount; ++index) {
        const auto kind = static_cast<Kind>(index);
        SCOPED_TRACE(ParseError::kindName(kind));
        const std::string text = ParseError::carriesText(kind) ? PK : std::string();
        const std::string expected = ParseError::carriesText(kind)
                                         ? std::string(ParseError::kindName(kind)) + " (length 44)"
                                         : std::string(ParseError::kindName(kind));
        EXPECT_EQ(ParseError(kind, text).logDescription(), expected);
    }
    // "PrivateKey " is 11 characters, which with the 44 of PK makes 55, and only that length may
    // be logged.
    EXPECT_EQ(ParseError(Kind::invalidLine, "PrivateKey " + PK).logDescription(), "invalidLine (length 55)");
}

} // namespace
