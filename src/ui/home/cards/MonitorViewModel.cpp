/*
 * Builds the session monitor card's model from a store snapshot, a chart range and the current
 * time. The range helpers map each ChartRange to its picker label and window length, and
 * samplesInRange narrows the stored samples to that window. monitorModel fills eight fixed tiles
 * from the full sample list and the monitor counters. It then builds either a latency chart from
 * the in-range samples or, for 24 h, the day buckets from the stored history. It finishes with
 * summary cells and detail rows.
 */
#include "ui/home/cards/MonitorViewModel.h"

#include "config/Formatters.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "platform/Strings.h"
#include "ui/common/Palette.h"
#include "ui/common/WholeNumber.h"
#include "ui/home/cards/ModeViewModel.h"

#include <algorithm>
#include <cmath>

namespace {

// Absent values show an em dash; present ones are rounded first, so 44.6 shows as 45.
QString roundedText(const std::optional<double>& value) {
    return value ? wholeNumberText(std::round(*value)) : QStringLiteral("—");
}

// Translates the English pattern, then fills its single placeholder through formatLocalized, as in
// "Total %@" or "%@ ago".
QString filled(const char* english, const QString& argument) {
    return platform::formatLocalized(translate(QString::fromUtf8(english)), {argument});
}

} // namespace

// d1 breaks out of the switch, so it and any value outside the enum get the 24 h label.
QString chartRangeLabel(ChartRange range) {
    switch (range) {
    case ChartRange::m5:
        return QStringLiteral("5m");
    case ChartRange::m15:
        return QStringLiteral("15m");
    case ChartRange::m30:
        return QStringLiteral("30m");
    case ChartRange::h1:
        return QStringLiteral("1h");
    case ChartRange::d1:
        break;
    }
    return QStringLiteral("24 h");
}

qint64 chartRangeSeconds(ChartRange range) {
    switch (range) {
    case ChartRange::m5:
        return 300;
    case ChartRange::m15:
        return 900;
    case ChartRange::m30:
        return 1800;
    case ChartRange::h1:
        return 3600;
    case ChartRange::d1:
        break;
    }
    return 86400;
}

// Reverse of chartRangeLabel by exact match over kChartRanges; unknown text such as "2h" gives
// nullopt.
std::optional<ChartRange> chartRangeFromLabel(const QString& label) {
    for (const ChartRange range : kChartRanges)
        if (chartRangeLabel(range) == label)
            return range;
    return std::nullopt;
}

std::vector<VektamorMonitorSample> samplesInRange(const std::vector<VektamorMonitorSample>& samples,
                                                  ChartRange range, const QDateTime& now) {
    // The boundary is inclusive: m15 at 12:00:00 keeps samples stamped 11:45:00 or later.
    const QDateTime from = now.addSecs(-chartRangeSeconds(range));
    std::vector<VektamorMonitorSample> kept;
    for (const VektamorMonitorSample& sample : samples)
        if (sample.at >= from)
            kept.push_back(sample);
    return kept;
}

// Unanswered samples (no latency) are skipped, so a list of only timeouts reads the same as an
// empty one.
QString pingSpanText(const std::vector<VektamorMonitorSample>& samples) {
    std::optional<double> lowest;
    std::optional<double> highest;
    for (const VektamorMonitorSample& sample : samples) {
        if (!sample.latencyMs)
            continue;
        // Latencies 30, 45 and 20 end as low 20 and high 45, shown as "20 to 45 ms".
        lowest = lowest ? std::min(*lowest, *sample.latencyMs) : *sample.latencyMs;
        highest = highest ? std::max(*highest, *sample.latencyMs) : *sample.latencyMs;
    }
    if (!lowest)
        return translate(QStringLiteral("No checks yet"));
    return platform::formatLocalized(translate(QStringLiteral("%d to %d ms")),
                                     {wholeNumberText(*lowest), wholeNumberText(*highest)});
}

QString lastSampleAge(const std::vector<VektamorMonitorSample>& samples, const QDateTime& now) {
    if (samples.empty())
        return QStringLiteral("0 s");
    // The first sample in stored order sets the age; a time after now clamps to 0. Minutes use
    // integer division, so 125 s shows "2 min".
    const qint64 seconds = std::max<qint64>(0, samples.front().at.msecsTo(now) / 1000);
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" s");
    return QString::number(seconds / 60) + QStringLiteral(" min");
}

std::vector<SummaryCell> summaryCells(std::optional<double> lowest, std::optional<double> average,
                                      std::optional<double> highest, std::optional<double> jitter) {
    // Highest turns amber at 120 ms or more, the same threshold as the Ping tile.
    std::vector<SummaryCell> cells{
        {translate(QStringLiteral("Lowest")), roundedText(lowest), Palette::green()},
        {translate(QStringLiteral("Average")), roundedText(average), Theme::text()},
        {translate(QStringLiteral("Highest")), roundedText(highest),
         highest && *highest >= 120 ? Palette::amber() : Theme::text()},
    };
    // The Jitter cell is added only for a present value; the 24 h branch passes none, so it shows
    // three cells.
    if (jitter)
        cells.push_back({translate(QStringLiteral("Jitter")), roundedText(jitter), Theme::text()});
    return cells;
}

MonitorCaptions monitorCaptions() {
    return {translate(QStringLiteral("Session monitor")),
            translate(QStringLiteral("now")),
            translate(QStringLiteral("24 h ago")),
            translate(QStringLiteral("Green line · ping")),
            translate(QStringLiteral("Red mark · timeout")),
            translate(QStringLiteral("24 h shows one point per 15 minutes, kept on this device. "
                                     "Times when the VPN was off are left empty.")),
            translate(QStringLiteral("No 24 h history yet. It fills in while the VPN is on."))};
}

MonitorModel monitorModel(const StoreSnapshot& state, ChartRange range, const QDateTime& now) {
    MonitorModel model;
    model.captions = monitorCaptions();
    model.range = range;
    // The dot follows linkSilent alone, not the connected flag.
    model.statusDot = state.connection.linkSilent ? Theme::amber() : Palette::green();
    model.quality = translate(linkQualityWord(state.monitor.samples));
    // Only the newest stored sample decides the timeout note.
    if (!state.monitor.samples.empty() && !state.monitor.samples.back().latencyMs)
        model.timeoutNote =
            translate(QStringLiteral("Last check timed out. The red mark on the chart is that gap."));

    const std::vector<VektamorMonitorSample> inRange = samplesInRange(state.monitor.samples, range, now);
    // Timeouts count the last 60 stored samples whatever the range: 150 samples give from = 90 and
    // a window of 60, while 20 samples give a window of 20.
    const std::size_t from = state.monitor.samples.size() > 60 ? state.monitor.samples.size() - 60 : 0;
    const std::size_t windowLength = state.monitor.samples.size() - from;
    std::size_t timeouts = 0;
    for (std::size_t i = from; i < state.monitor.samples.size(); ++i)
        timeouts += state.monitor.samples[i].latencyMs ? 0 : 1;
    std::optional<qint64> reliability;
    // Reliability covers the session: 97 answered of 100 total gives 97. With no checks it stays
    // empty and the tile shows a dash.
    if (state.monitor.checksTotal >= 1)
        reliability = state.monitor.checksAnswered * 100 / state.monitor.checksTotal;
    const int loss = recentLossPercent(state.monitor.samples);
    const std::optional<double> ping = lastLatencyMs(state.monitor.samples);
    const QString thisSession = translate(QStringLiteral("this session"));

    // The fraction is 1 − ping/300, so 60 ms gives 0.8 and anything above 300 ms goes below zero,
    // left unclamped for the view.
    model.tiles[0] = {translate(QStringLiteral("Ping")),
                      Symbol::speedometer,
                      ping ? wholeNumberText(*ping) + QStringLiteral(" ms") : QStringLiteral("—"),
                      ping && *ping >= 120 ? Palette::amber() : Palette::green(),
                      ping ? 1 - *ping / 300 : 0.0,
                      pingSpanText(inRange)};
    // A loss of 2% gives a fraction of 0.8, and 10% gives 0.
    model.tiles[1] = {translate(QStringLiteral("Loss")),
                      Symbol::network,
                      QString::number(loss) + QStringLiteral("%"),
                      loss < 3 ? Palette::green() : Palette::amber(),
                      1 - loss / 10.0,
                      translate(QStringLiteral("last 10 minutes"))};
    model.tiles[2] = {translate(QStringLiteral("Reliability")),
                      Symbol::checkmarkShield,
                      reliability ? QString::number(*reliability) + QStringLiteral("%") : QStringLiteral("—"),
                      reliability && *reliability < 95 ? Palette::amber() : Palette::green(),
                      reliability ? double(*reliability) / 100 : 0.0,
                      thisSession};
    // The fraction is timeouts over the window length, so 3 of 60 gives 0.05. An empty list gives
    // 0 rather than dividing by zero.
    model.tiles[3] = {translate(QStringLiteral("Timeouts")),
                      Symbol::clock,
                      QString::number(timeouts),
                      timeouts == 0 ? Palette::green() : Palette::amber(),
                      windowLength ? double(timeouts) / double(windowLength) : 0.0,
                      platform::formatLocalized(translate(QStringLiteral("of the last %d checks")),
                                                {QString::number(windowLength)})};
    // Reconnects clamp to 0–5 before scaling, so 3 gives 0.6 and 8 gives 1.
    model.tiles[4] = {translate(QStringLiteral("Reconnects")),
                      Symbol::arrowClockwise,
                      QString::number(state.monitor.reconnects),
                      state.monitor.reconnects == 0 ? Palette::green() : Palette::amber(),
                      double(std::clamp<qint64>(state.monitor.reconnects, 0, 5)) / 5,
                      thisSession};
    model.tiles[5] = {
        translate(QStringLiteral("Status")),
        Symbol::checkmarkCircle,
        translate(state.connection.connected ? QStringLiteral("Connected") : QStringLiteral("Reconnecting")),
        state.connection.connected ? Palette::green() : Palette::amber(),
        state.connection.connected ? 1.0 : 0.3,
        QString()};
    // Rate tiles carry no bar (nullopt fraction); their sub line shows the session total through
    // filled.
    model.tiles[6] = {translate(QStringLiteral("Download")),
                      Symbol::arrowDown,
                      byteCountText(state.monitor.rxRate) + QStringLiteral("/s"),
                      Palette::green(),
                      std::nullopt,
                      filled("Total %@", byteCountText(double(state.monitor.rxBytes)))};
    model.tiles[7] = {translate(QStringLiteral("Upload")),
                      Symbol::arrowUp,
                      byteCountText(state.monitor.txRate) + QStringLiteral("/s"),
                      Palette::lavender(),
                      std::nullopt,
                      filled("Total %@", byteCountText(double(state.monitor.txBytes)))};

    if (range == ChartRange::d1) {
        // Seconds since the epoch as a double, passed to dayHistory.recent and kept for the view.
        model.now = double(now.toMSecsSinceEpoch()) / 1000;
        model.dayBuckets = state.monitor.dayHistory.recent(model.now);
        if (!model.dayBuckets.empty()) {
            std::optional<double> lowest, highest;
            double sum = 0;
            qint64 answered = 0;
            for (const VektamorDayBucket& bucket : model.dayBuckets) {
                // Buckets with no answered checks are left out of min, max and average but stay in
                // dayBuckets.
                if (bucket.answered <= 0)
                    continue;
                lowest = lowest ? std::min(*lowest, bucket.min) : bucket.min;
                highest = highest ? std::max(*highest, bucket.max) : bucket.max;
                sum += bucket.sum;
                answered += bucket.answered;
            }
            std::optional<double> average;
            // The average is weighted by answered checks: buckets with sum 600 over 20 and 90 over
            // 3 average 690 / 23 = 30.
            if (answered > 0)
                average = sum / double(answered);
            // With no buckets the summary stays empty, which the header describes as the 24 h
            // range without history.
            model.summary = summaryCells(lowest, average, highest, std::nullopt);
        }
    } else {
        std::optional<double> lowest, highest;
        double sum = 0;
        int answered = 0;
        // The chart keeps every in-range sample, with timeouts as nullopt entries, while min, max
        // and average use only answered ones.
        model.chartLatencies.reserve(inRange.size());
        for (const VektamorMonitorSample& sample : inRange) {
            model.chartLatencies.push_back(sample.latencyMs);
            if (!sample.latencyMs)
                continue;
            lowest = lowest ? std::min(*lowest, *sample.latencyMs) : *sample.latencyMs;
            highest = highest ? std::max(*highest, *sample.latencyMs) : *sample.latencyMs;
            sum += *sample.latencyMs;
            ++answered;
        }
        std::optional<double> average;
        if (answered > 0)
            average = sum / answered;
        // The axis start is the age of the first in-range sample, such as "3 min ago".
        model.axisStart = filled("%@ ago", lastSampleAge(inRange, now));
        // jitterMs receives the same list as the chart, gaps included.
        model.summary = summaryCells(lowest, average, highest, jitterMs(model.chartLatencies));
    }

    model.details = {
        {translate(QStringLiteral("Server")),
         state.connection.currentNode ? state.connection.currentNode->name : QStringLiteral("—")},
        {translate(QStringLiteral("Mode")), translate(modeLabel(state.connection.connectionMode))},
        {translate(QStringLiteral("Pelorin")),
         translate(state.connection.pelorin ? QStringLiteral("ON") : QStringLiteral("Off"))},
        {translate(QStringLiteral("Kill switch")),
         translate(state.connection.killSwitch ? QStringLiteral("ON") : QStringLiteral("Off"))},
    };
    if (const auto& account = state.session.account) {
        // The Plan row prefers planSummary and falls back to accountTypeLabel. With neither, or
        // with no account, the row is left out.
        if (const auto& plan = account->planSummary ? account->planSummary : account->accountTypeLabel)
            model.details.push_back({translate(QStringLiteral("Plan")), *plan});
    }
    return model;
}
