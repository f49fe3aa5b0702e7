/*
 * Tests the severe-loss watch: its ring of per-burst probe tallies, the 45 s and 90 s loss
 * windows, the Wilson lower bound that damps raw loss, and the ordered gates in decide. It also
 * covers silence-based route recovery and checkSevereLoss, which runs one cycle per call. Watch
 * times are milliseconds, while the recovery state counts seconds. A cycle records the burst,
 * tracks the current route and when it began, and asks decide; on a switch it counts the switch
 * and clears the ring. An inactive tunnel clears both the ring and the route.
 */
#include "app/SevereLossWatch.h"

#include <gtest/gtest.h>

using Watch = VektamorSevereLossWatch;

namespace {

// A fixed current time in milliseconds, large enough that offsets such as now - 120'000 stay
// positive.
constexpr double kWatchNow = 1'800'000'000'000.0;

// An input that passes every gate before the loss figures.
Watch::Input passing() {
    // Connected 120 s ago, past the 30 s settling gate; every other field keeps its default, and
    // GatesInOrder shows those defaults pass the remaining gates.
    Watch::Input input;
    input.now = kWatchNow;
    input.routeConnectedAt = kWatchNow - 120'000;
    input.pelorinOn = true;
    input.mode = QStringLiteral("normal");
    input.routeKey = QStringLiteral("n1:443");
    return input;
}

// `bursts` tallies of (sent, lost) spread over the last `spanMs`.
void fill(Watch& watch, int bursts, int sent, int lost, double spanMs) {
    // Spaces bursts evenly from now - spanMs to now inclusive, so 10 bursts over 40'000 ms fall
    // about 4444 ms apart. max(1, ...) keeps a single burst from dividing by zero; that burst
    // lands at now - spanMs.
    for (int i = 0; i < bursts; ++i)
        watch.record(sent, lost, kWatchNow - spanMs + spanMs * i / std::max(1, bursts - 1));
}

} // namespace

TEST(SevereLossWatch, RecordsOnlyBurstsWithAnAnswer) {
    Watch watch;
    // A burst with everything lost, an empty burst and negative counts are all dropped; only a
    // burst with at least one answer is kept.
    watch.record(3, 3, kWatchNow);
    watch.record(0, 0, kWatchNow);
    watch.record(-1, -2, kWatchNow);
    EXPECT_TRUE(watch.snapshot().empty());
    watch.record(3, 2, kWatchNow);
    EXPECT_EQ(watch.snapshot(), (std::vector<Watch::Tally>{{kWatchNow, 3, 2}}));
    // 601 kept bursts overflow the 600-entry ring, so the oldest, at kWatchNow, is dropped and the
    // front becomes kWatchNow + 1.
    for (int i = 0; i < 600; ++i)
        watch.record(3, 0, kWatchNow + 1 + i);
    const auto ring = watch.snapshot();
    EXPECT_EQ(ring.size(), 600u);
    EXPECT_EQ(ring.front().t, kWatchNow + 1);
    watch.clear();
    EXPECT_TRUE(watch.snapshot().empty());
}

TEST(SevereLossWatch, WindowBoundsAndRounding) {
    const std::vector<Watch::Tally> tallies = {
        {kWatchNow - 45'000, 3, 1}, {kWatchNow - 45'001, 3, 1}, {kWatchNow + 1, 3, 1}};
    // The window starts inclusive at now - 45'000 and ends at now. The tally 1 ms older and the
    // one 1 ms in the future are left out, giving 1 of 3 lost, or 33.3%. 7/30 = 23.33 and 8/30 =
    // 26.67 round to one decimal, and an empty window has no percentage.
    EXPECT_EQ(lossWindow(tallies, kWatchNow, 45'000), (Watch::Window{3, 1, 33.3}));
    EXPECT_EQ(lossWindow({{kWatchNow, 30, 7}}, kWatchNow, 45'000).lossPct, 23.3);
    EXPECT_EQ(lossWindow({{kWatchNow, 30, 8}}, kWatchNow, 45'000).lossPct, 26.7);
    EXPECT_EQ(lossWindow({}, kWatchNow, 45'000), (Watch::Window{0, 0, std::nullopt}));
}

TEST(SevereLossWatch, WilsonLowerBound) {
    // The bound sits well below the raw rate: 23.3% observed gives about 11.79 and 26.7% about
    // 14.18. No sends or no losses give 0, and total loss stays within 100.
    EXPECT_NEAR(wilsonLowerBound(7, 30), 11.79, 0.01);
    EXPECT_NEAR(wilsonLowerBound(8, 30), 14.18, 0.01);
    EXPECT_EQ(wilsonLowerBound(0, 0), 0);
    EXPECT_EQ(wilsonLowerBound(0, 30), 0);
    EXPECT_LE(wilsonLowerBound(30, 30), 100);
}

TEST(SevereLossWatch, SevereLossText) {
    // The percentage always shows one decimal, followed by the window in seconds.
    EXPECT_EQ(severeLossText(26.7, 90), QStringLiteral("severe loss 26.7% in 90s"));
    EXPECT_EQ(severeLossText(20.0, 45), QStringLiteral("severe loss 20.0% in 45s"));
    EXPECT_EQ(severeLossText(100.0, 45), QStringLiteral("severe loss 100.0% in 45s"));
}

TEST(SevereLossWatch, GatesInOrder) {
    struct Row {
        const char* name;
        std::function<void(Watch::Input&)> change;
        const char* reason;
    };
    // Each row changes one field of a passing input, and the combined row shows pelorin-off is
    // checked before the dns mode and busy gates. 29'900 ms after connecting is still settling,
    // while 30'000 is not. A switch 599'999 ms ago is in cooldown, while 600'000 is not. 375'000 *
    // 8 / 1'000'000 is 3 Mbps, and one switch already made this session hits the limit.
    const std::vector<Row> rows = {
        {"learning off", [](Watch::Input& in) { in.pelorinOn = false; }, "pelorin-off"},
        {"learning off wins over everything",
         [](Watch::Input& in) {
             in.pelorinOn = false;
             in.mode = QStringLiteral("dns");
             in.busy = true;
         },
         "pelorin-off"},
        {"dns mode", [](Watch::Input& in) { in.mode = QStringLiteral("dns"); }, "mode"},
        {"no route", [](Watch::Input& in) { in.routeKey.reset(); }, "no-route"},
        {"blank route", [](Watch::Input& in) { in.routeKey = QStringLiteral(" \t "); }, "no-route"},
        {"busy", [](Watch::Input& in) { in.busy = true; }, "busy"},
        {"icmp blocked", [](Watch::Input& in) { in.icmpBlocked = true; }, "icmp-blocked"},
        {"no route time", [](Watch::Input& in) { in.routeConnectedAt.reset(); }, "settling"},
        {"29.9 s settling", [](Watch::Input& in) { in.routeConnectedAt = in.now - 29'900; }, "settling"},
        {"30 s settled", [](Watch::Input& in) { in.routeConnectedAt = in.now - 30'000; }, "severe"},
        {"cooldown", [](Watch::Input& in) { in.lastSwitchAt = in.now - 599'999; }, "cooldown"},
        {"cooldown over", [](Watch::Input& in) { in.lastSwitchAt = in.now - 600'000; }, "severe"},
        {"3 Mbps", [](Watch::Input& in) { in.throughputMbps = 375'000.0 * 8 / 1'000'000; }, "heavy-traffic"},
        {"session limit", [](Watch::Input& in) { in.switchesThisSession = 1; }, "session-limit"},
    };
    for (const auto& row : rows) {
        Watch watch;
        // A fresh watch per row keeps one row's tallies from leaking into the next.
        fill(watch, 10, 3, 1, 40'000); // 30 sent, 10 lost in 45 s
        auto input = passing();
        row.change(input);
        const auto decision = watch.decide(input);
        // Rows expecting a switch check the full reason text instead of a gate name.
        if (QLatin1String(row.reason) == QLatin1String("severe")) {
            EXPECT_TRUE(decision.shouldSwitch) << row.name;
            EXPECT_EQ(decision.reason, QStringLiteral("severe loss 33.3% in 45s")) << row.name;
        } else {
            EXPECT_FALSE(decision.shouldSwitch) << row.name;
            EXPECT_EQ(decision.reason, QString::fromLatin1(row.reason)) << row.name;
        }
    }
}

TEST(SevereLossWatch, WindowChoiceAndHealth) {
    {
        // 7 of 30 in 45 s: 23.3 % but the Wilson bound is under 12.
        Watch watch;
        watch.record(30, 7, kWatchNow - 1000);
        // The raw 23.3% is high but its bound is not, so the watch reports healthy and still
        // returns the window it used.
        const auto d = watch.decide(passing());
        EXPECT_EQ(d.reason, QStringLiteral("healthy"));
        EXPECT_EQ(d.window, (Watch::Window{30, 7, 23.3}));
    }
    {
        // 29 sent in 45 s falls back to 90 s, which holds 30 with 8 lost.
        Watch watch;
        watch.record(29, 7, kWatchNow - 1000);
        watch.record(1, 0, kWatchNow - 80'000);
        watch.record(2, 1, kWatchNow - 85'000);
        // The 45 s window holds only 29 sent, so decide widens to 90 s, which adds the bursts at
        // 80 s and 85 s: 32 sent, 8 lost.
        const auto d = watch.decide(passing());
        EXPECT_EQ(d.window.sent, 32);
        EXPECT_TRUE(d.shouldSwitch);
        EXPECT_TRUE(d.reason.endsWith(QStringLiteral("in 90s")));
    }
    {
        Watch watch;
        watch.record(29, 10, kWatchNow - 1000);
        // With no older tallies the 90 s window also holds only 29 sent, below the 30 needed, so
        // decide declines despite 10 lost.
        const auto d = watch.decide(passing());
        EXPECT_EQ(d.reason, QStringLiteral("not-enough-data"));
        EXPECT_EQ(d.window.sent, 29);
    }
    {
        Watch watch;
        // Twenty loss-free bursts give enough data and no loss.
        fill(watch, 20, 3, 0, 40'000);
        EXPECT_EQ(watch.decide(passing()).reason, QStringLiteral("healthy"));
    }
    {
        // 8 of 30 in 90 s with fewer than 30 in the last 45 s.
        Watch watch;
        watch.record(15, 4, kWatchNow - 10'000);
        watch.record(15, 4, kWatchNow - 60'000);
        // Only 15 sent fall in the last 45 s, so the 90 s window is used: 30 sent and 8 lost, 8/30
        // = 26.7%.
        const auto d = watch.decide(passing());
        EXPECT_TRUE(d.shouldSwitch);
        EXPECT_EQ(d.reason, QStringLiteral("severe loss 26.7% in 90s"));
    }
}

TEST(SevereLossWatch, SilenceRecovery) {
    RouteRecoveryState state;
    RouteRecoveryInput silent;
    silent.tunnelActive = true;
    silent.now = 1'800'000'000;
    // Each silent step while the tunnel is up adds a miss; the third returns true, resets misses
    // to 0 and stamps lastRecoveryAt.
    EXPECT_FALSE(recoverRouteStep(state, silent));
    EXPECT_FALSE(recoverRouteStep(state, silent));
    EXPECT_EQ(state.misses, 2);
    EXPECT_TRUE(recoverRouteStep(state, silent));
    EXPECT_EQ(state.misses, 0);
    EXPECT_EQ(state.lastRecoveryAt, silent.now);

    // 31 bytes are still silence, 32 reset the count.
    auto trickle = silent;
    // 31 received bytes still count as a miss; 32 or more reset misses to 0.
    trickle.received = 31;
    recoverRouteStep(state, trickle);
    EXPECT_EQ(state.misses, 1);
    trickle.received = 32;
    recoverRouteStep(state, trickle);
    EXPECT_EQ(state.misses, 0);

    // Within 60 s of the last recovery, and while blocked, the count keeps growing.
    auto soon = silent;
    soon.now = silent.now + 60;
    // At 60 s after the last recovery no recovery fires, though misses reach 4. At 61 s an offline
    // or walking step still refuses, and the next online, non-walking step recovers.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(recoverRouteStep(state, soon));
    EXPECT_EQ(state.misses, 4);
    auto offline = silent;
    offline.now = silent.now + 61;
    offline.online = false;
    EXPECT_FALSE(recoverRouteStep(state, offline));
    offline.online = true;
    offline.walking = true;
    EXPECT_FALSE(recoverRouteStep(state, offline));
    offline.walking = false;
    EXPECT_TRUE(recoverRouteStep(state, offline));
}

TEST(SevereLossWatch, CycleFollowsTheRouteAndCountsSwitches) {
    Watch watch;
    LossWatchSession session;
    LossCheckInput input;
    input.tunnelActive = true;
    input.routeKey = QStringLiteral("n1:443");
    input.pelorinRouting = true;
    input.mode = QStringLiteral("normal");
    // Every cycle brings a burst of 3 sent and 1 lost, not blocked.
    input.burst = platform::BurstResult{3, 1, false};

    // First active cycle of the route: it starts settling and the burst is recorded.
    input.nowMs = kWatchNow;
    // The first cycle on a route stores the route and its start time and records the burst, so the
    // reason is settling.
    auto first = checkSevereLoss(watch, session, input);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->reason, QStringLiteral("settling"));
    EXPECT_EQ(session.route, input.routeKey);
    EXPECT_EQ(session.routeSince, kWatchNow);
    EXPECT_EQ(watch.snapshot().size(), 1u);

    // A lossy minute later the watch asks for a switch once.
    bool switched = false;
    // Cycles run 5 s apart and settling ends at 30 s. The tenth burst, at 45 s, is the first that
    // brings 30 sent, all inside the 45 s window at 33.3% loss. The loop stops at the first
    // switch.
    for (int i = 1; i <= 12 && !switched; ++i) {
        input.nowMs = kWatchNow + i * 5000;
        switched = checkSevereLoss(watch, session, input)->shouldSwitch;
    }
    EXPECT_TRUE(switched);
    EXPECT_EQ(session.switchesThisSession, 1);
    // A switch stamps lastSwitchAt with this cycle's time and empties the ring, so the next route
    // starts with no history.
    EXPECT_EQ(session.lastSwitchAt, input.nowMs);
    EXPECT_TRUE(watch.snapshot().empty());

    // A new route resets the ring and starts settling again.
    input.routeKey = QStringLiteral("n2:443");
    input.nowMs += 5000;
    // A new route key restarts settling from this cycle, and afterwards the ring holds only this
    // cycle's burst.
    EXPECT_EQ(checkSevereLoss(watch, session, input)->reason, QStringLiteral("settling"));
    EXPECT_EQ(session.routeSince, input.nowMs);

    // A blocked burst is not recorded and reads as icmp-blocked once past the earlier gates.
    input.burst = platform::BurstResult{0, 0, true};
    input.nowMs += 1000;
    EXPECT_EQ(watch.snapshot().size(), 1u);
    // A blocked burst leaves the ring unchanged.
    checkSevereLoss(watch, session, input);
    EXPECT_EQ(watch.snapshot().size(), 1u);

    // A server the user chose switches the watch off.
    input.serverChosen = true;
    input.burst = platform::BurstResult{3, 0, false};
    // serverChosen turns the watch off even with pelorinRouting set, giving pelorin-off.
    EXPECT_EQ(checkSevereLoss(watch, session, input)->reason, QStringLiteral("pelorin-off"));

    // A cycle while the tunnel is not active empties everything and decides nothing.
    input.tunnelActive = false;
    // No decision while the tunnel is inactive, and both the ring and the route are cleared.
    EXPECT_FALSE(checkSevereLoss(watch, session, input).has_value());
    EXPECT_TRUE(watch.snapshot().empty());
    EXPECT_EQ(session.route, std::nullopt);
    EXPECT_EQ(session.routeSince, std::nullopt);
}
