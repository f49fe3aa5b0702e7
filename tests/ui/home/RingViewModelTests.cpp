/*
 * Tests the pure functions behind the home ring's view model: which tone a store snapshot gives,
 * tone colours, whether the ring is clickable, the trace of monitor samples, tick styling, step
 * arcs, the ring clock, the heartbeat trim, timer blocks and each face's texts. Most tests build a
 * fresh snapshot from idle(), let a row's lambda change a few fields and check one function's
 * output, so rows never see each other's changes. kNow fixes the clock, so elapsed times and
 * timers come out the same on every run.
 */
#include "config/Theme.h"
#include "ui/common/Palette.h"
#include "ui/home/RingViewModel.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Fixed UTC instant; tests derive start times by subtracting seconds from it, e.g. addSecs(-3725)
// is a connection 1 h 2 min 5 s old.
const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc());

// Baseline snapshot: manager loaded and signed in, nothing else set, which the rows below expect
// to give the idle tone and a clickable ring.
StoreSnapshot idle() {
    StoreSnapshot s;
    s.connection.managerLoaded = true;
    s.session.signedIn = true;
    return s;
}

// One sample per flag, all stamped kNow; answered ones carry 42.7 ms, which the connected face
// shows as "42 ms", and unanswered ones carry no value.
std::vector<VektamorMonitorSample> samples(const std::vector<bool>& answered) {
    std::vector<VektamorMonitorSample> list;
    for (bool a : answered)
        list.push_back({kNow, a ? std::optional<double>(42.7) : std::nullopt});
    return list;
}

} // namespace

// The rows fix precedence: stopping beats both blocked and connected (connecting tone), connected
// beats blocked, linkSilent turns connected into trouble, and connecting while the dashboard still
// shows connected is trouble rather than connecting.
TEST(RingToneTest, FollowsTheConnectionInRuleOrder) {
    struct Row {
        const char* name;
        std::function<void(StoreSnapshot&)> set;
        RingTone tone;
    };
    const std::vector<Row> rows{
        {"idle", [](StoreSnapshot&) {}, RingTone::idle},
        {"blocked", [](StoreSnapshot& s) { s.session.accountBlocked = true; }, RingTone::blocked},
        {"connecting", [](StoreSnapshot& s) { s.connection.connecting = true; }, RingTone::connecting},
        {"reconnecting on the connected dashboard",
         [](StoreSnapshot& s) {
             s.connection.connecting = true;
             s.connection.dashboardConnected = true;
         },
         RingTone::trouble},
        {"connected", [](StoreSnapshot& s) { s.connection.connected = true; }, RingTone::connected},
        {"connected but silent",
         [](StoreSnapshot& s) {
             s.connection.connected = true;
             s.connection.linkSilent = true;
         },
         RingTone::trouble},
        {"stopping wins",
         [](StoreSnapshot& s) {
             s.connection.stopping = true;
             s.connection.connected = true;
             s.session.accountBlocked = true;
         },
         RingTone::connecting},
        {"blocked but connected",
         [](StoreSnapshot& s) {
             s.session.accountBlocked = true;
             s.connection.connected = true;
         },
         RingTone::connected},
    };
    // A fresh snapshot per row, so one row's fields cannot leak into the next.
    for (const Row& row : rows) {
        StoreSnapshot s = idle();
        row.set(s);
        EXPECT_EQ(ringTone(s), row.tone) << row.name;
    }
}

// Indices 0 and 1 share the idle background, and an index past the known tones (9) falls back to
// it as well.
TEST(RingToneTest, BackgroundsByToneWithTheIdleOneForAnythingElse) {
    EXPECT_EQ(ringToneBackground(0), QColor(27, 44, 82));
    EXPECT_EQ(ringToneBackground(1), QColor(27, 44, 82));
    EXPECT_EQ(ringToneBackground(2), QColor(23, 50, 42));
    EXPECT_EQ(ringToneBackground(3), QColor(42, 36, 16));
    EXPECT_EQ(ringToneBackground(4), QColor(43, 21, 24));
    EXPECT_EQ(ringToneBackground(9), QColor(27, 44, 82));
    // The blocked tone has no comet tail colour at all, rather than a transparent one.
    EXPECT_FALSE(ringToneColors(RingTone::blocked).cometTail.has_value());
    EXPECT_EQ(ringToneColors(RingTone::trouble).majorTick, QColor(254, 243, 199));
}

// Disabled when the manager is not loaded or while stopping; a blocked account disables only the
// idle ring, since an active tunnel, a running walk or a reasserting tunnel still has something to
// stop or cancel.
TEST(RingEnabledTest, ClickableWheneverThereIsSomethingToStartOrStop) {
    struct Row {
        const char* name;
        std::function<void(StoreSnapshot&)> set;
        bool enabled;
    };
    const std::vector<Row> rows{
        {"idle", [](StoreSnapshot&) {}, true},
        {"manager not loaded", [](StoreSnapshot& s) { s.connection.managerLoaded = false; }, false},
        {"stopping", [](StoreSnapshot& s) { s.connection.stopping = true; }, false},
        {"blocked and idle", [](StoreSnapshot& s) { s.session.accountBlocked = true; }, false},
        {"blocked with the tunnel active",
         [](StoreSnapshot& s) {
             s.session.accountBlocked = true;
             s.connection.status = TunnelStatus::active;
             s.connection.connected = true;
         },
         true},
        // The attempt must stay cancellable: its face says "Click to cancel".
        {"blocked while a walk runs",
         [](StoreSnapshot& s) {
             s.session.accountBlocked = true;
             s.connection.walking = true;
         },
         true},
        {"blocked while the tunnel reasserts",
         [](StoreSnapshot& s) {
             s.session.accountBlocked = true;
             s.connection.status = TunnelStatus::reasserting;
             s.connection.connecting = true;
         },
         true},
        {"blocked while stopping",
         [](StoreSnapshot& s) {
             s.session.accountBlocked = true;
             s.connection.status = TunnelStatus::deactivating;
             s.connection.stopping = true;
         },
         false},
    };
    for (const Row& row : rows) {
        StoreSnapshot s = idle();
        row.set(s);
        EXPECT_EQ(ringEnabled(s), row.enabled) << row.name;
    }
}

// 70 samples, newest 60 kept, so indices 10 to 69 survive: index 9 is dropped, index 10 becomes
// the front and 69 the back, leaving exactly two misses. Only the connected and trouble tones get
// a trace.
TEST(RingTraceTest, TheNewestSixtySamplesWhileConnected) {
    StoreSnapshot s = idle();
    std::vector<bool> answered(70, true);
    answered[9] = false;  // pushed off by 60 newer ones
    answered[10] = false; // the oldest one kept
    answered[69] = false;
    s.monitor.samples = samples(answered);
    const std::vector<bool> trace = ringTrace(s, RingTone::connected);
    ASSERT_EQ(trace.size(), 60u);
    EXPECT_FALSE(trace.front());
    EXPECT_FALSE(trace.back());
    EXPECT_EQ(std::count(trace.begin(), trace.end(), false), 2);
    EXPECT_TRUE(ringTrace(s, RingTone::idle).empty());
    EXPECT_TRUE(ringTrace(s, RingTone::connecting).empty());
    EXPECT_EQ(ringTrace(s, RingTone::trouble).size(), 60u);
}

// A trace shorter than the 60 ticks fills the last ones: with 10 samples, ticks 50 to 59 take
// trace[0] to trace[9], and ticks before 50 have no data.
TEST(RingTickTest, TenSamplesFillTheLastTenTicks) {
    std::vector<bool> trace(10, true);
    trace[9] = false;
    const RingToneColors& green = ringToneColors(RingTone::connected);
    struct Row {
        int k;
        QColor color;
        double width;
    };
    // Answered minor ticks use the tone's tick colour at 0.8 opacity, minor ticks without data the
    // same colour at 0.3.
    QColor dim = green.tick;
    dim.setAlphaF(0.3f);
    QColor bright = green.tick;
    bright.setAlphaF(0.8f);
    const std::vector<Row> rows{
        {1, dim, 1.1},              // no data
        {0, green.majorTick, 1.8},  // major without data keeps full opacity
        {50, green.majorTick, 1.8}, // major with data
        {51, bright, 1.1},          // answered
        {59, Theme::red(), 1.8},    // the newest, unanswered
    };
    // Every connected tick sits at radius 0.94 whatever its colour or width.
    for (const Row& row : rows) {
        const RingTick tick = ringTick(row.k, trace, RingTone::connected);
        EXPECT_EQ(tick.color, row.color) << row.k;
        EXPECT_DOUBLE_EQ(tick.width, row.width) << row.k;
        EXPECT_DOUBLE_EQ(tick.radius, 0.94);
    }
    // Without samples every tick is at 0.8.
    EXPECT_EQ(ringTick(1, {}, RingTone::connected).color, bright);
    // An unanswered sample on a major tick turns it red.
    std::vector<bool> majorMiss(10, true);
    // trace[0] lands on tick 50, a major tick; the miss overrides the major colour with red.
    majorMiss[0] = false;
    EXPECT_EQ(ringTick(50, majorMiss, RingTone::connected).color, Theme::red());
}

// Connecting ticks sit at 0.965 instead of 0.94 and are shorter than idle ones: 0.05 for a major
// tick against 0.085 when idle, 0.03 for a minor one.
TEST(RingTickTest, ConnectingTicksSitFurtherOutAndShorter) {
    const RingTick minor = ringTick(1, {}, RingTone::connecting);
    const RingTick major = ringTick(5, {}, RingTone::connecting);
    EXPECT_DOUBLE_EQ(minor.radius, 0.965);
    EXPECT_DOUBLE_EQ(minor.length, 0.03);
    EXPECT_DOUBLE_EQ(major.length, 0.05);
    EXPECT_DOUBLE_EQ(ringTick(5, {}, RingTone::idle).length, 0.085);
}

// Stages 0 and 1 give 0.35, 2 gives 0.62, and 3 or any later stage 0.88. The four 70-degree arcs
// start at -80, 10, 100 and 190. Progress times four counts arcs: 0.35 gives 1.4, so one green arc
// and 0.4 of 70, 28 degrees, of blue; 0.62 gives 2.48, two green and 0.48 of the third; 0.88 gives
// 3.52. Arcs after the partial one have zero span.
TEST(StepArcsTest, ProgressFillsWholeArcsInGreenAndPartOfTheNextInBlue) {
    struct Row {
        int stage;
        double progress;
        int green;
        double partSpan;
    };
    const std::vector<Row> rows{{0, 0.35, 1, 70 * 0.4},
                                {1, 0.35, 1, 70 * 0.4},
                                {2, 0.62, 2, 70 * 0.48},
                                {3, 0.88, 3, 70 * 0.52},
                                {5, 0.88, 3, 70 * 0.52}};
    for (const Row& row : rows) {
        const double progress = stepProgress(row.stage);
        EXPECT_DOUBLE_EQ(progress, row.progress) << row.stage;
        const auto arcs = stepArcFills(progress);
        for (int j = 0; j < 4; ++j) {
            const StepArcFill& arc = arcs[std::size_t(j)];
            EXPECT_DOUBLE_EQ(arc.startDegrees, 90.0 * j - 80) << row.stage;
            if (j < row.green) {
                EXPECT_EQ(arc.color, Theme::green()) << row.stage << " arc " << j;
                EXPECT_DOUBLE_EQ(arc.spanDegrees, 70);
            } else if (j == row.green) {
                EXPECT_EQ(arc.color, Palette::blue()) << row.stage << " arc " << j;
                EXPECT_NEAR(arc.spanDegrees, row.partSpan, 1e-9);
            } else {
                EXPECT_DOUBLE_EQ(arc.spanDegrees, 0) << row.stage << " arc " << j;
            }
        }
    }
}

// Seconds since 2001-01-01 UTC, wrapped at 36000 (ten hours), kept to the millisecond: 36012 s
// gives 12, 1500 ms gives 1.5.
TEST(RingTimeTest, AnglesRunFromTheYear2001EpochModuloTenHours) {
    const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_DOUBLE_EQ(ringTime(epoch), 0);
    EXPECT_DOUBLE_EQ(ringTime(epoch.addSecs(36000 + 12)), 12);
    EXPECT_DOUBLE_EQ(ringTime(epoch.addMSecs(1500)), 1.5);
}

// The rows fit a lit segment from x minus 0.35 to x, clipped to 0..1: at 800 ms x is 0.5, giving
// 0.15 to 0.5; at 2160 ms x is 1.35, so both ends sit at 1.0 and nothing shows; at 2400 ms x is
// 1.5 mod 1.4 = 0.1, giving 0 to 0.1.
TEST(HeartbeatTest, ALitSegmentSweepsLeftToRightWithAPause) {
    const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    struct Row {
        qint64 ms;
        double from;
        double to;
    };
    // x = (seconds / 1.6) mod 1.4
    const std::vector<Row> rows{
        {0, 0, 0}, {800, 0.15, 0.5}, {1600, 0.65, 1.0}, {2160, 1.0, 1.0}, {2400, 0, 0.1}};
    for (const Row& row : rows) {
        const auto [from, to] = heartbeatTrim(epoch.addMSecs(row.ms));
        EXPECT_NEAR(from, row.from, 1e-9) << row.ms;
        EXPECT_NEAR(to, row.to, 1e-9) << row.ms;
    }
}

// 3725 s splits into 1 h 2 min 5 s; hours do not wrap at a day (360000 s is 100 h); no start, or a
// start 30 s in the future, both give zeros rather than negative blocks.
TEST(ConnectedFaceTest, TimerBlocks) {
    struct Row {
        std::optional<qint64> since;
        qint64 h, m, sec;
    };
    const std::vector<Row> rows{
        {3725, 1, 2, 5}, {360000, 100, 0, 0}, {std::nullopt, 0, 0, 0}, {-30, 0, 0, 0}};
    for (const Row& row : rows) {
        std::optional<QDateTime> since;
        if (row.since)
            since = kNow.addSecs(-*row.since);
        const TimerBlocks blocks = timerBlocks(since, kNow);
        EXPECT_EQ(blocks.hours, row.h);
        EXPECT_EQ(blocks.minutes, row.m);
        EXPECT_EQ(blocks.seconds, row.sec);
    }
}

// Before any sample, latency and quality read "Measuring" and the heartbeat sweeps; the connected
// face shows no hint.
TEST(ConnectedFaceTest, HealthyTroubledAndReconnecting) {
    StoreSnapshot s = idle();
    s.connection.connected = true;
    s.connection.status = TunnelStatus::active;
    RingViewModel m = ringModel(s, kNow, false);
    EXPECT_EQ(m.face, RingFace::connected);
    EXPECT_EQ(m.connected.status, QStringLiteral("PROTECTED"));
    EXPECT_EQ(m.connected.latency, QStringLiteral("Measuring"));
    EXPECT_EQ(m.connected.quality, QStringLiteral("Measuring"));
    EXPECT_TRUE(m.connected.sweep);
    EXPECT_EQ(m.connected.barsColor, Palette::green());
    EXPECT_TRUE(m.hint.kind == RingHint::Kind::none);

    // The third ringModel argument is reduce motion; with it set, the sweep stays off even on a
    // healthy link.
    s.monitor.samples = samples({true, true, true});
    m = ringModel(s, kNow, true);
    EXPECT_EQ(m.connected.latency, QStringLiteral("42 ms"));
    EXPECT_FALSE(m.connected.sweep) << "reduce motion keeps the heartbeat still";

    // A silent link recolours the status amber and the bars slate and stops the sweep.
    s.connection.linkSilent = true;
    m = ringModel(s, kNow, false);
    EXPECT_EQ(m.connected.status, QStringLiteral("NO ANSWER"));
    EXPECT_EQ(m.connected.statusColor, Palette::amber());
    EXPECT_EQ(m.connected.barsColor, Palette::slate());
    EXPECT_FALSE(m.connected.sweep);

    // Connecting over a dashboard that still shows connected keeps the connected face, now reading
    // RECONNECTING.
    StoreSnapshot r = idle();
    r.connection.connecting = true;
    r.connection.dashboardConnected = true;
    m = ringModel(r, kNow, false);
    EXPECT_EQ(m.face, RingFace::connected);
    EXPECT_EQ(m.connected.status, QStringLiteral("RECONNECTING"));
}

TEST(ConnectingFaceTest, StepTitlePercentAndElapsedLine) {
    struct Row {
        int stage;
        const char* step;
        const char* percent;
    };
    // Stage n shows step n + 1 of 4, and stages past 3 stay at step 4 and 88%, the same clamp
    // stepProgress applies.
    for (const Row& row : std::vector<Row>{{0, "STEP 1 OF 4", "35%"},
                                           {2, "STEP 3 OF 4", "62%"},
                                           {3, "STEP 4 OF 4", "88%"},
                                           {7, "STEP 4 OF 4", "88%"}}) {
        StoreSnapshot s = idle();
        s.connection.connecting = true;
        s.connection.connectStage = row.stage;
        const RingViewModel m = ringModel(s, kNow, false);
        EXPECT_EQ(m.face, RingFace::connecting);
        EXPECT_EQ(m.connecting.step, QString::fromUtf8(row.step));
        EXPECT_EQ(m.connecting.percent, QString::fromUtf8(row.percent));
        EXPECT_EQ(m.connecting.title, QStringLiteral("Connecting"));
    }
    struct Elapsed {
        std::optional<qint64> seconds;
        int failed;
        QString line;
    };
    const QString blocked = QStringLiteral("Some servers are blocked here. Trying the next…");
    // 10 s and 30 s show the seconds; at 30 s one failed attempt replaces them with the
    // blocked-servers line; 2 s, or no start time even with failed attempts, gives a single space.
    for (const Elapsed& row : std::vector<Elapsed>{{10, 0, QStringLiteral("10 s")},
                                                   {30, 1, blocked},
                                                   {30, 0, QStringLiteral("30 s")},
                                                   {2, 0, QStringLiteral(" ")},
                                                   {std::nullopt, 3, QStringLiteral(" ")}}) {
        std::optional<QDateTime> started;
        if (row.seconds)
            started = kNow.addSecs(-*row.seconds);
        EXPECT_EQ(elapsedLine(started, row.failed, kNow), row.line);
    }
}

TEST(IdleFaceTest, TitleLatencyAndHint) {
    VektamorNode node;
    node.id = QStringLiteral("n1");
    node.name = QStringLiteral("Tallinn 2");

    // With no preferred node the hint is plain text, and the accessibility label prefixes the
    // state to it.
    StoreSnapshot s = idle();
    RingViewModel m = ringModel(s, kNow, false);
    EXPECT_EQ(m.idle.title, QStringLiteral("Connect"));
    EXPECT_EQ(m.hint.kind, RingHint::Kind::text);
    EXPECT_EQ(m.hint.text, QStringLiteral("Click to connect"));
    EXPECT_EQ(m.accessibilityLabel, QStringLiteral("Disconnected. Click to connect"));

    // A preferred node turns the hint into a pill naming it; no latency row appears until
    // routeLatencies holds that node's id.
    s.connection.preferredNode = node;
    m = ringModel(s, kNow, false);
    EXPECT_EQ(m.hint.kind, RingHint::Kind::pill);
    EXPECT_EQ(m.hint.text, QStringLiteral("Ready on Tallinn 2"));
    EXPECT_EQ(m.hint.modeName, QStringLiteral("Normal"));
    EXPECT_FALSE(m.idle.latencyText) << "no measured latency, no latency row";

    s.connection.routeLatencies.insert(QStringLiteral("n1"), 23);
    // Mode names: gaming and flux get their own names; dpi and any unknown mode fall back to
    // Normal.
    for (const auto& [mode, name] :
         std::vector<std::pair<QString, QString>>{{QStringLiteral("gaming"), QStringLiteral("Gaming")},
                                                  {QStringLiteral("flux"), QStringLiteral("Resilient")},
                                                  {QStringLiteral("dpi"), QStringLiteral("Normal")},
                                                  {QStringLiteral("other"), QStringLiteral("Normal")}}) {
        s.connection.connectionMode = mode;
        EXPECT_EQ(ringModel(s, kNow, false).hint.modeName, name);
    }
    EXPECT_EQ(*ringModel(s, kNow, false).idle.latencyText, QStringLiteral("23 ms"));

    // While routes are probed the pill text is replaced, even with a latency known.
    s.connection.routeProbing = true;
    m = ringModel(s, kNow, false);
    EXPECT_EQ(m.hint.text, QStringLiteral("Finding best node…"));

    // Blocked while idle: rose "Can't connect" title, no hint, not clickable, and the
    // accessibility label is the title alone.
    s.session.accountBlocked = true;
    m = ringModel(s, kNow, false);
    EXPECT_EQ(m.idle.title, QStringLiteral("Can't connect"));
    EXPECT_EQ(m.idle.titleColor, Palette::rose());
    EXPECT_EQ(m.hint.kind, RingHint::Kind::none);
    EXPECT_FALSE(m.enabled);
    EXPECT_EQ(m.accessibilityLabel, QStringLiteral("Can't connect"));
}

// Stopping borrows the connecting tone and keeps the stage's progress (stage 2 gives 0.62) but
// shows its own face, no hint and no click.
TEST(RingViewModelTest, StoppingShowsTheSpinnerFaceOnTheConnectingRing) {
    StoreSnapshot s = idle();
    s.connection.stopping = true;
    s.connection.connectStage = 2;
    const RingViewModel m = ringModel(s, kNow, false);
    EXPECT_EQ(m.face, RingFace::stopping);
    EXPECT_EQ(m.tone, RingTone::connecting);
    EXPECT_DOUBLE_EQ(m.progress, 0.62);
    EXPECT_EQ(m.hint.kind, RingHint::Kind::none);
    EXPECT_FALSE(m.enabled);
    EXPECT_EQ(m.accessibilityLabel, QStringLiteral("Disconnecting…"));
}

// easedProgress(from, to, seconds) starts at from, reaches the midpoint at 0.35 s, half the 0.7 s
// run, moves less than a fifth of the way in the first 0.1 s, and holds at to from 0.7 s on,
// including well past it.
TEST(ConnectingFaceTest, TheTraceEasesToTheNewProgressInSevenTenthsOfASecond) {
    EXPECT_DOUBLE_EQ(easedProgress(0.35, 0.62, 0), 0.35);
    EXPECT_NEAR(easedProgress(0.35, 0.62, 0.35), (0.35 + 0.62) / 2, 1e-9);
    EXPECT_LT(easedProgress(0.35, 0.62, 0.1), 0.35 + 0.27 * 0.2) << "slow at the start";
    EXPECT_DOUBLE_EQ(easedProgress(0.35, 0.62, 0.7), 0.62);
    EXPECT_DOUBLE_EQ(easedProgress(0.35, 0.62, 5), 0.62);
}
