/*
 * Checks the monitor card: parsing range labels, cutting samples to a time window, the span and
 * age texts, and monitorModel's tiles, latency summary, axis label, timeout note, day-history
 * section and detail rows. withSamples turns a latency list into a connected StoreSnapshot through
 * cardstest::samples. In that list, a nullopt entry is a check that got no answer, as the
 * timeout-note test shows. fixedNow pins the clock, so every age and window boundary is
 * deterministic.
 */
#include "config/Theme.h"
#include "ui/common/Palette.h"
#include "ui/home/cards/CardsTestSupport.h"
#include "ui/home/cards/MonitorViewModel.h"

#include <gtest/gtest.h>

using cardstest::fixedNow;
using cardstest::rgb;
using cardstest::samples;

namespace {

// connected is set because the status tile reads "Connected" only while it is true. The
// "reconnecting" case clears it to get "Reconnecting".
StoreSnapshot withSamples(const std::vector<std::optional<double>>& latencies) {
    StoreSnapshot state;
    state.monitor.samples = samples(latencies);
    state.connection.connected = true;
    return state;
}

// Labels must match exactly: "24 h" with a space maps to d1, while "24h" yields nullopt.
TEST(MonitorViewModel, RangesByLabel) {
    EXPECT_EQ(chartRangeFromLabel("24 h"), ChartRange::d1);
    EXPECT_EQ(chartRangeFromLabel("5m"), ChartRange::m5);
    EXPECT_EQ(chartRangeFromLabel("24h"), std::nullopt);
    EXPECT_EQ(chartRangeSeconds(ChartRange::h1), 3600);
}

// The m5 window reaches back 300 s from now. The sample 301 s old is dropped and the one exactly
// 300 s old is kept. The unanswered sample is also kept, which leaves three.
TEST(MonitorViewModel, SamplesInRangeStartAtTheWindow) {
    const QDateTime now = fixedNow();
    const std::vector<VektamorMonitorSample> all = {
        {now.addSecs(-301), 1.0}, {now.addSecs(-300), 2.0}, {now.addSecs(-10), std::nullopt}, {now, 4.0}};
    const auto kept = samplesInRange(all, ChartRange::m5, now);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().latencyMs, 2.0); // at the window's start is inside
}

// The span ignores unanswered checks and cuts decimals, so 45.9 and 20.2 give "20 to 45 ms". A
// list with no answered check reads "No checks yet".
TEST(MonitorViewModel, SpanAndAgeTexts) {
    const QDateTime now = fixedNow();
    EXPECT_EQ(pingSpanText({}), "No checks yet");
    EXPECT_EQ(pingSpanText({{now, std::nullopt}}), "No checks yet");
    EXPECT_EQ(pingSpanText({{now, 45.9}, {now, std::nullopt}, {now, 20.2}}), "20 to 45 ms");

    struct Case {
        qint64 age;
        const char* text;
    };
    const std::vector<Case> cases = {
        {59, "59 s"}, {60, "1 min"}, {61, "1 min"}, {3599, "59 min"}, {-30, "0 s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        // The age reported is that of the first, older sample. From 60 s it is shown in whole
        // minutes rounded down (61 s is "1 min", 3599 s is "59 min"). A negative age, meaning a
        // sample stamped after now, shows "0 s", as does an empty list.
        EXPECT_EQ(lastSampleAge({{now.addSecs(-c.age), 20.0}, {now, 20.0}}, now), c.text);
    }
    EXPECT_EQ(lastSampleAge({}, now), "0 s");
}

// tile indexes monitorModel's tiles; by the case names, 0 is ping, 1 loss, 2 reliability, 3
// timeouts, 4 reconnects, 5 status and 6 download. A nullopt fraction means the tile is expected
// to carry no fraction at all.
struct TileCase {
    const char* name;
    StoreSnapshot state;
    int tile;
    QString value;
    QColor colour;
    std::optional<double> fraction;
    QString sub;
};

TEST(MonitorViewModel, Tiles) {
    StoreSnapshot none;
    StoreSnapshot checks199 = withSamples({30.0});
    // Reliability is checksAnswered over checksTotal. 199 of 200 is 99.5 %, which shows as "99%"
    // with fraction 0.99. 190 gives 95 % and stays green, while 188 gives 94 % and turns amber.
    checks199.monitor.checksTotal = 200;
    checks199.monitor.checksAnswered = 199;
    StoreSnapshot checks95 = checks199;
    checks95.monitor.checksAnswered = 190;
    StoreSnapshot checks94 = checks199;
    checks94.monitor.checksAnswered = 188;
    // 100 samples whose oldest 45 timed out. The timeouts tile looks only at the newest 60, which
    // are indices 40 to 99. Only indices 40 to 44 of those are timeouts, giving "5" and fraction
    // 5/60.
    std::vector<std::optional<double>> oldTimeouts(100, 30.0);
    for (int i = 0; i < 45; ++i)
        oldTimeouts[std::size_t(i)] = std::nullopt;
    StoreSnapshot reconnect1 = withSamples({30.0});
    reconnect1.monitor.reconnects = 1;
    StoreSnapshot reconnect7 = withSamples({30.0});
    reconnect7.monitor.reconnects = 7;
    StoreSnapshot rates = withSamples({30.0});
    rates.monitor.rxRate = 2048;
    rates.monitor.rxBytes = 3 * 1024 * 1024;
    StoreSnapshot reconnecting = withSamples({30.0});
    reconnecting.connection.connected = false;

    // Ping is green below 120 ms and amber from 120. Its fraction is 1 - ms/300 with no clamp, so
    // 450 ms gives -0.5. When the newest check timed out, the value is a dash with fraction 0, but
    // the sub text still spans the answered samples. One reconnect gives fraction 0.2 and seven
    // give 1.0. Download shows rxRate 2048 as "2 KB/s" and 3 MiB of rxBytes as "Total 3 MB", with
    // no fraction.
    const std::vector<TileCase> cases = {
        {"no samples: ping", none, 0, "—", Palette::green(), 0.0, "No checks yet"},
        {"no samples: loss", none, 1, "0%", Palette::green(), 1.0, "last 10 minutes"},
        {"no checks: reliability", none, 2, "—", Palette::green(), 0.0, "this session"},
        {"no samples: timeouts", none, 3, "0", Palette::green(), 0.0, "of the last 0 checks"},
        {"ping 119", withSamples({119.0}), 0, "119 ms", Palette::green(), 1 - 119.0 / 300, "119 to 119 ms"},
        {"ping 120", withSamples({120.0}), 0, "120 ms", Palette::amber(), 1 - 120.0 / 300, "120 to 120 ms"},
        {"ping 450: negative fraction", withSamples({450.0}), 0, "450 ms", Palette::amber(), 1 - 450.0 / 300,
         "450 to 450 ms"},
        {"newest timed out", withSamples({30.0, std::nullopt}), 0, "—", Palette::green(), 0.0, "30 to 30 ms"},
        {"199 of 200", checks199, 2, "99%", Palette::green(), 0.99, "this session"},
        {"95 %", checks95, 2, "95%", Palette::green(), 0.95, "this session"},
        {"94 %", checks94, 2, "94%", Palette::amber(), 0.94, "this session"},
        {"45 old timeouts of 100", withSamples(oldTimeouts), 3, "5", Palette::amber(), 5.0 / 60,
         "of the last 60 checks"},
        {"one reconnect", reconnect1, 4, "1", Palette::amber(), 0.2, "this session"},
        {"seven reconnects", reconnect7, 4, "7", Palette::amber(), 1.0, "this session"},
        {"connected", withSamples({30.0}), 5, "Connected", Palette::green(), 1.0, ""},
        {"reconnecting", reconnecting, 5, "Reconnecting", Palette::amber(), 0.3, ""},
        {"download", rates, 6, "2 KB/s", Palette::green(), std::nullopt, "Total 3 MB"},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MonitorTile tile =
            monitorModel(c.state, ChartRange::m15, fixedNow()).tiles[std::size_t(c.tile)];
        EXPECT_EQ(tile.value, c.value);
        EXPECT_EQ(rgb(tile.color), rgb(c.colour));
        // ASSERT rather than EXPECT, so the fraction is only dereferenced when both sides hold a
        // value.
        ASSERT_EQ(tile.fraction.has_value(), c.fraction.has_value());
        if (c.fraction) {
            EXPECT_NEAR(*tile.fraction, *c.fraction, 1e-9);
        }
        EXPECT_EQ(tile.sub, c.sub);
    }
}

// 200 samples. The newest 120 are indices 80 to 199, and they hold only the four timeouts at 150,
// 160, 170 and 180. 4/120 is 3.33 %, shown as "3%" and already amber.
TEST(MonitorViewModel, LossTileCoversTheNewest120Samples) {
    std::vector<std::optional<double>> latencies(200, 30.0);
    for (int i = 0; i < 80; ++i) // old timeouts outside the newest 120
        latencies[std::size_t(i)] = std::nullopt;
    latencies[150] = std::nullopt;
    latencies[160] = std::nullopt;
    latencies[170] = std::nullopt;
    latencies[180] = std::nullopt;
    const MonitorTile loss = monitorModel(withSamples(latencies), ChartRange::m5, fixedNow()).tiles[1];
    EXPECT_EQ(loss.value, "3%");
    EXPECT_EQ(rgb(loss.color), rgb(Palette::amber()));
}

// The note appears only when the final sample is unanswered. An empty monitor gives none, and so
// does a timeout that was followed by an answer.
TEST(MonitorViewModel, TimeoutNoteOnlyWhenTheNewestCheckTimedOut) {
    EXPECT_FALSE(monitorModel({}, ChartRange::m15, fixedNow()).timeoutNote);
    EXPECT_FALSE(monitorModel(withSamples({std::nullopt, 20.0}), ChartRange::m15, fixedNow()).timeoutNote);
    EXPECT_EQ(monitorModel(withSamples({20.0, std::nullopt}), ChartRange::m15, fixedNow()).timeoutNote,
              "Last check timed out. The red mark on the chart is that gap.");
}

// Flattens the summary cells to "label=value" strings so a whole row compares in one assertion.
QStringList summaryTexts(const std::vector<SummaryCell>& cells) {
    QStringList texts;
    for (const SummaryCell& cell : cells)
        texts << cell.label + "=" + cell.value;
    return texts;
}

TEST(MonitorViewModel, LatencySummaryAndAxis) {
    const MonitorModel empty = monitorModel({}, ChartRange::m15, fixedNow());
    // With no samples the summary keeps its three cells showing dashes and has no Jitter cell.
    EXPECT_EQ(summaryTexts(empty.summary), QStringList({"Lowest=—", "Average=—", "Highest=—"}));
    EXPECT_EQ(empty.axisStart, "0 s ago");

    // Samples 5 s apart: the oldest of five is 20 s old.
    const MonitorModel model =
        monitorModel(withSamples({20.0, 30.0, std::nullopt, 40.5, 130.0}), ChartRange::m15, fixedNow());
    // The answered values 20, 30, 40.5 and 130 give a lowest of 20 and a highest of 130. The
    // average is 220.5 / 4 = 55.125, shown as "55". The Jitter cell now appears as a fourth cell.
    EXPECT_EQ(summaryTexts(model.summary),
              QStringList({"Lowest=20", "Average=55", "Highest=130", "Jitter=37"}));
    // A highest of 130 ms is coloured amber, matching the 120 ms ping threshold.
    EXPECT_EQ(rgb(model.summary[2].color), rgb(Palette::amber()));
    EXPECT_EQ(model.axisStart, "20 s ago");
    // The chart keeps all five points, including the unanswered one.
    EXPECT_EQ(model.chartLatencies.size(), 5u);
}

// For the d1 range the summary and buckets come from dayHistory, not from session samples. With no
// buckets, both are empty.
TEST(MonitorViewModel, DaySection) {
    const QDateTime now = fixedNow();
    const double nowSeconds = double(now.toSecsSinceEpoch());
    StoreSnapshot state = withSamples({30.0});
    MonitorModel model = monitorModel(state, ChartRange::d1, now);
    EXPECT_TRUE(model.dayBuckets.empty());
    EXPECT_TRUE(model.summary.empty());

    // A bucket whose latency fields are all zero still counts as a bucket but yields dashes in the
    // summary.
    state.monitor.dayHistory.buckets = {{nowSeconds - 1800, 0, 0, 0, 0, 4}};
    model = monitorModel(state, ChartRange::d1, now);
    EXPECT_EQ(model.dayBuckets.size(), 1u);
    EXPECT_EQ(summaryTexts(model.summary), QStringList({"Lowest=—", "Average=—", "Highest=—"}));

    state.monitor.dayHistory.buckets.push_back({nowSeconds - 900, 10, 50, 90, 3, 0});
    // 100000 s is more than a day, so this bucket's 500 and 501 values never reach the summary.
    state.monitor.dayHistory.buckets.push_back({nowSeconds - 100000, 1, 500, 501, 2, 0}); // older than a day
    model = monitorModel(state, ChartRange::d1, now);
    EXPECT_EQ(summaryTexts(model.summary), QStringList({"Lowest=10", "Average=30", "Highest=50"}));
    // The ping tile still covers the session's samples, not the history.
    EXPECT_EQ(model.tiles[0].sub, "30 to 30 ms");
}

// Without a currentNode the Server row shows a dash. The Mode row maps "dpi" to "Normal" and
// "flux" to "Resilient". The node name is passed through as received, HTML included.
TEST(MonitorViewModel, Details) {
    StoreSnapshot state;
    state.connection.connectionMode = "dpi";
    state.connection.pelorin = true;
    MonitorModel model = monitorModel(state, ChartRange::m15, fixedNow());
    QStringList rows;
    for (const DetailRow& row : model.details)
        rows << row.label + "=" + row.value;
    EXPECT_EQ(rows, QStringList({"Server=—", "Mode=Normal", "Pelorin=ON", "Kill switch=Off"}));

    VektamorNode riga;
    riga.name = "<i>Riga</i>";
    state.connection.currentNode = riga;
    state.connection.connectionMode = "flux";
    VektamorAccountPlan plan;
    plan.accountTypeLabel = "Premium";
    plan.planSummary = "Family";
    state.session.account = plan;
    model = monitorModel(state, ChartRange::m15, fixedNow());
    EXPECT_EQ(model.details[0].value, "<i>Riga</i>");
    EXPECT_EQ(model.details[1].value, "Resilient");
    EXPECT_EQ(model.details.back().value, "Family") << "the plan's summary before its type";

    // Once planSummary is cleared, the last row falls back to accountTypeLabel.
    state.session.account->planSummary.reset();
    EXPECT_EQ(monitorModel(state, ChartRange::m15, fixedNow()).details.back().value, "Premium");
}

} // namespace
