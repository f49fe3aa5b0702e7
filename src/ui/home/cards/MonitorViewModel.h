#pragma once

#include "app/DayHistory.h"
#include "app/LinkStats.h"
#include "app/StoreSnapshots.h"
#include "ui/common/Symbols.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <vector>

// The chart windows of the session monitor, in the picker's order.
enum class ChartRange { m5, m15, m30, h1, d1 };
inline constexpr ChartRange kChartRanges[] = {ChartRange::m5, ChartRange::m15, ChartRange::m30,
                                              ChartRange::h1, ChartRange::d1};
QString chartRangeLabel(ChartRange range); // also the range's raw value
qint64 chartRangeSeconds(ChartRange range);
std::optional<ChartRange> chartRangeFromLabel(const QString& label);

// The samples at or after now minus the range's window, in stored order.
std::vector<VektamorMonitorSample> samplesInRange(const std::vector<VektamorMonitorSample>& samples,
                                                  ChartRange range, const QDateTime& now);
// "No checks yet", or "20 to 45 ms" over the answered samples.
QString pingSpanText(const std::vector<VektamorMonitorSample>& samples);
// How old the oldest sample is: "59 s", "1 min"; "0 s" for none or a sample in the future.
QString lastSampleAge(const std::vector<VektamorMonitorSample>& samples, const QDateTime& now);

struct MonitorTile {
    QString label;
    Symbol icon = Symbol::speedometer;
    QString value;
    QColor color;
    std::optional<double> fraction; // unclamped; none: no bar
    QString sub;
};

struct SummaryCell {
    QString label;
    QString value;
    QColor color;
};

struct DetailRow {
    QString label;
    QString value;
};

// Lowest, Average, Highest and, when present, Jitter; "—" for an absent figure.
std::vector<SummaryCell> summaryCells(std::optional<double> lowest, std::optional<double> average,
                                      std::optional<double> highest, std::optional<double> jitter);

// The card's fixed texts in the chosen language: its title, the charts' axis ends and legend, and
// the 24 h section's explanation and empty note.
struct MonitorCaptions {
    QString title;
    QString now;
    QString dayStart;
    QString pingLegend;
    QString timeoutLegend;
    QString dayExplanation;
    QString dayEmpty;
};
MonitorCaptions monitorCaptions();

struct MonitorModel {
    MonitorCaptions captions;
    QColor statusDot;
    QString quality;
    std::optional<QString> timeoutNote;
    std::array<MonitorTile, 8> tiles;
    ChartRange range = ChartRange::m15;
    // Latency section (every range but 24 h).
    std::vector<std::optional<double>> chartLatencies;
    QString axisStart;
    // Day section (24 h).
    std::vector<VektamorDayBucket> dayBuckets;
    double now = 0;
    std::vector<SummaryCell> summary; // empty in the 24 h range without history
    std::vector<DetailRow> details;
};

// Reads the monitor area, the connection (server, mode, settings) and the account's plan.
MonitorModel monitorModel(const StoreSnapshot& state, ChartRange range, const QDateTime& now);
