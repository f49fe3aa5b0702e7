/*
 * Turns chart data into plain geometry that the painters only fill: a shared vertical scale, then
 * a broken polyline with timeout marks for the latency chart, and one column per bucket (tick,
 * spread bar, average dot) for the day chart. Both take the widget size and return paths and
 * rectangles in its pixel coordinates, with y growing downward.
 */
#include "ui/home/cards/ChartGeometry.h"

#include "ui/common/WholeNumber.h"

#include <algorithm>
#include <cmath>

double chartScale(double largest) {
    // NaN, infinity and the -1 that callers start from when nothing qualifies all give 60; e.g. a
    // largest of 42 gives 60, and 130 gives 130.
    return std::isfinite(largest) ? std::max(60.0, largest) : 60.0;
}

QString chartScaleLabel(double scale) {
    // If saturatingInt64 yields no value, the label falls back to 60 ms.
    return QString::number(saturatingInt64(scale).value_or(60)) + QStringLiteral(" ms");
}

LatencyChartGeometry latencyChartGeometry(const std::vector<std::optional<double>>& latencies, QSizeF size) {
    LatencyChartGeometry geometry;
    // A value that is no number counts as a check without an answer.
    const auto answer = [](const std::optional<double>& v) { return v && std::isfinite(*v); };
    // Starts below any real latency so the first answered value wins; empty stays true unless some
    // value is finite.
    double largest = -1;
    for (const std::optional<double>& value : latencies)
        if (answer(value)) {
            geometry.empty = false;
            largest = std::max(largest, *value);
        }
    if (geometry.empty)
        return geometry;
    geometry.scale = chartScale(largest);

    const double w = size.width();
    const double h = size.height();
    const std::size_t n = latencies.size();
    // Checks spread evenly from x = 0 to x = w; e.g. 5 checks over 400 px give a step of 100, and
    // a single check sits at the left edge.
    const double step = n >= 2 ? w / double(n - 1) : 0;
    bool previousAnswered = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = double(i) * step;
        if (!answer(latencies[i])) {
            // Each timeout mark is 2 wide, centred on its x, and spans 15% to 85% of the height.
            geometry.marks.emplace_back(x - 1, 0.15 * h, 2, 0.7 * h);
            previousAnswered = false;
            continue;
        }
        // The value's share of the scale fills 85% of the height from the bottom, lifted 4 px;
        // e.g. h = 96, scale 60, value 30 gives (1 - 0.425) * 96 - 4 = 51.2.
        const QPointF point(x, (1 - 0.85 * *latencies[i] / geometry.scale) * h - 4);
        // The first answered point, or one after a timeout, opens a new subpath, which is what
        // breaks the line at each timeout.
        if (previousAnswered)
            geometry.line.lineTo(point);
        else
            geometry.line.moveTo(point);
        previousAnswered = true;
    }
    return geometry;
}

DayChartGeometry dayChartGeometry(const std::vector<VektamorDayBucket>& buckets, double now, QSizeF size) {
    DayChartGeometry geometry;
    double largest = -1;
    for (const VektamorDayBucket& bucket : buckets)
        if (std::isfinite(bucket.max))
            largest = std::max(largest, bucket.max);
    // With no finite max, largest stays -1 and the scale falls to 60.
    geometry.scale = chartScale(largest);

    const double w = size.width();
    const double h = size.height();
    // Bars and dots use the height less 8 px, so a zero value sits at h - 8, just above the
    // 5-pixel timeout ticks.
    const double p = h - 8;
    const double windowStart = now - 86400;
    const auto yOf = [&](double value) { return (1 - 0.9 * value / geometry.scale) * p; };
    geometry.columns.reserve(buckets.size());
    for (const VektamorDayBucket& bucket : buckets) {
        DayColumn column;
        // The bucket is placed 450 s past its start, as a share of the 86400-second window ending
        // at now; e.g. a bucket starting 12 hours ago gives 43650 / 86400 ≈ 0.505, so x ≈ 202 at w
        // = 400.
        const double share = (bucket.start + 450 - windowStart) / 86400;
        if (!(share >= 0)) // below the window or no number
            column.x = 0;
        else if (share >= 1)
            column.x = w;
        else
            column.x = share * w;
        if (bucket.timeouts > 0)
            column.tick = QRectF(column.x - 1, h - 5, 2, 5);
        // A bar and a dot need at least one answered check and a finite min, max and sum;
        // otherwise the column keeps only its x and its tick, if any.
        if (bucket.answered > 0 && std::isfinite(bucket.min) && std::isfinite(bucket.max) &&
            std::isfinite(bucket.sum)) {
            const double yMax = yOf(bucket.max);
            const double yMin = yOf(bucket.min);
            // Equal min and max still give a 2-pixel bar rather than an invisible one.
            column.bar = QRectF(column.x - 1, yMax, 2, std::max(yMin - yMax, 2.0));
            const double average = bucket.sum / bucket.answered;
            column.dot = QRectF(column.x - 1.5, yOf(average) - 1.5, 3, 3);
        }
        geometry.columns.push_back(column);
    }
    return geometry;
}
