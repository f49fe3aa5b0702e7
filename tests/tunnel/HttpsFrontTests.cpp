/*
 * Checks how VektamorWssFront turns a raw host and path into a normalized front or rejects it, how
 * a front builds its wss URL, and how it round-trips through a provider configuration map. Also
 * checks numeric address resolution and the error descriptions. One parameterized test body runs
 * against every FrontCase row, and each row is named after its own name field.
 */
#include "tunnel/HttpsFront.h"

#include <gtest/gtest.h>

namespace {

// One table row: an absent expected value means validated must reject the input. An absent host or
// path stands for a value that was never supplied.
struct FrontCase {
    const char* name;
    std::optional<QString> host;
    std::optional<QString> path;
    std::optional<VektamorWssFront> expected;
};

// Lets gtest print a failing case by its name instead of dumping the raw bytes of the optionals.
void PrintTo(const FrontCase& c, std::ostream* os) {
    *os << c.name;
}

class FrontValidation : public ::testing::TestWithParam<FrontCase> {};

// Compares the whole optional, so a single check covers both whether the input is accepted and the
// exact normalized host and path.
TEST_P(FrontValidation, GivesTheCleanFrontOrNothing) {
    const FrontCase& c = GetParam();
    EXPECT_EQ(VektamorWssFront::validated(c.host, c.path), c.expected);
}

// 64 characters, one more than the 63 that the label64 row expects the validator to refuse for a
// single label.
const QString longLabel = QString(64, QLatin1Char('a'));
// One slash plus 121 characters, 122 in all, which the path121 row expects to be rejected.
const QString longPath = QStringLiteral("/") + QString(121, QLatin1Char('p'));
// One slash plus 120 characters, 121 in all, which is accepted, so the longestPath and path121
// rows pin the path limit between them.
const QString maxPath = QStringLiteral("/") + QString(120, QLatin1Char('p'));
// 254 characters: three labels of 63, their dots and a final label of 62.
const QString longHost =
    QString(63, 'a') + "." + QString(63, 'b') + "." + QString(63, 'c') + "." + QString(62, 'd');

// The rows show that surrounding whitespace is trimmed from both fields and the host is
// lower-cased while the path keeps its case. Inner line feeds, single labels, trailing dots,
// numeric addresses, query, fragment, percent and '..' segments are refused. The naming lambda
// turns each row name into the test name, so names must stay unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Fronts, FrontValidation,
    ::testing::Values(
        FrontCase{"plain", "edge.example.com", "/ws", VektamorWssFront{"edge.example.com", "/ws"}},
        FrontCase{"trimmedAndLowered", "  Edge.Example.COM \n", "\t/WS/Path ",
                  VektamorWssFront{"edge.example.com", "/WS/Path"}},
        FrontCase{"slashOnly", "a.example.io", "/", VektamorWssFront{"a.example.io", "/"}},
        FrontCase{"longestPath", "a.example.io", maxPath, VektamorWssFront{"a.example.io", maxPath}},
        FrontCase{"pathCharacters", "a.example.io", "/a.b_c~d/e-f",
                  VektamorWssFront{"a.example.io", "/a.b_c~d/e-f"}},
        FrontCase{"missingHost", std::nullopt, "/ws", std::nullopt},
        FrontCase{"missingPath", "a.example.io", std::nullopt, std::nullopt},
        FrontCase{"singleLabel", "localhost", "/ws", std::nullopt},
        FrontCase{"trailingDot", "example.com.", "/ws", std::nullopt},
        FrontCase{"numericAddress", "192.168.1.1", "/ws", std::nullopt},
        FrontCase{"labelLeadingHyphen", "-a.example.com", "/ws", std::nullopt},
        FrontCase{"labelTrailingHyphen", "a-.example.com", "/ws", std::nullopt},
        FrontCase{"label64", longLabel + ".example.com", "/ws", std::nullopt},
        FrontCase{"host254", longHost, "/ws", std::nullopt},
        FrontCase{"innerLineFeed", "a.exa\nmple.com", "/ws", std::nullopt},
        FrontCase{"path121", "a.example.io", longPath, std::nullopt},
        FrontCase{"pathBlank", "a.example.io", "/a b", std::nullopt},
        FrontCase{"pathQuery", "a.example.io", "/a?b", std::nullopt},
        FrontCase{"pathPercent", "a.example.io", "/a%20", std::nullopt},
        FrontCase{"pathHash", "a.example.io", "/a#b", std::nullopt},
        FrontCase{"pathDotDot", "a.example.io", "/a/../b", std::nullopt},
        FrontCase{"pathLineFeed", "a.example.io", "/a\n/b", std::nullopt},
        FrontCase{"pathWithoutSlash", "a.example.io", "ws", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// url returns an optional and carries the port as the p query parameter. The path is left as it
// is.
TEST(HttpsFront, UrlJoinsHostPathAndPort) {
    const VektamorWssFront front{"edge.example.com", "/tunnel"};
    const auto url = front.url(443);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(), "wss://edge.example.com/tunnel?p=443");
}

// The front is stored under providerKey next to unrelated keys such as ConfText, and
// fromProviderConfiguration picks it out and ignores the rest.
TEST(HttpsFront, ProviderValueRoundTrips) {
    const VektamorWssFront front{"edge.example.com", "/tunnel"};
    const QVariantMap configuration{{"ConfText", "x"},
                                    {VektamorWssFront::providerKey(), front.providerValue()}};
    EXPECT_EQ(VektamorWssFront::providerKey(), "VektamorWss");
    EXPECT_EQ(VektamorWssFront::fromProviderConfiguration(configuration), front);
}

// Decoding refuses an absent map, a missing key, a value that is not a map, a host that is not a
// string, and a path that fails validation. Stored fronts are therefore checked again on the way
// back in.
TEST(HttpsFront, ProviderConfigurationWithoutUsableFrontGivesNothing) {
    EXPECT_FALSE(VektamorWssFront::fromProviderConfiguration(std::nullopt));
    EXPECT_FALSE(VektamorWssFront::fromProviderConfiguration(QVariantMap{}));
    EXPECT_FALSE(
        VektamorWssFront::fromProviderConfiguration(QVariantMap{{"VektamorWss", "edge.example.com"}}));
    EXPECT_FALSE(VektamorWssFront::fromProviderConfiguration(
        QVariantMap{{"VektamorWss", QVariantMap{{"host", 42}, {"path", "/ws"}}}}));
    EXPECT_FALSE(VektamorWssFront::fromProviderConfiguration(
        QVariantMap{{"VektamorWss", QVariantMap{{"host", "edge.example.com"}, {"path", "/../x"}}}}));
}

// Numeric hosts and no host at all, which need no name server: tests never ask one.
TEST(HttpsFront, ResolvesNumericAddressesToThemselves) {
    EXPECT_EQ(resolveFrontAddresses("127.0.0.1"), QStringList{"127.0.0.1"});
    EXPECT_EQ(resolveFrontAddresses("::1"), QStringList{"::1"});
    // An empty host yields an empty list rather than an error.
    EXPECT_TRUE(resolveFrontAddresses("").isEmpty());
}

// bind puts its number after "bind-", connection passes its text through unchanged, and timeout
// and closed use fixed words.
TEST(HttpsFront, ErrorDescriptions) {
    EXPECT_EQ(VektamorWssError::bind(48).description(), "bind-48");
    EXPECT_EQ(VektamorWssError::connection("refused").description(), "refused");
    EXPECT_EQ(VektamorWssError::timeout().description(), "timeout");
    EXPECT_EQ(VektamorWssError::closed().description(), "closed");
}

} // namespace
