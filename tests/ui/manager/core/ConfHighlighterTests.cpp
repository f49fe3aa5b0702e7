/*
 * Checks the configuration highlighter's span scanner. A table of inputs is compared with
 * "kind(text)" strings, and the IPv4 and IPv6 address checks and the key-text shape checks are
 * tested. The span list's growth and its behaviour on a failed allocation are covered as well.
 * Line-by-line scanning with a carried section must give the same spans as a whole-text scan.
 * conf_text_scan_spans returns an array ending in an end span, and every caller frees it with
 * std::free.
 */
#include "ui/manager/core/ConfHighlighter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Indexes by the enum's integer value, so the names must stay in ConfSpanKind's declaration order.
const char* kindName(ConfSpanKind kind) {
    static const char* const names[] = {"section",   "key",        "privateKey", "publicKey", "presharedKey",
                                        "address",   "cidrPrefix", "host",       "port",      "number",
                                        "keepalive", "comment",    "delimiter",  "error",     "end"};
    return names[static_cast<int>(kind)];
}

// "kind(text) kind(text) ..." over the spans of a whole-text scan, end span left out.
std::string describe(const std::string& text) {
    // Each span's start and length are byte offsets into text. Walking stops at the end span,
    // which is not printed.
    ConfSpan* spans = conf_text_scan_spans(text.c_str());
    std::string out;
    for (const ConfSpan* s = spans; s->kind != ConfSpanKind::end; ++s) {
        if (!out.empty())
            out += ' ';
        out += kindName(s->kind);
        out += '(' + text.substr(s->start, s->length) + ')';
    }
    std::free(spans);
    return out;
}

// Two key texts used as values of key fields; KEY is shown below to pass the key-shape check.
const std::string KEY = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const std::string KEY2 = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";

// name becomes the test name suffix; spans is the expected describe() output.
struct ScanCase {
    const char* name;
    std::string text;
    std::string spans;
};

class ConfHighlighterScan : public testing::TestWithParam<ScanCase> {};

TEST_P(ConfHighlighterScan, GivesTheSpans) {
    EXPECT_EQ(describe(GetParam().text), GetParam().spans) << GetParam().text;
}

// Both headers end in a newline, so text appended after them is scanned as a line inside that
// section.
const std::string IF = "[Interface]\n";
const std::string PEER = "[Peer]\n";

// A key in the wrong section or before any section is an error, but its value is still classified.
// A header with trailing text is an error and leaves no section. Numeric limits include MTU
// 576..65535, ports up to 65535 and header values up to 4294967295 or a dash range, even a
// reversed one. Flags accept only lowercase "on" or "0", and keepalive accepts "off" or a number.
// A trailing comma is an error, while an empty item between commas is not. A carriage return stays
// in the value and spoils it.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfHighlighterScan,
    testing::Values(
        ScanCase{"emptyText", "", ""},
        ScanCase{"keyBeforeAnySection", "PrivateKey = " + KEY,
                 "error(PrivateKey) delimiter(=) privateKey(" + KEY + ")"},
        ScanCase{"peerKeyUnderInterface", IF + "publickey=" + KEY,
                 "section([Interface]) error(publickey) delimiter(=) publicKey(" + KEY + ")"},
        ScanCase{"headersIgnoreCase", "[interface]\n[PEER]", "section([interface]) section([PEER])"},
        ScanCase{"headerWithTrailingText", "[Interface] x\nMTU = 1280",
                 "error([Interface] x) error(MTU) delimiter(=) number(1280)"},
        ScanCase{"unknownHeaderLeavesNoSection", "[Peers]\nEndpoint = a.b:1",
                 "error([Peers]) error(Endpoint) delimiter(=) host(a.b) delimiter(:) port(1)"},
        ScanCase{"headerThenComment", "[Peer] # one", "section([Peer]) comment(# one)"},
        ScanCase{"emptyValue", IF + "MTU =", "section([Interface]) key(MTU) error(=)"},
        ScanCase{"keyWithoutEquals", IF + "  MTU  ", "section([Interface]) error(MTU)"},
        ScanCase{"listenPortMax", IF + "ListenPort = 65535",
                 "section([Interface]) key(ListenPort) delimiter(=) port(65535)"},
        ScanCase{"listenPortTooLarge", IF + "ListenPort = 65536",
                 "section([Interface]) key(ListenPort) delimiter(=) error(65536)"},
        ScanCase{"listenPortElevenDigits", IF + "ListenPort = 00000000001",
                 "section([Interface]) key(ListenPort) delimiter(=) error(00000000001)"},
        ScanCase{"mtuBelowMinimum", IF + "MTU = 575",
                 "section([Interface]) key(MTU) delimiter(=) error(575)"},
        ScanCase{"mtuMinimum", IF + "MTU = 576", "section([Interface]) key(MTU) delimiter(=) number(576)"},
        ScanCase{"mtuMaximum", IF + "MTU = 65535",
                 "section([Interface]) key(MTU) delimiter(=) number(65535)"},
        ScanCase{"mtuTooLarge", IF + "MTU = 65536",
                 "section([Interface]) key(MTU) delimiter(=) error(65536)"},
        ScanCase{"headerRange", IF + "H1 = 5-4294967295",
                 "section([Interface]) key(H1) delimiter(=) number(5-4294967295)"},
        ScanCase{"headerRangeReversed", IF + "H2 = 9-3",
                 "section([Interface]) key(H2) delimiter(=) number(9-3)"},
        ScanCase{"headerTooLarge", IF + "H1 = 4294967296",
                 "section([Interface]) key(H1) delimiter(=) error(4294967296)"},
        ScanCase{"headerLeadingDash", IF + "H1 = -5", "section([Interface]) key(H1) delimiter(=) error(-5)"},
        ScanCase{"headerTrailingDash", IF + "H1 = 5-", "section([Interface]) key(H1) delimiter(=) error(5-)"},
        ScanCase{"randomTrailersOn", IF + "RandomTrailers = on",
                 "section([Interface]) key(RandomTrailers) delimiter(=) number(on)"},
        ScanCase{"disableCookiesZero", IF + "DisableCookies = 0",
                 "section([Interface]) key(DisableCookies) delimiter(=) number(0)"},
        ScanCase{"randomTrailersUpperCase", IF + "RandomTrailers = ON",
                 "section([Interface]) key(RandomTrailers) delimiter(=) error(ON)"},
        ScanCase{"randomTrailersTrue", IF + "RandomTrailers = true",
                 "section([Interface]) key(RandomTrailers) delimiter(=) error(true)"},
        ScanCase{"randomTrailersTwo", IF + "RandomTrailers = 2",
                 "section([Interface]) key(RandomTrailers) delimiter(=) error(2)"},
        ScanCase{"keepaliveOff", PEER + "PersistentKeepalive = off",
                 "section([Peer]) key(PersistentKeepalive) delimiter(=) keepalive(off)"},
        ScanCase{"keepaliveOffCapital", PEER + "PersistentKeepalive = Off",
                 "section([Peer]) key(PersistentKeepalive) delimiter(=) error(Off)"},
        ScanCase{"keepaliveTooLarge", PEER + "PersistentKeepalive = 65536",
                 "section([Peer]) key(PersistentKeepalive) delimiter(=) error(65536)"},
        ScanCase{"keepaliveRange", PEER + "PersistentKeepalive = 25-30",
                 "section([Peer]) key(PersistentKeepalive) delimiter(=) keepalive(25-30)"},
        ScanCase{"addressList", IF + "Address = 10.0.0.2/32, fd00::2/128",
                 "section([Interface]) key(Address) delimiter(=) address(10.0.0.2) delimiter(/) "
                 "cidrPrefix(32) delimiter(,) address(fd00::2) delimiter(/) cidrPrefix(128)"},
        ScanCase{"addressPrefixTooLong", IF + "Address = 10.0.0.2/33",
                 "section([Interface]) key(Address) delimiter(=) error(10.0.0.2/33)"},
        ScanCase{"addressEmptyPrefix", IF + "Address = 10.0.0.2/",
                 "section([Interface]) key(Address) delimiter(=) error(10.0.0.2/)"},
        ScanCase{"addressFourPrefixDigits", IF + "Address = 10.0.0.2/0128",
                 "section([Interface]) key(Address) delimiter(=) error(10.0.0.2/0128)"},
        ScanCase{"addressLeadingZero", IF + "Address = 010.0.0.2",
                 "section([Interface]) key(Address) delimiter(=) error(010.0.0.2)"},
        ScanCase{"allowedIPsTrailingComma", PEER + "AllowedIPs = 0.0.0.0/0,",
                 "section([Peer]) key(AllowedIPs) delimiter(=) address(0.0.0.0) delimiter(/) cidrPrefix(0) "
                 "error(,)"},
        ScanCase{"allowedIPsEmptyItem", PEER + "AllowedIPs = ::/0 , , 10.0.0.1",
                 "section([Peer]) key(AllowedIPs) delimiter(=) address(::) delimiter(/) cidrPrefix(0) "
                 "delimiter(,) delimiter(,) address(10.0.0.1)"},
        ScanCase{"dnsAddressAndHost", IF + "DNS = 1.1.1.1, resolver.example",
                 "section([Interface]) key(DNS) delimiter(=) address(1.1.1.1) delimiter(,) "
                 "host(resolver.example)"},
        ScanCase{"dnsDigitsAndDotsOnly", IF + "DNS = 300.1.1.1",
                 "section([Interface]) key(DNS) delimiter(=) error(300.1.1.1)"},
        ScanCase{"dnsLeadingDash", IF + "DNS = -bad.example",
                 "section([Interface]) key(DNS) delimiter(=) error(-bad.example)"},
        ScanCase{"endpointScoped", PEER + "Endpoint = [fe80::1%en0]:443",
                 "section([Peer]) key(Endpoint) delimiter(=) host([fe80::1%en0]) delimiter(:) port(443)"},
        ScanCase{"endpointBracketedV6", PEER + "Endpoint = [fd00::1]:51820",
                 "section([Peer]) key(Endpoint) delimiter(=) host([fd00::1]) delimiter(:) port(51820)"},
        ScanCase{"endpointV6WithoutBrackets", PEER + "Endpoint = fe80::1:443",
                 "section([Peer]) key(Endpoint) delimiter(=) error(fe80::1:443)"},
        ScanCase{"endpointNoHost", PEER + "Endpoint = :443",
                 "section([Peer]) key(Endpoint) delimiter(=) error(:443)"},
        ScanCase{"endpointNoPort", PEER + "Endpoint = vpn.example:",
                 "section([Peer]) key(Endpoint) delimiter(=) error(vpn.example:)"},
        ScanCase{"endpointPortTooLarge", PEER + "Endpoint = vpn.example:65536",
                 "section([Peer]) key(Endpoint) delimiter(=) error(vpn.example:65536)"},
        ScanCase{"endpointTwoScopes", PEER + "Endpoint = [fe80::1%a%b]:1",
                 "section([Peer]) key(Endpoint) delimiter(=) error([fe80::1%a%b]:1)"},
        ScanCase{"endpointNoClosingBracket", PEER + "Endpoint = [fe80::1:1",
                 "section([Peer]) key(Endpoint) delimiter(=) error([fe80::1:1)"},
        ScanCase{"specialJunkAnything", IF + "I3 = <b 0xff>=x",
                 "section([Interface]) key(I3) delimiter(=) host(<b 0xff>=x)"},
        ScanCase{"keyWithComment", IF + "PrivateKey = " + KEY + " # mine",
                 "section([Interface]) key(PrivateKey) delimiter(=) privateKey(" + KEY + ") comment(# mine)"},
        ScanCase{"headerProtectionKeyIsPrivate", IF + "HeaderProtectionKey=" + KEY2,
                 "section([Interface]) key(HeaderProtectionKey) delimiter(=) privateKey(" + KEY2 + ")"},
        ScanCase{"badKeyText", PEER + "PresharedKey = abc",
                 "section([Peer]) key(PresharedKey) delimiter(=) error(abc)"},
        ScanCase{"carriageReturnJoinsValue", IF + "ListenPort = 51820\r\n",
                 "section([Interface]) key(ListenPort) delimiter(=) error(51820\r)"},
        ScanCase{"unknownKey", IF + "Colour = blue",
                 "section([Interface]) error(Colour) delimiter(=) error(blue)"},
        ScanCase{"commentKeepsTrailingBlanks", "# note  \n", "comment(# note  )"},
        ScanCase{"blankLinesAndLeadingBlanks", "\n\t [Peer]\n", "section([Peer])"}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Expected results of both family checks on the same text.
struct AddressCase {
    const char* text;
    bool ipv4;
    bool ipv6;
};

// Leading zeros fail IPv4. "::" may stand for a single group ("1:2:3:4:5:6:7::") but not push the
// count to nine ("1:2:3:4:5:6:7::8"). An embedded IPv4 counts as two groups, so six groups plus
// IPv4 pass and five fail.
TEST(ConfHighlighterAddresses, CheckTheFamilies) {
    const AddressCase cases[] = {
        {"0.0.0.0", true, false},
        {"255.255.255.255", true, false},
        {"256.0.0.1", false, false},
        {"1.2.3", false, false},
        {"1.2.3.4.5", false, false},
        {"01.2.3.4", false, false},
        {"::", false, true},
        {"::1", false, true},
        {"fe80::", false, true},
        {"1:2:3:4:5:6:7:8", false, true},
        {"1:2:3:4:5:6:7", false, false},
        {"1:2:3:4:5:6:7:8:9", false, false},
        {"1:2:3:4:5:6:7::", false, true},
        {"1:2:3:4:5:6:7::8", false, false},
        {"1::2::3", false, false},
        {":1::", false, false},
        {"1::2:", false, false},
        {"12345::", false, false},
        {"ABCD:ef01::", false, true},
        {"::ffff:10.0.0.1", false, true},
        {"1:2:3:4:5:6:10.0.0.1", false, true},
        {"1:2:3:4:5:10.0.0.1", false, false},
        {"1:2:3:4:5:6:10.0.0.1:1", false, false},
        {":", false, false},
        {"", false, false},
    };
    for (const AddressCase& c : cases) {
        // The length is passed explicitly; the checks take a span of text, not a terminated
        // string.
        EXPECT_EQ(check_ipv4_text(c.text, std::strlen(c.text)), c.ipv4) << c.text;
        EXPECT_EQ(check_ipv6_text(c.text, std::strlen(c.text)), c.ipv6) << c.text;
    }
}

// A 32-byte key is 44 base64 characters. The 43rd character (index 42) carries 2 bits beyond the
// 32 bytes, and they must be zero; 'l' sets one of them, so that text fails. Key names compare
// without regard to case but must match in full length.
TEST(ConfHighlighterKeys, KeyTextHasTheFormOfThirtyTwoBytes) {
    EXPECT_TRUE(looks_like_key_base64(KEY.data(), KEY.size()));
    std::string lastCharNotZeroBits = KEY;
    lastCharNotZeroBits[42] = 'l';
    EXPECT_FALSE(looks_like_key_base64(lastCharNotZeroBits.data(), 44));
    std::string badChar = KEY;
    badChar[3] = '-';
    EXPECT_FALSE(looks_like_key_base64(badChar.data(), 44));
    EXPECT_FALSE(looks_like_key_base64(KEY.data(), 43));
    EXPECT_TRUE(token_equals_key("pRiVaTeKeY", 10, "PrivateKey"));
    EXPECT_FALSE(token_equals_key("PrivateKe", 9, "PrivateKey"));
    EXPECT_FALSE(token_equals_key("PrivateKeys", 11, "PrivateKey"));
}

TEST(ConfHighlighterScanResult, EndsWithTheEndSpan) {
    // Even empty text gives a non-null array holding one end span with start 0 and length
    // SIZE_MAX.
    ConfSpan* spans = conf_text_scan_spans("");
    ASSERT_NE(spans, nullptr);
    EXPECT_EQ(spans[0], (ConfSpan{ConfSpanKind::end, 0, SIZE_MAX}));
    std::free(spans);
}

TEST(ConfHighlighterScanResult, GrowsPastSixtyFourSpans) {
    // Each "MTU = 1280" line gives key, delimiter and number, so 100 lines plus the section give
    // 301 spans, more than an initial capacity of 64. The last span (index 300) is the final
    // "1280", starting 5 bytes before the end: 4 digits plus the newline.
    std::string text = IF;
    for (int i = 0; i < 100; ++i)
        text += "MTU = 1280\n";
    ConfSpan* spans = conf_text_scan_spans(text.c_str());
    std::size_t count = 0;
    while (spans[count].kind != ConfSpanKind::end)
        ++count;
    EXPECT_EQ(count, 1u + 300u);
    EXPECT_EQ(spans[300].start, text.size() - 5);
    std::free(spans);
}

// A list whose count equals a capacity that cannot be doubled is used to make the append fail. The
// test expects ENOMEM, a zeroed count and capacity, and null items. The next append starts over
// with capacity 64, and its start is the token's offset from the text (text + 1 gives 1). A
// zero-length append adds nothing.
TEST(ConfHighlighterSpanList, OverflowingCapacityDropsTheSpansAndSetsENOMEM) {
    ConfSpanList list{0, 0, nullptr};
    const char text[] = "abc";
    span_list_append(&list, text, text, 1, ConfSpanKind::key);
    ASSERT_EQ(list.count, 1u);
    // Pretend the storage is full at a size whose double cannot be allocated.
    ConfSpanList full{SIZE_MAX / 2 + 1, SIZE_MAX / 2 + 1, list.items};
    errno = 0;
    span_list_append(&full, text, text, 1, ConfSpanKind::key);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(full.count, 0u);
    EXPECT_EQ(full.capacity, 0u);
    EXPECT_EQ(full.items, nullptr);
    span_list_append(&full, text, text + 1, 2, ConfSpanKind::comment);
    ASSERT_EQ(full.count, 1u);
    EXPECT_EQ(full.capacity, 64u);
    EXPECT_EQ(full.items[0], (ConfSpan{ConfSpanKind::comment, 1, 2}));
    span_list_append(&full, text, text, 0, ConfSpanKind::key);
    EXPECT_EQ(full.count, 1u);
    std::free(full.items);
}

// What a QSyntaxHighlighter sees: one line at a time with the section carried in the block state.
TEST(ConfHighlighterLines, LineByLineScanEqualsTheWholeTextScan) {
    // Mixes an unknown header, a header followed by "\r", a blank line, a trailing comma, a scoped
    // endpoint with a comment, and a last line without a newline.
    const std::string text =
        "# profile\n[Peers]\nPublicKey = " + KEY + "\n[Interface]\r\nPrivateKey=" + KEY +
        "\n\n[Peer]\nAllowedIPs = 0.0.0.0/0, ::/0,\nEndpoint = [fe80::1%en0]:443 # x\nMTU=1";
    std::vector<ConfSpan> byLine;
    // The section is carried from line to line as a QSyntaxHighlighter block state would be,
    // starting at confFieldNone.
    int section = confFieldNone;
    std::size_t lineStart = 0;
    std::vector<int> sections;
    for (;;) {
        // find returns npos on the last line; min turns that into the text's end.
        const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        for (ConfSpan span :
             scanConfLine(std::string_view(text).substr(lineStart, lineEnd - lineStart), section)) {
            // scanConfLine gives offsets within the line, so each is shifted by the line's start
            // before comparing.
            span.start += lineStart;
            byLine.push_back(span);
        }
        sections.push_back(section);
        if (lineEnd == text.size())
            break;
        lineStart = lineEnd + 1;
    }
    ConfSpan* whole = conf_text_scan_spans(text.c_str());
    std::vector<ConfSpan> wholeSpans;
    for (const ConfSpan* s = whole; s->kind != ConfSpanKind::end; ++s)
        wholeSpans.push_back(*s);
    std::free(whole);
    EXPECT_EQ(byLine, wholeSpans);
    // scanConfText must give the same spans as the array-returning whole-text scan.
    EXPECT_EQ(scanConfText(text), wholeSpans);
    // "[Interface]\r" is no header, so the section is gone until "[Peer]".
    EXPECT_EQ(sections, (std::vector<int>{37, 37, 37, 37, 37, 37, 31, 31, 31, 31}));
}

} // namespace
