/*
 * Pins the theme's colours and site links. ThemeColour calls each accessor through a function
 * pointer and checks three things: the RGB spec, the exact colour with full opacity, and that a
 * second call returns the same object. ThemeLinks checks that the privacy and terms pages are
 * valid URLs on the site root's scheme and host.
 */
#include "config/Links.h"
#include "config/Theme.h"

#include <gtest/gtest.h>

namespace {

struct ColourCase {
    const char* name;
    const QColor& (*colour)();
    QRgb rgb;
};

class ThemeColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ThemeColour, IsTheExactOpaqueSrgbValue) {
    const QColor& c = GetParam().colour();
    EXPECT_EQ(c.spec(), QColor::Rgb);
    // The table holds only red, green and blue, so the expected value is rebuilt from them with
    // alpha set to 255; any transparency in a theme colour fails.
    EXPECT_EQ(c.rgba(), qRgba(qRed(GetParam().rgb), qGreen(GetParam().rgb), qBlue(GetParam().rgb), 255));
    // Made once: every call gives the same object.
    EXPECT_EQ(&GetParam().colour(), &c);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThemeColour,
    ::testing::Values(
        ColourCase{"background", &Theme::background, 0x060A12},
        ColourCase{"cardFill", &Theme::cardFill, 0x0D1424}, ColourCase{"raised", &Theme::raised, 0x121A2E},
        ColourCase{"stroke", &Theme::stroke, 0x1E2A45}, ColourCase{"text", &Theme::text, 0xE8EEFC},
        ColourCase{"textDim", &Theme::textDim, 0x8B9CC0}, ColourCase{"blue", &Theme::blue, 0x3B82F6},
        ColourCase{"violet", &Theme::violet, 0x6C63FF}, ColourCase{"lavender", &Theme::lavender, 0xA5B4FC},
        ColourCase{"green", &Theme::green, 0x22C55E}, ColourCase{"red", &Theme::red, 0xEF4444},
        ColourCase{"amber", &Theme::amber, 0xFBBF24}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST(ThemeLinks, PagesLiveUnderTheSiteRoot) {
    ASSERT_TRUE(Theme::siteURL().isValid());
    EXPECT_EQ(Theme::siteURL().scheme(), "https");
    EXPECT_FALSE(Theme::siteURL().host().isEmpty());
    // The pairs hold addresses of the URLs returned by reference, so no copy is compared. Only the
    // path suffix is checked, which lets the pages sit under a longer path.
    for (const auto& [url, path] :
         {std::pair{&Theme::privacyURL(), "/privacy"}, std::pair{&Theme::termsURL(), "/terms"}}) {
        ASSERT_TRUE(url->isValid());
        EXPECT_EQ(url->scheme(), Theme::siteURL().scheme());
        EXPECT_EQ(url->host(), Theme::siteURL().host());
        EXPECT_TRUE(url->path().endsWith(QLatin1String(path))) << url->toString().toStdString();
    }
}

} // namespace
