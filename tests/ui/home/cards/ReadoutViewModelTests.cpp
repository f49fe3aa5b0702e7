/*
 * Checks readoutModel, which maps a list of monitor samples to four cells (ping, signal, loss and
 * jitter), a row of signal ticks, and bar heights for each cell. Every case builds its samples
 * with cardstest::samples. A nullopt entry is a check that got no answer, and it turns into a red
 * tick.
 */
#include "config/Theme.h"
#include "ui/common/Palette.h"
#include "ui/home/cards/CardsTestSupport.h"
#include "ui/home/cards/ReadoutViewModel.h"

#include <gtest/gtest.h>

using cardstest::rgb;
using cardstest::samples;

namespace {

struct CellCase {
    const char* name;
    std::vector<std::optional<double>> latencies;
    int cell;
    QString value;
    QString unit;
    QColor colour;
};

// Ping cuts decimals (299.9 shows "299") and turns amber at 300. An unanswered newest sample shows
// a dash. Signal reports answered over total, so one loss in three gives "2" and "/ 3". Loss shows
// one decimal and turns amber from 3.0 %. Jitter rounds 2.5 up to "3". Only two answered samples
// give a dash for jitter.
TEST(ReadoutViewModel, ValuesUnitsAndThresholds) {
    // One lost check in 34 is 2.9 %, in 33 it is 3.0 %.
    std::vector<std::optional<double>> loss29(34, 30.0);
    loss29[3] = std::nullopt;
    std::vector<std::optional<double>> loss30(33, 30.0);
    loss30[3] = std::nullopt;
    const std::vector<CellCase> cases = {
        {"no samples: ping", {}, 0, "\u2013", "", Palette::slateLight()},
        {"no samples: signal", {}, 1, "\u2013", "", Theme::text()},
        {"no samples: loss", {}, 2, "\u2013", "", Theme::text()},
        {"no samples: jitter", {}, 3, "\u2013", "", Theme::text()},
        {"ping 299.9", {299.9}, 0, "299", "ms", Palette::green()},
        {"ping 300.0", {300.0}, 0, "300", "ms", Palette::amber()},
        {"newest unanswered", {20.0, 30.0, std::nullopt}, 0, "\u2013", "", Palette::slateLight()},
        {"oldest unanswered", {std::nullopt, 20.0, 30.0}, 1, "2", "/ 3", Theme::text()},
        {"loss 2.9", loss29, 2, "2.9", "%", Theme::text()},
        {"loss 3.0", loss30, 2, "3.0", "%", Palette::amber()},
        {"jitter 2.5 rounds up", {10.0, 12.5, 10.0}, 3, "3", "ms", Theme::text()},
        {"two answered: no jitter", {10.0, std::nullopt, 12.0}, 3, "\u2013", "", Theme::text()},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadoutCell cell = readoutModel(samples(c.latencies)).cells[std::size_t(c.cell)];
        EXPECT_EQ(cell.value, c.value);
        EXPECT_EQ(cell.unit, c.unit);
        EXPECT_EQ(rgb(cell.valueColor), rgb(c.colour));
    }
}

// No samples gives one dark tick. Otherwise the ticks follow the samples in order, red for
// unanswered and green for answered. With 100 samples, signal counts only the newest 60 and there
// are 8 ticks.
TEST(ReadoutViewModel, SignalTicks) {
    EXPECT_EQ(readoutModel({}).ticks, std::vector<QColor>{QColor(34, 48, 79)});
    EXPECT_EQ(readoutModel(samples({std::nullopt, 20.0, 30.0})).ticks,
              (std::vector<QColor>{Theme::red(), Theme::green(), Theme::green()}));

    const ReadoutModel hundred = readoutModel(samples(std::vector<std::optional<double>>(100, 25.0)));
    EXPECT_EQ(hundred.cells[1].unit, "/ 60");
    EXPECT_EQ(hundred.ticks.size(), 8u);
}

// The bar heights are constants per cell, whatever the sample. The signal cell has no bars, and
// the jitter bars have a fixed colour.
TEST(ReadoutViewModel, BarsAreFixedPerCell) {
    const ReadoutModel model = readoutModel(samples({20.0}));
    EXPECT_EQ(model.cells[0].barHeights, (std::vector<int>{6, 10, 14, 9, 12}));
    EXPECT_TRUE(model.cells[1].barHeights.empty());
    EXPECT_EQ(model.cells[2].barHeights, (std::vector<int>{5, 8, 12, 7, 6}));
    EXPECT_EQ(model.cells[3].barHeights, (std::vector<int>{4, 9, 7, 6, 6}));
    EXPECT_EQ(rgb(model.cells[3].barColor), rgb(QColor(139, 133, 255)));
}

} // namespace
