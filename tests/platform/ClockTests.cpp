/*
 * Tests a clock interface through its two kinds: ManualClock, whose time moves only when the test
 * calls advance or setWallTime, and the system clock, which really sleeps. A coroutine that calls
 * sleepFor runs up to its first co_await as soon as it is called, then waits as a registered
 * sleeper until its deadline passes or its stop token fires. Each test keeps its task in a local
 * variable so the coroutine stays alive until the test ends.
 */
#include "platform/Clock.h"

#include "common/EventLoopWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;
using platform::ManualClock;

namespace {

// Runs `task` to its end and keeps its result in `out`.
QCoro::Task<> sleepAndRecord(platform::Clock& clock, std::chrono::nanoseconds d, std::optional<bool>& out,
                             std::stop_token stop = {}) {
    // sleepFor yields true when the deadline is reached and false when the stop token ends the
    // wait first.
    out = co_await clock.sleepFor(d, stop);
}

QCoro::Task<> loopSleeping(platform::Clock& clock, int times, int& wakeups) {
    for (int i = 0; i < times; ++i) {
        co_await clock.sleepFor(5s);
        ++wakeups;
    }
}

} // namespace

TEST(ManualClock, SleepWaitsUntilTheClockReachesItsDeadline) {
    ManualClock clock;
    std::optional<bool> result;
    auto task = sleepAndRecord(clock, 15s, result);
    EXPECT_EQ(clock.sleeperCount(), 1u);
    // 14999 ms is one millisecond short of the 15 s deadline, so the sleeper must still be
    // waiting.
    clock.advance(14999ms);
    EXPECT_FALSE(result.has_value());
    clock.advance(1ms);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(ManualClock, OneLargeStepWakesARepeatingSleeperEveryTime) {
    ManualClock clock;
    int wakeups = 0;
    auto task = loopSleeping(clock, 3, wakeups);
    // The sleeper wakes at 5 s and at 10 s within this one step, and each new sleep counts from
    // the time it woke. That puts the third deadline at 15 s, not 19 s, so only the next 1 s
    // finishes it.
    clock.advance(14s);
    EXPECT_EQ(wakeups, 2);
    clock.advance(1s);
    EXPECT_EQ(wakeups, 3);
}

TEST(ManualClock, SleepersWakeInDeadlineOrder) {
    ManualClock clock;
    std::vector<int> order;
    auto sleeper = [&](std::chrono::seconds d, int id) -> QCoro::Task<> {
        co_await clock.sleepFor(d);
        order.push_back(id);
    };
    // The sleepers are created out of deadline order, and each id equals its duration, so the
    // recorded order shows they were woken by deadline, not by creation.
    auto a = sleeper(3s, 3);
    auto b = sleeper(1s, 1);
    auto c = sleeper(2s, 2);
    clock.advance(10s);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualClock, StopEndsTheSleepEarlyWithFalse) {
    ManualClock clock;
    std::stop_source source;
    std::optional<bool> result;
    auto task = sleepAndRecord(clock, 60s, result, source.get_token());
    source.request_stop();
    // Lets any resumption posted to the event loop run before the result is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    // A later advance past the old deadline does not wake it again.
    clock.advance(120s);
    EXPECT_FALSE(*result);
}

TEST(ManualClock, AlreadyStoppedOrZeroSleepsResolveAtOnce) {
    ManualClock clock;
    std::stop_source source;
    // A token stopped before the sleep begins, and a zero duration, both resolve without any
    // advance.
    source.request_stop();
    std::optional<bool> stopped;
    auto a = sleepAndRecord(clock, 5s, stopped, source.get_token());
    EXPECT_EQ(stopped, false);
    std::optional<bool> zero;
    auto b = sleepAndRecord(clock, 0s, zero);
    EXPECT_EQ(zero, true);
}

TEST(ManualClock, WallAndSteadyTimeMoveWithAdvance) {
    // The wall clock starts at 1'800'000'000 s after 1970, so 1.5 s later it reads 1'800'000'001.5
    // s, or 1'800'000'001'500 ms.
    const auto start = ManualClock::SystemTime(std::chrono::seconds(1'800'000'000));
    ManualClock clock(start);
    const auto steady = clock.steadyNow();
    clock.advance(1500ms);
    EXPECT_EQ(clock.now() - start, 1500ms);
    EXPECT_EQ(clock.steadyNow() - steady, 1500ms);
    EXPECT_DOUBLE_EQ(clock.secondsSince1970(), 1'800'000'001.5);
    EXPECT_DOUBLE_EQ(clock.millisecondsSince1970(), 1'800'000'001'500.0);

    // Setting the wall clock back leaves steady time alone.
    clock.setWallTime(start - 1h);
    EXPECT_EQ(clock.now(), start - 1h);
    EXPECT_EQ(clock.steadyNow() - steady, 1500ms);
}

TEST(SystemClock, SleepsForRealAndCanBeStopped) {
    auto& clock = platform::Clock::system();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(QCoro::waitFor(clock.sleepFor(20ms)));
    // 19 rather than 20 leaves room for the timer's whole-millisecond rounding.
    EXPECT_GE(elapsed.elapsed(), 19);

    std::stop_source source;
    std::optional<bool> result;
    auto task = sleepAndRecord(clock, 10s, result, source.get_token());
    // The stop comes from another thread; waitUntil keeps the event loop running until the stopped
    // sleep delivers its result.
    std::thread([&] { source.request_stop(); }).join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
}
