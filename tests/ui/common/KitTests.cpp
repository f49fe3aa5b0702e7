/*
 * Checks the shared UI kit piece by piece: palette colours, conversion of doubles to whole
 * numbers, batched refreshes, plain-text labels, the spinner, progress bar and switch controls,
 * symbol drawing, card headings and text measurement. Most tests are table-driven, looping over
 * rows and tagging each failure with the row's name or value. Drawing is checked by painting into
 * an in-memory QImage and reading pixels back, so no window has to be on screen. Event-loop
 * behaviour is driven by calling QCoreApplication::processEvents by hand.
 */
#include "config/Theme.h"
#include "ui/common/CardHeading.h"
#include "ui/common/CoalescedRefresh.h"
#include "ui/common/Controls.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/Symbols.h"
#include "ui/common/WholeNumber.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace {

TEST(Palette, ConstantsAreTheOpaqueTableValues) {
    // Each row holds a reference to the colour the palette returns, so the check below reads the
    // stored colour itself.
    const struct {
        const char* name;
        const QColor& colour;
        QRgb rgb;
    } rows[] = {
        {"green", Palette::green(), 0x4ADE80},
        {"greenLight", Palette::greenLight(), 0xBBF7D0},
        {"teal", Palette::teal(), 0x2DD4BF},
        {"blue", Palette::blue(), 0x60A5FA},
        {"blueLight", Palette::blueLight(), 0xBFDBFE},
        {"lavender", Palette::lavender(), 0xC4C1FF},
        {"amber", Palette::amber(), 0xFCD34D},
        {"rose", Palette::rose(), 0xFB7185},
        {"slateLight", Palette::slateLight(), 0x9AA9C9},
        {"slate", Palette::slate(), 0x7C8DB5},
        {"navy", Palette::navy(), 0x111A2E},
        {"ink", Palette::ink(), 0x080D18},
        {"discMid", Palette::discMid(), 0x0E1728},
        {"discEdge", Palette::discEdge(), 0x070B14},
        {"textSoft", Palette::textSoft(), 0xC9D4EA},
    };
    for (const auto& row : rows) {
        // ORing in 0xFF000000 means the stored colour must be fully opaque as well as match the
        // table's red, green and blue.
        EXPECT_EQ(row.colour.rgba(), 0xFF000000u | row.rgb) << row.name;
        EXPECT_EQ(row.colour.alpha(), 255) << row.name;
    }
    // Equal addresses mean repeated calls return the same object rather than a new colour each
    // time.
    EXPECT_EQ(&Palette::green(), &Palette::green()) << "built once and shared";
}

TEST(Palette, OpacityAppliesToTheStoredColourOnce) {
    // Rose has red 251, so painting it at opacity 0.35 over black gives red 251 × 0.35 ≈ 87.9. If
    // the stored colour carried its own alpha, the two would multiply and red would come out
    // lower; 1.5 allows for rounding.
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setOpacity(0.35);
    painter.fillRect(image.rect(), Palette::rose());
    painter.end();
    EXPECT_NEAR(qRed(image.pixel(0, 0)), 251 * 0.35, 1.5);
}

TEST(WholeNumber, SaturatesAndRefusesNonFiniteValues) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    // The conversion truncates towards zero (41.99 gives 41, −2.7 gives −2). 2^53 is kept exactly.
    // 2^63 is one past the largest qint64, so it clamps. −2^63 is exactly the lowest qint64, so it
    // passes unchanged. Infinities and NaN give no value at all.
    const struct {
        const char* name;
        double value;
        std::optional<qint64> expected;
    } rows[] = {
        {"zero", 0.0, 0},
        {"fraction dropped", 41.99, 41},
        {"negative fraction towards zero", -2.7, -2},
        {"exact large", 9007199254740992.0, 9007199254740992LL},
        {"two to the 63 clamps", 9223372036854775808.0, max},
        {"far above clamps", 1e300, max},
        {"lowest exact", -9223372036854775808.0, min},
        {"far below clamps", -1e300, min},
        {"positive infinity", inf, std::nullopt},
        {"negative infinity", -inf, std::nullopt},
        {"nan", std::nan(""), std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(saturatingInt64(row.value), row.expected) << row.name;
    // The text form truncates the same way (12.5 shows "12"), and shows a dash where there is no
    // whole number.
    EXPECT_EQ(wholeNumberText(12.5), "12");
    EXPECT_EQ(wholeNumberText(std::nan("")), QString::fromUtf8("—"));
    EXPECT_EQ(wholeNumberText(inf), QString::fromUtf8("—"));
}

TEST(CoalescedRefresh, ManyRequestsInOneTurnRefreshOnceOnTheNext) {
    int refreshes = 0;
    // Fifty requests in one turn must produce a single call, and only once the event loop runs.
    CoalescedRefresh refresh([&] { ++refreshes; });
    for (int i = 0; i < 50; ++i)
        refresh.request();
    EXPECT_EQ(refreshes, 0) << "not within the turn that asked";
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1) << "nothing more without a request";
    refresh.request();
    // flush runs the pending refresh at once and clears it, so the next turn has nothing left to
    // run.
    refresh.flush();
    EXPECT_EQ(refreshes, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 2) << "a flushed request does not run again";
}

TEST(PlainLabel, ShowsMarkupAsText) {
    PlainLabel label;
    // The markup and link must reach the screen as literal characters, and the label must neither
    // open links nor react to the mouse.
    label.setText(QStringLiteral("<b>panel</b> <a href='x'>link</a>"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_FALSE(label.openExternalLinks());
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
}

TEST(Spinner, TurnsOnlyWhileShown) {
    QWidget window;
    // The spinner is created before its window is shown, so it starts out not animating.
    auto* spinner = new VkSpinner(16, &window);
    EXPECT_FALSE(spinner->animating());
    window.show();
    EXPECT_TRUE(spinner->animating());
    spinner->hide();
    EXPECT_FALSE(spinner->animating());
    spinner->show();
    EXPECT_TRUE(spinner->animating());
    // The spinner was never hidden itself; it stops because its window is no longer visible.
    window.hide();
    EXPECT_FALSE(spinner->animating()) << "a hidden window stops it";
}

TEST(ProgressBar, KeepsTheFractionBetweenZeroAndOne) {
    VkProgressBar bar;
    const struct {
        double in;
        double out;
    } rows[] = {{0.5, 0.5}, {1.7, 1.0}, {-0.2, 0.0}, {std::nan(""), 0.0}};
    for (const auto& row : rows) {
        bar.setValue(row.in, Theme::blue());
        EXPECT_EQ(bar.value(), row.out) << row.in;
    }
}

TEST(Switch, ClickTogglesAndDrawsTheTint) {
    VkSwitch toggle(QStringLiteral("Remember me"));
    toggle.resize(toggle.sizeHint());
    toggle.setChecked(true);
    const QImage on = toggle.grab().toImage();
    // The pixel 4 px in from the left, at mid-height, lies on the track, which is tinted blue
    // while checked.
    EXPECT_EQ(QColor(on.pixel(4, on.height() / 2)).rgb(), Theme::blue().rgb());
    toggle.click();
    EXPECT_FALSE(toggle.isChecked());
    const QImage off = toggle.grab().toImage();
    // Once unchecked, the pixel 4 px short of the track's right end shows the raised colour
    // instead.
    EXPECT_EQ(QColor(off.pixel(VkSwitch::kTrackWidth - 4, off.height() / 2)).rgb(), Theme::raised().rgb());
}

} // namespace

namespace {

// Totals from one painted symbol, filled in by inkOf.
struct Ink {
    int inked = 0;
    int outside = 0; // pixels more than 2 px outside the box
};

// Paints the symbol white into `box` on a clear image with `margin` pixels all round, and counts
// the inked pixels and those past the box.
Ink inkOf(Symbol symbol, const QRectF& box, int margin) {
    // The image is the box rounded up to whole pixels plus the margin on each side. Callers place
    // the box at (margin, margin), so the margin surrounds it evenly.
    const int width = static_cast<int>(std::ceil(box.width())) + 2 * margin;
    const int height = static_cast<int>(std::ceil(box.height())) + 2 * margin;
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintSymbol(painter, symbol, box, Qt::white);
    painter.end();
    Ink ink;
    // The 2 px allowance covers antialiasing and a stroke that overhangs the box's edge.
    const QRectF allowed = box.adjusted(-2, -2, 2, 2);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                continue;
            ++ink.inked;
            // Each pixel is tested at its centre. A 1 px box edge alone would not count as
            // outside.
            if (!allowed.contains(QPointF(x + 0.5, y + 0.5)))
                ++ink.outside;
        }
    }
    return ink;
}

TEST(Symbols, EachSymbolDrawsInsideItsBox) {
    const Symbol symbols[] = {Symbol::globe,
                              Symbol::checkmark,
                              Symbol::bell,
                              Symbol::gearshape,
                              Symbol::waveformPathEcg,
                              Symbol::lockShield,
                              Symbol::wrenchAndScrewdriver};
    for (Symbol symbol : symbols) {
        // Symbol paths are drawn in a 24 × 24 design space, so their bounds must fit inside it.
        const QRectF bounds = symbolPath(symbol).path.boundingRect();
        EXPECT_TRUE(QRectF(0, 0, 24, 24).contains(bounds)) << int(symbol);
        // A 24 × 24 box at (12, 12) with a 12 px margin makes a 48 × 48 image, leaving room for
        // any stray ink to be counted.
        const Ink ink = inkOf(symbol, QRectF(12, 12, 24, 24), 12);
        EXPECT_GT(ink.inked, 20) << int(symbol);
        EXPECT_EQ(ink.outside, 0) << int(symbol);
    }
}

// The small fixed-stroke symbols are placed in the box as given: each inks something and nothing
// past its box, beyond half its stroke.
TEST(Symbols, BoxDrawingsStayInTheBoxGiven) {
    const struct {
        Symbol symbol;
        int side;
    } cases[] = {{Symbol::tabBranch, 12},  {Symbol::tabPerson, 12},  {Symbol::tabBell, 12},
                 {Symbol::tabSliders, 12}, {Symbol::tabInfo, 12},    {Symbol::badgeClock, 13},
                 {Symbol::badgeTick, 13},  {Symbol::badgeCross, 13}, {Symbol::cardCheckmark, 12},
                 {Symbol::trayShield, 64}, {Symbol::trayCheck, 64}};
    for (const auto& c : cases) {
        constexpr int kMargin = 10;
        // These symbols are drawn at their own small sides (12, 13 or 64 px), so the box is not
        // scaled to the design space.
        const Ink ink = inkOf(c.symbol, QRectF(kMargin, kMargin, c.side, c.side), kMargin);
        EXPECT_GT(ink.inked, 8) << int(c.symbol);
        EXPECT_EQ(ink.outside, 0) << int(c.symbol);
    }
}

// A stroke width given by the caller replaces the symbol's own, whatever the box's size.
TEST(Symbols, AGivenStrokeWidthReplacesTheSymbolsOwn) {
    // Only pixels more than half opaque (alpha above 128) are counted, so faint antialiased edges
    // do not decide the comparison.
    const auto inked = [](Symbol symbol, std::optional<qreal> stroke) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        if (stroke)
            paintSymbolStroked(painter, symbol, QRectF(8, 8, 24, 24), Qt::white, *stroke);
        else
            paintSymbol(painter, symbol, QRectF(8, 8, 24, 24), Qt::white);
        painter.end();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qAlpha(image.pixel(x, y)) > 128;
        return count;
    };
    for (Symbol symbol : {Symbol::cardCheckmark, Symbol::tick, Symbol::badgeCross}) {
        // A 1 px stroke must ink less than the symbol's own width, and a 6 px stroke more,
        // whichever width the symbol uses itself.
        EXPECT_LT(inked(symbol, 1.0), inked(symbol, std::nullopt)) << int(symbol);
        EXPECT_GT(inked(symbol, 6.0), inked(symbol, std::nullopt)) << int(symbol);
    }
}

// The heading's looks: which lines may wrap, the title's colour, and the owner's extra lines and
// controls placed around the titles.
TEST(CardHeadingKit, LooksPlaceTheTitlesBetweenTheOwnersWidgets) {
    // Setting wrap makes both the title and the subtitle wrap. Setting wrapSubtitle alone wraps
    // only the subtitle.
    const struct {
        const char* name;
        bool wrap;
        bool wrapSubtitle;
        bool titleWraps;
        bool subtitleWraps;
    } cases[] = {{"neither", false, false, false, false},
                 {"subtitle alone", false, true, false, true},
                 {"both", true, false, true, true}};
    for (const auto& c : cases) {
        QWidget card;
        auto* column = new QVBoxLayout(&card);
        CardHeadingLook look;
        look.subtitle = Theme::textDim();
        look.subtitlePoints = 12;
        look.wrap = c.wrap;
        look.wrapSubtitle = c.wrapSubtitle;
        look.titleColour = Theme::amber();
        const CardHeading heading = addCardHeading(column, look);
        EXPECT_EQ(heading.title->wordWrap(), c.titleWraps) << c.name;
        EXPECT_EQ(heading.subtitle->wordWrap(), c.subtitleWraps) << c.name;
        EXPECT_EQ(heading.title->palette().color(QPalette::WindowText), Theme::amber()) << c.name;
        EXPECT_EQ(heading.subtitle->font().pixelSize(), 12) << c.name;

        // The owner adds its own pieces: a widget in front of the titles, a note under them and a
        // widget after them.
        auto* leading = new QWidget;
        auto* note = new PlainLabel;
        auto* trailing = new QWidget;
        heading.row->insertWidget(0, leading);
        heading.titles->addWidget(note);
        heading.row->addWidget(trailing);
        EXPECT_EQ(heading.row->itemAt(0)->widget(), leading) << c.name;
        // The row holds the leading widget, then the titles column, then the trailing widget.
        EXPECT_EQ(heading.row->itemAt(1)->layout(), heading.titles) << c.name;
        EXPECT_EQ(heading.row->itemAt(2)->widget(), trailing) << c.name;
        // The note lands at index 2, after the title and subtitle. Adding it through the layout
        // makes the card its parent.
        EXPECT_EQ(heading.titles->indexOf(note), 2) << c.name;
        EXPECT_EQ(note->parentWidget(), &card) << c.name;
    }
}

// Controls sized in whole pixels round the one measure; that lands where the integer font metrics
// do, so their sizes did not move when they came to use it.
TEST(TextMeasure, RoundedWidthIsTheWholePixelWidth) {
    // The texts include an empty string, non-ASCII letters, digits, and narrow and wide glyphs
    // side by side.
    const QString texts[] = {QString(),
                             QStringLiteral("Bypass"),
                             QStringLiteral("Täpsemad seaded"),
                             QStringLiteral("120"),
                             QStringLiteral("EN"),
                             QStringLiteral("iii WWW")};
    for (const QFont& font :
         {kitFont(13, QFont::DemiBold), kitFont(10, QFont::Bold), kitFont(12, QFont::Normal)})
        for (const QString& text : texts)
            EXPECT_EQ(qRound(textWidth(text, font)), QFontMetrics(font).horizontalAdvance(text))
                << text.toStdString() << " " << font.pixelSize();
}

} // namespace
