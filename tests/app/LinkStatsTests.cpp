/*
 * Tests the helpers that turn monitor samples into loss, jitter, a quality word and traffic rates,
 * plus the disconnect alert setting and notice read from user defaults. A sample is a time and an
 * optional latency, and nullopt means the probe got no answer. Loss and jitter work on bare
 * latency lists, while the other helpers take sample lists. The local samples helper builds those
 * lists five seconds apart from a fixed time, so only the latencies vary between cases.
 */
#include "app/LinkStats.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>

namespace {

using Latencies = std::vector<std::optional<double>>;

std::vector<VektamorMonitorSample> samples(const Latencies& latencies) {
    std::vector<VektamorMonitorSample> result;
    // A fixed start keeps every time stamp the same from run to run.
    QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    for (const auto& latency : latencies) {
        result.push_back({at, latency});
        at = at.addSecs(5);
    }
    return result;
}

} // namespace

TEST(LinkStats, LossPercent) {
    // One lost of three is 33.33 %, given to a tenth of a percent as 33.3. An empty list yields no
    // figure rather than 0.
    EXPECT_EQ(lossPercent({10.0, std::nullopt, 30.0}), 33.3);
    EXPECT_EQ(lossPercent({std::nullopt, std::nullopt, std::nullopt}), 100.0);
    EXPECT_EQ(lossPercent({}), std::nullopt);
    Latencies eight(8, 20.0);
    eight[3] = std::nullopt;
    EXPECT_EQ(lossPercent(eight), 12.5);
    // 2 of 3 lost: 666.67 rounds to 667.
    EXPECT_EQ(lossPercent({std::nullopt, std::nullopt, 1.0}), 66.7);
}

TEST(LinkStats, Jitter) {
    // Unanswered entries are skipped and the mean step between the remaining answers is taken:
    // |20−10| and |15−20| average to 7.5. With only two answers the second case gets no figure.
    EXPECT_EQ(jitterMs({10.0, 20.0, std::nullopt, 15.0}), 7.5);
    EXPECT_EQ(jitterMs({10.0, std::nullopt, 20.0}), std::nullopt);
    // Only the last 30 entries count: a wild first value is ignored.
    Latencies series = {1000.0};
    // The 30 alternating values give 29 steps of 2, so the jitter is 2.0. Counting the 1000 would
    // add a step of 990.
    for (int i = 0; i < 30; ++i)
        series.push_back(i % 2 == 0 ? 10.0 : 12.0);
    EXPECT_DOUBLE_EQ(*jitterMs(series), 2.0);
}

TEST(LinkStats, SampleCapAndSilence) {
    std::vector<VektamorMonitorSample> list;
    // The 721 appends carry latencies 0 to 720. The cap of 720 drops the oldest, so the front
    // holds latency 1.
    for (int i = 0; i < 721; ++i)
        appendMonitorSample(list, {QDateTime::fromSecsSinceEpoch(i), double(i)});
    EXPECT_EQ(list.size(), 720u);
    EXPECT_EQ(list.front().latencyMs, 1.0);

    // Two trailing misses are not yet silence, a third one is, and any answer afterwards ends it.
    auto s = samples({20.0, std::nullopt, std::nullopt});
    EXPECT_FALSE(isLinkSilent(s));
    // A default, invalid time still counts as a sample for silence.
    s.push_back({QDateTime(), std::nullopt});
    EXPECT_TRUE(isLinkSilent(s));
    s.push_back({QDateTime(), 30.0});
    EXPECT_FALSE(isLinkSilent(s));
}

TEST(LinkStats, RecentLossAndLastLatency) {
    Latencies eight(8, 20.0);
    eight[0] = std::nullopt;
    // One lost of eight is 12.5 %, and the integer result rounds it to 13.
    EXPECT_EQ(recentLossPercent(samples(eight)), 13);
    EXPECT_EQ(recentLossPercent({}), 0);
    // Only the newest 120 samples count.
    Latencies longRun(100, std::nullopt);
    longRun.insert(longRun.end(), 120, 20.0);
    // Of 220 samples the 100 lost ones are the oldest, so the newest 120 are all answered and the
    // loss is 0.
    EXPECT_EQ(recentLossPercent(samples(longRun)), 0);
    EXPECT_EQ(lastLatencyMs(samples({1.0, 2.0})), 2.0);
    // Only the newest sample is read: an unanswered newest gives nullopt even when an earlier one
    // answered.
    EXPECT_EQ(lastLatencyMs(samples({1.0, std::nullopt})), std::nullopt);
    EXPECT_EQ(lastLatencyMs({}), std::nullopt);
}

TEST(LinkStats, LinkQuality) {
    struct Row {
        const char* name;
        Latencies latencies;
        const char* word;
    };
    // Builds 100 samples at 50 ms, with the first lostOfHundred unanswered and the newest set to
    // `latest`.
    auto withLoss = [](double latest, int lostOfHundred) {
        Latencies list(100, 50.0);
        for (int i = 0; i < lostOfHundred; ++i)
            list[static_cast<std::size_t>(i)] = std::nullopt;
        list.back() = latest;
        return list;
    };
    // The tested points: 79.9 ms is Excellent even at 20 % loss, 149.9 is Good, 150 and 200 are
    // Fair, 300 is Poor, and 21 % loss is Poor at 50 ms. No answer among the last five samples
    // gives Measuring. The last row shows the word follows the latest answer within the last five
    // (200 ms), not an average.
    const std::vector<Row> rows = {
        {"no samples", {}, "Measuring"},
        {"no answers in the last five",
         {10.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         "Measuring"},
        {"79.9 with 20% loss", withLoss(79.9, 20), "Excellent"},
        {"149.9", {149.9}, "Good"},
        {"150", {150.0}, "Fair"},
        {"300", {300.0}, "Poor"},
        {"50 with 21% loss", withLoss(50.0, 21), "Poor"},
        {"latest answered within five",
         {50.0, 50.0, 50.0, 50.0, 50.0, 50.0, 50.0, 50.0, 40.0, 200.0, std::nullopt},
         "Fair"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(linkQualityWord(samples(row.latencies)), QString::fromLatin1(row.word)) << row.name;
}

TEST(LinkStats, CounterUpdates) {
    // First counters of a session: no rates.
    auto first = counterUpdate(0, 0, std::nullopt, 5000, 100);
    EXPECT_FALSE(first.ratesChanged);
    EXPECT_EQ(first.received, std::nullopt);

    // 1.5 MB minus 1 MB received over the default 5 s gives 100 000 per second. Sent 60 000 minus
    // 10 000 gives 10 000. The received delta is 500 000.
    auto next = counterUpdate(1'000'000, 10'000, 1'000'000, 1'500'000, 60'000);
    EXPECT_TRUE(next.ratesChanged);
    EXPECT_DOUBLE_EQ(next.rxRate, 100'000);
    EXPECT_DOUBLE_EQ(next.txRate, 10'000);
    EXPECT_EQ(next.received, 500'000u);

    // A new tunnel session's smaller counters.
    auto reset = counterUpdate(1'500'000, 60'000, 1'500'000, 300, 200);
    EXPECT_DOUBLE_EQ(reset.rxRate, 0);
    EXPECT_DOUBLE_EQ(reset.txRate, 0);
    EXPECT_EQ(reset.received, std::nullopt);
}

// A cycle takes its 5 s sleep plus the probe, the burst and the counters query.
TEST(LinkStats, RatesDivideByTheMeasuredInterval) {
    struct Case {
        const char* name;
        std::optional<double> elapsed;
        double rxRate;
    };
    // 500 000 bytes over 8 s is 62 500 per second. An unknown or zero interval falls back to 5 s,
    // so the rate is 100 000.
    const Case cases[] = {
        {"exactly 5 s", 5.0, 100'000},
        {"a slow cycle of 8 s", 8.0, 62'500},
        {"no interval known", std::nullopt, 100'000},
        {"a clock that did not move", 0.0, 100'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CounterUpdate update =
            counterUpdate(1'000'000, 10'000, 1'000'000, 1'500'000, 10'000, c.elapsed);
        EXPECT_DOUBLE_EQ(update.rxRate, c.rxRate);
        // Sent stays at 10 000 in both calls, so its rate is 0.
        EXPECT_DOUBLE_EQ(update.txRate, 0);
    }
}

TEST(LinkStats, CounterTotalsAndMisses) {
    EXPECT_EQ(sumCounters({}), std::nullopt);
    EXPECT_EQ(sumCounters({{std::nullopt, 5}}), std::nullopt);
    // A lone entry missing its first value gives no total, yet in this mix missing values are
    // skipped: 10+5 and 7+1.
    EXPECT_EQ(sumCounters({{10, std::nullopt}, {5, 7}, {std::nullopt, 1}}), (CounterTotals{15, 8}));

    EXPECT_TRUE(isMonitorMiss(false, std::nullopt));
    // With the first argument false, 31 still counts as a miss and 32 is the first value that does
    // not.
    EXPECT_TRUE(isMonitorMiss(false, 31));
    EXPECT_FALSE(isMonitorMiss(false, 32));
    EXPECT_FALSE(isMonitorMiss(true, std::nullopt));
}

TEST(LinkStats, DisconnectAlertSettingAndNotice) {
    platform::MemoryUserDefaults defaults;
    // The alert is on when the key is unset. The text "no" does not turn it off; only the boolean
    // false does.
    EXPECT_TRUE(disconnectAlertEnabled(defaults));
    defaults.setValue(QStringLiteral("VektamorDisconnectAlert"), QStringLiteral("no"));
    EXPECT_TRUE(disconnectAlertEnabled(defaults));
    defaults.setValue(QStringLiteral("VektamorDisconnectAlert"), false);
    EXPECT_FALSE(disconnectAlertEnabled(defaults));

    EXPECT_EQ(disconnectNotice(defaults).title, QStringLiteral("Vektamor disconnected"));
    EXPECT_FALSE(disconnectNotice(defaults).body.contains(QStringLiteral("kill switch")));
    // The body names the kill switch only while VektamorKillSwitch is true, and the mention goes
    // away when it is set back to false.
    defaults.setValue(QStringLiteral("VektamorKillSwitch"), true);
    EXPECT_TRUE(disconnectNotice(defaults).body.contains(QStringLiteral("kill switch")));
    defaults.setValue(QStringLiteral("VektamorKillSwitch"), false);
    EXPECT_FALSE(disconnectNotice(defaults).body.contains(QStringLiteral("kill switch")));
}
