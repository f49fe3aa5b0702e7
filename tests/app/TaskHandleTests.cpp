/*
 * Exercises spawned tasks on the Qt event loop. A task body starts only on a later turn, and
 * cancelling stops it or wakes its waits. Finishing runs callbacks and the finished signal. A Gate
 * coroutine holds a value until the test hands it over, so each test can put a task in a known
 * await and then choose what happens first. A manual clock drives sleeps without real time
 * passing.
 */
#include "app/TaskHandle.h"

#include "common/EventLoopWait.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

// Several passes let chained queued steps run; no real time is waited for.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A value that arrives only when the test hands it over.
struct Gate {
    // Set once wait() is parked in its await, so bool(open) tells the test the coroutine has
    // reached it.
    std::function<void(int)> open;
    QCoro::Task<int> wait() {
        const std::function<void(std::function<void(int)>)> hold = [this](std::function<void(int)> done) {
            open = std::move(done);
        };
        co_return co_await awaitCompletion<int>(hold);
    }
};

TEST(TaskHandleTest, BodyStartsOnTheNextTurnAndFinishes) {
    bool ran = false;
    int callbacks = 0;
    TaskPointer task = spawn([&](std::stop_token) -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    task->onFinished([&] { ++callbacks; });
    // Checked before any event processing, so a body run inside spawn() would fail here.
    EXPECT_FALSE(ran) << "the body ran inside the step that started it";
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(callbacks, 1);
    task->onFinished([&] { ++callbacks; });
    // Added after the end, the callback runs at once, inside onFinished().
    EXPECT_EQ(callbacks, 2) << "a callback added after the end runs at once";
}

TEST(TaskHandleTest, CancelledBeforeItsTurnNeverRunsButFinishes) {
    bool ran = false;
    bool finishedSignal = false;
    TaskPointer task = spawn([&](std::stop_token) -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    QObject::connect(task.get(), &TaskHandle::finished, [&] { finishedSignal = true; });
    // Cancelled before the loop gives the body its turn, so the body never runs, yet finished is
    // still emitted.
    task->cancel();
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(finishedSignal);
}

TEST(TaskHandleTest, CancelWakesASleepEarly) {
    platform::ManualClock clock;
    std::optional<bool> slept;
    TaskPointer task = spawn(
        [&](std::stop_token stop) -> QCoro::Task<void> { slept = co_await sleepFor(60s, clock, stop); });
    // The body starts on a later turn, so the test waits for it to register its sleep before
    // cancelling or advancing the clock.
    ASSERT_TRUE(waitUntil([&] { return clock.sleeperCount() == 1; }));
    task->cancel();
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    // A cancelled sleep yields false; one that lasts its full time yields true.
    EXPECT_EQ(slept, false);

    TaskPointer full = spawn(
        [&](std::stop_token stop) -> QCoro::Task<void> { slept = co_await sleepFor(60s, clock, stop); });
    ASSERT_TRUE(waitUntil([&] { return clock.sleeperCount() == 1; }));
    // At 59 of 60 seconds the sleeper must still be waiting; the last second wakes it.
    clock.advance(59s);
    settle();
    EXPECT_FALSE(full->isFinished());
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return full->isFinished(); }));
    EXPECT_EQ(slept, true);
}

TEST(TaskHandleTest, UnlessStoppedLetsTheCallerGoOnAtOnce) {
    struct Case {
        const char* name;
        bool stopFirst;
        std::optional<int> expected;
    };
    for (const Case& c : {Case{"value first", false, 7}, Case{"stop first", true, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        Gate gate;
        std::optional<std::optional<int>> got;
        TaskPointer task = spawn([&](std::stop_token stop) -> QCoro::Task<void> {
            // got is set only when unlessStopped resumes: 7 if the gate opens first, nullopt if
            // the stop comes first.
            got = co_await unlessStopped(gate.wait(), stop);
        });
        ASSERT_TRUE(waitUntil([&] { return bool(gate.open); }));
        if (c.stopFirst)
            task->cancel();
        else
            gate.open(7);
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.expected);
        // A value arriving after the stop is dropped without harm.
        if (c.stopFirst)
            gate.open(9);
        // The late value 9 must not replace the nullopt already taken.
        EXPECT_EQ(*got, c.expected);
    }
}

TEST(TaskHandleTest, JoinWaitsForTheEnd) {
    Gate gate;
    TaskPointer inner = spawn([&](std::stop_token) -> QCoro::Task<void> { co_await gate.wait(); });
    bool joined = false;
    TaskPointer outer = spawn([&](std::stop_token) -> QCoro::Task<void> {
        co_await join(inner);
        joined = true;
    });
    ASSERT_TRUE(waitUntil([&] { return bool(gate.open); }));
    // Extra turns while inner is blocked show that the join has not ended early.
    settle();
    EXPECT_FALSE(joined);
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return joined; }));
}

// The joiner leaves when its own stop comes first; the task it waited for runs on.
TEST(TaskHandleTest, AStoppedJoinLeavesAndTheTaskRunsOn) {
    Gate gate;
    TaskPointer inner = spawn([&](std::stop_token) -> QCoro::Task<void> { co_await gate.wait(); });
    std::optional<bool> ended;
    TaskPointer outer =
        spawn([&](std::stop_token stop) -> QCoro::Task<void> { ended = co_await join(inner, stop); });
    ASSERT_TRUE(waitUntil([&] { return bool(gate.open); }));
    settle();
    EXPECT_FALSE(outer->isFinished());
    outer->cancel();
    ASSERT_TRUE(waitUntil([&] { return outer->isFinished(); }));
    EXPECT_EQ(ended, false);
    // Stopping the joiner does not cancel the joined task; it ends only when the gate opens.
    EXPECT_FALSE(inner->isFinished());
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return inner->isFinished(); }));
}

TEST(TaskHandleTest, EitherStopIsRequestedByEachOfItsTwo) {
    for (const int which : {0, 1}) {
        SCOPED_TRACE(which);
        std::stop_source sources[2];
        // Built fresh for each source, so each index shows that one source alone can trip the
        // combined token.
        const EitherStop either(sources[0].get_token(), sources[1].get_token());
        EXPECT_FALSE(either.token().stop_requested());
        sources[which].request_stop();
        EXPECT_TRUE(either.token().stop_requested());
    }
    std::stop_source stopped;
    stopped.request_stop();
    // A source stopped before the EitherStop was built must still show as stopped.
    const EitherStop already(std::stop_source().get_token(), stopped.get_token());
    EXPECT_TRUE(already.token().stop_requested()) << "a stop that came before";
}

} // namespace

namespace {

int withoutStop(int value) {
    return value;
}
int withStop(int value, std::stop_token stop) {
    // Negates the value when stopped, so the test can see the token reached it: 3 comes back as
    // -3.
    return stop.stop_requested() ? -value : value;
}

TEST(TaskHandleTest, CallWithStopPassesTheTokenWhereItIsTaken) {
    std::stop_source source;
    source.request_stop();
    // withoutStop takes no token and still gets its 3; withStop receives the stopped token.
    EXPECT_EQ(callWithStop(&withoutStop, source.get_token(), 3), 3);
    EXPECT_EQ(callWithStop(&withStop, source.get_token(), 3), -3);
}

} // namespace
