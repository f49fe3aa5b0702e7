#include "config/Links.h"
#include "config/QVCard.h"
#include "config/Theme.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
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
    for (const auto& [url, path] :
         {std::pair{&Theme::privacyURL(), "/privacy"}, std::pair{&Theme::termsURL(), "/terms"}}) {
        ASSERT_TRUE(url->isValid());
        EXPECT_EQ(url->scheme(), Theme::siteURL().scheme());
        EXPECT_EQ(url->host(), Theme::siteURL().host());
        EXPECT_TRUE(url->path().endsWith(QLatin1String(path))) << url->toString().toStdString();
    }
}

// A host window of a fixed width with the card in a vertical layout, as the screens use it.
struct CardHost {
    QWidget window;
    QVCard* card;
    explicit CardHost(QWidget* content, int width = 400) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        card = new QVCard(content);
        layout->addWidget(card);
        layout->addStretch();
        window.resize(width, 300);
        window.show();
        window.layout()->activate();
    }
};

TEST(QVCard, NarrowContentStillSpansTheOfferedWidth) {
    auto* label = new QLabel("Hi");
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    CardHost host(label);
    EXPECT_EQ(host.card->width(), 400);
    EXPECT_EQ(label->x(), QVCard::kPadding);
    EXPECT_LT(label->width(), 400 - 2 * QVCard::kPadding);
    EXPECT_EQ(host.card->height(), label->height() + 2 * QVCard::kPadding);
}

TEST(QVCard, GrowingContentFillsTheInnerWidth) {
    auto* label = new QLabel("A row of text");
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    CardHost host(label, 360);
    EXPECT_EQ(label->geometry(), QRect(QVCard::kPadding, QVCard::kPadding, 360 - 2 * QVCard::kPadding,
                                       host.card->height() - 2 * QVCard::kPadding));
}

TEST(QVCard, ReplacingContentDeletesTheOldOne) {
    QVCard card(new QLabel("old"));
    QPointer<QWidget> old = card.content();
    auto* fresh = new QLabel("new");
    card.setContent(fresh);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(card.content(), fresh);
    EXPECT_EQ(fresh->parentWidget(), &card);
}

TEST(QVCard, PaintsRoundedFillWithOutlineAndClearCorners) {
    QWidget empty;
    empty.setFixedSize(100, 40);
    QVCard card(nullptr);
    card.resize(200, 100);
    QImage image(card.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    card.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

    EXPECT_EQ(image.pixelColor(100, 50).rgba(), Theme::cardFill().rgba()) << "centre";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the rounded corner";
    // The outline shows as a blend of stroke and fill along the straight edges.
    const QColor edge = image.pixelColor(100, 0);
    EXPECT_GT(edge.alpha(), 0);
    EXPECT_NE(edge.rgba(), Theme::cardFill().rgba());
}

} // namespace
