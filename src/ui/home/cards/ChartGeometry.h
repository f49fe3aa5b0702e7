#pragma once

#include "app/DayHistory.h"

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

// The vertical scale of a chart: the largest value shown, never below 60 ms.
double chartScale(double largest);
// "60 ms": the scale with its fraction dropped.
QString chartScaleLabel(double scale);

// The latency chart over its checks, oldest first; an absent value is a check without an answer.
// The line breaks at every timeout; each timeout is a red mark.
struct LatencyChartGeometry {
    bool empty = true; // no answered check: only the "Collecting samples…" text shows
    double scale = 60;
    QPainterPath line;
    std::vector<QRectF> marks; // one per timeout
};
LatencyChartGeometry latencyChartGeometry(const std::vector<std::optional<double>>& latencies, QSizeF size);

// One column of the day chart per bucket of the last 24 hours.
struct DayColumn {
    double x = 0;
    std::optional<QRectF> tick; // the bucket holds timeouts
    std::optional<QRectF> bar;  // spread from lowest to highest
    std::optional<QRectF> dot;  // the average
};
struct DayChartGeometry {
    double scale = 60;
    std::vector<DayColumn> columns;
};
// Buckets pinned to the window's edges when they lie outside it.
DayChartGeometry dayChartGeometry(const std::vector<VektamorDayBucket>& buckets, double now, QSizeF size);
