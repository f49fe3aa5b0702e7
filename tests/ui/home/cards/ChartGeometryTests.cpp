/*
 * Checks the pure chart geometry against hand-worked numbers on a 400 × 96 area. The latency chart
 * maps each value v to y = (1 − 0.85 v / scale) · h − 4, places samples evenly from x = 0 to x =
 * w, breaks its line at timeouts and puts a 2-wide red mark, from 0.15 h down 0.7 h, at each
 * timeout that has an answer somewhere. The day chart pins each 15-minute bucket's middle into the
 * last 86400 s before now and draws a bar, a dot or a tick per column. Both charts keep a scale of
 * at least 60 ms and fall back to 60 on values that are not finite.
 */
#include "ui/home/cards/ChartGeometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The subpaths of a path as lists of points.
std::vector<std::vector<QPointF>> subpaths(const QPainterPath& path) {
    // A QPainterPath's first element is always a move, so a list exists before the first point is
    // pushed.
    std::vector<std::vector<QPointF>> result;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            result.emplace_back();
        result.back().push_back(QPointF(e.x, e.y));
    }
    return result;
}

const QSizeF kSize(400, 96);

TEST(ChartGeometry, ScaleAndLabel) {
    struct Case {
        double largest;
        double scale;
        const char* label;
    };
    // The scale is the largest value, but never below 60 and 60 for infinity; the label drops the
    // fraction, so 250.7 reads "250 ms".
    const std::vector<Case> cases = {
        {30, 60, "60 ms"},
        {45, 60, "60 ms"},
        {250, 250, "250 ms"},
        {250.7, 250.7, "250 ms"},
        {std::numeric_limits<double>::infinity(), 60, "60 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.largest);
        EXPECT_DOUBLE_EQ(chartScale(c.largest), c.scale);
        EXPECT_EQ(chartScaleLabel(chartScale(c.largest)), c.label);
    }
}

TEST(ChartGeometry, LatencyChartWithoutAnswersIsEmpty) {
    // No samples, or only timeouts, give an empty chart; timeouts alone draw no marks either.
    EXPECT_TRUE(latencyChartGeometry({}, kSize).empty);
    const LatencyChartGeometry timeouts = latencyChartGeometry({std::nullopt, std::nullopt}, kSize);
    EXPECT_TRUE(timeouts.empty);
    EXPECT_TRUE(timeouts.marks.empty()); // not even the red marks
}

TEST(ChartGeometry, LatencyPointsAgainstTheScale) {
    const LatencyChartGeometry low = latencyChartGeometry({20.0, 30.0}, kSize);
    EXPECT_DOUBLE_EQ(low.scale, 60);
    const auto lowPaths = subpaths(low.line);
    ASSERT_EQ(lowPaths.size(), 1u);
    ASSERT_EQ(lowPaths[0].size(), 2u);
    // Worked: 20 on scale 60 gives (1 − 0.2833) · 96 − 4 = 64.8; with two samples the second sits
    // at the right edge, x = 400.
    EXPECT_EQ(lowPaths[0][0], QPointF(0, (1 - 0.85 * 20 / 60) * 96 - 4));
    EXPECT_EQ(lowPaths[0][1], QPointF(400, (1 - 0.85 * 30 / 60) * 96 - 4));

    const LatencyChartGeometry high = latencyChartGeometry({0.0, 250.0}, kSize);
    EXPECT_DOUBLE_EQ(high.scale, 250);
    const auto highPaths = subpaths(high.line);
    // The scale is 250 here, so 250 reaches the top fraction 0.15 of the height.
    EXPECT_DOUBLE_EQ(highPaths[0][0].y(), 96 - 4);        // 0 sits 4 above the bottom
    EXPECT_DOUBLE_EQ(highPaths[0][1].y(), 0.15 * 96 - 4); // the scale at 0.15 h - 4
}

TEST(ChartGeometry, LatencyLineBreaksAtTimeouts) {
    // One answered sample: a one-point subpath and no marks.
    const LatencyChartGeometry one = latencyChartGeometry({40.0}, kSize);
    EXPECT_FALSE(one.empty);
    EXPECT_EQ(subpaths(one.line).size(), 1u);
    // A lone sample sits at x = 0, since there is no spacing to spread it over.
    EXPECT_EQ(subpaths(one.line)[0], std::vector<QPointF>{QPointF(0, (1 - 0.85 * 40 / 60) * 96 - 4)});
    EXPECT_TRUE(one.marks.empty());

    // Timeout then answer: a mark at the left edge.
    const LatencyChartGeometry late = latencyChartGeometry({std::nullopt, 40.0}, kSize);
    // The timeout is sample 0 of two, at x = 0, so its 2-wide mark starts at −1.
    EXPECT_EQ(late.marks, std::vector<QRectF>{QRectF(-1, 0.15 * 96, 2, 0.7 * 96)});

    // Answered, timeout, answered: no line at all, and a mark in the middle.
    const LatencyChartGeometry gap = latencyChartGeometry({30.0, std::nullopt, 30.0}, kSize);
    for (const auto& path : subpaths(gap.line))
        EXPECT_EQ(path.size(), 1u);
    // Three samples are 200 apart, so the middle timeout is at x = 200 and its mark at 199; each
    // answer is left as a single point with no neighbour to join.
    EXPECT_EQ(gap.marks, std::vector<QRectF>{QRectF(199, 0.15 * 96, 2, 0.7 * 96)});

    // The line breaks at each timeout and goes on after it.
    const LatencyChartGeometry broken = latencyChartGeometry({20.0, 30.0, std::nullopt, 40.0, 50.0}, kSize);
    const auto paths = subpaths(broken.line);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].size(), 2u);
    EXPECT_EQ(paths[1].size(), 2u);
    // Five samples are 100 apart; after the timeout at index 2 the line starts again at index 3, x
    // = 300.
    EXPECT_DOUBLE_EQ(paths[1][0].x(), 300);

    // A value that is no number counts as a timeout, never as a point.
    const LatencyChartGeometry nan =
        latencyChartGeometry({30.0, std::numeric_limits<double>::quiet_NaN(), 30.0}, kSize);
    EXPECT_EQ(nan.marks, std::vector<QRectF>{QRectF(199, 0.15 * 96, 2, 0.7 * 96)});
    for (const auto& path : subpaths(nan.line))
        EXPECT_EQ(path.size(), 1u);
}

VektamorDayBucket bucket(double start, double min, double max, int answered, int timeouts) {
    // The fourth value is the midpoint times the answered count, so dividing it by the count gives
    // the midpoint back.
    return {start, min, max, (min + max) / 2 * answered, answered, timeouts};
}

TEST(ChartGeometry, DayColumnsArePinnedToTheWindow) {
    const double now = 1'800'000'000;
    // The window is the 86400 s before now.
    const double start = now - 86400;
    struct Case {
        const char* name;
        double bucketStart;
        double x;
    };
    // A bucket's middle is its start plus 450 s, so start + 43200 − 450 lands at half the day, x =
    // 200; times before the window clamp to 0, later ones to 400, and NaN to 0.
    const std::vector<Case> cases = {
        {"middle of the day", start + 43200 - 450, 200},
        {"more than a day old", start - 3600, 0},
        {"after now", now + 900, 400},
        {"middle exactly at now", now - 450, 400},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DayChartGeometry geometry = dayChartGeometry({bucket(c.bucketStart, 20, 20, 1, 0)}, now, kSize);
        ASSERT_EQ(geometry.columns.size(), 1u);
        EXPECT_DOUBLE_EQ(geometry.columns[0].x, c.x);
    }
}

TEST(ChartGeometry, DayShapes) {
    const double now = 1'800'000'000;
    const double middle = now - 43200 - 450;
    // The day chart uses the height less 8 for its values.
    const double p = 96 - 8;
    // Only timeouts: only the tick.
    DayChartGeometry geometry = dayChartGeometry({bucket(middle, 0, 0, 0, 3)}, now, kSize);
    // A column with only timeouts draws a 2 × 5 tick ending at the bottom edge, 91 + 5 = 96.
    EXPECT_EQ(geometry.columns[0].tick, QRectF(199, 91, 2, 5));
    EXPECT_FALSE(geometry.columns[0].bar);
    EXPECT_FALSE(geometry.columns[0].dot);

    // A single answer: a bar 2 high with the dot on it.
    geometry = dayChartGeometry({bucket(middle, 30, 30, 1, 0)}, now, kSize);
    // Worked: 30 on scale 60 gives (1 − 0.45) · 88 = 48.4.
    const double y = (1 - 0.9 * 30 / 60) * p;
    // When min equals max the bar is still 2 high, with the 3 × 3 dot centred on x = 200 and y.
    EXPECT_EQ(geometry.columns[0].bar, QRectF(199, y, 2, 2));
    EXPECT_EQ(geometry.columns[0].dot, QRectF(198.5, y - 1.5, 3, 3));
    EXPECT_FALSE(geometry.columns[0].tick);

    // A largest max of 45 keeps the scale at 60; 90 raises it.
    EXPECT_DOUBLE_EQ(dayChartGeometry({bucket(middle, 10, 45, 2, 0)}, now, kSize).scale, 60);
    EXPECT_DOUBLE_EQ(dayChartGeometry({bucket(middle, 10, 90, 2, 0)}, now, kSize).scale, 90);
    EXPECT_DOUBLE_EQ(dayChartGeometry({}, now, kSize).scale, 60);
}

TEST(ChartGeometry, DayValuesOutOfRangeDrawNothingWrong) {
    const double now = 1'800'000'000;
    const double inf = std::numeric_limits<double>::infinity();
    const DayChartGeometry geometry = dayChartGeometry(
        {bucket(now - 1000, -inf, inf, 1, 0), bucket(now - 2000, -5, 1e300, 4, 1)}, now, kSize);
    ASSERT_EQ(geometry.columns.size(), 2u);
    EXPECT_FALSE(geometry.columns[0].bar); // no number to draw
    EXPECT_TRUE(std::isfinite(geometry.scale));
    EXPECT_TRUE(geometry.columns[1].tick);
}

} // namespace
