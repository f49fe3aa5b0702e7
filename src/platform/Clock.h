#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <mutex>
#include <qcoro/qcorotask.h>
#include <stop_token>
#include <vector>

namespace platform {

// Wall time, monotonic time and waits behind one interface, so that code with long timeouts can be
// driven by a ManualClock in tests. Sleeps resume on the thread that started them.
class Clock {
public:
    using SystemTime = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual SystemTime now() const = 0;
    virtual SteadyTime steadyNow() const = 0;

    // Suspends the awaiting coroutine for `duration`. Resolves to true after the full wait, false
    // when `stop` was requested first. A wait of zero or less resolves at once.
    virtual QCoro::Task<bool> sleepFor(std::chrono::nanoseconds duration, std::stop_token stop = {}) = 0;

    // Seconds and milliseconds since 1970, with fractions.
    double secondsSince1970() const;
    double millisecondsSince1970() const;

    // The real clock, shared by the whole process.
    static Clock& system();
};

namespace detail {
// Shared between a suspended sleep and whoever may wake it; lives on the sleeper's thread.
struct SleepState {
    std::coroutine_handle<> handle;
    bool finished = false;
    bool completed = false;
    void finish(bool fullWait);
};
} // namespace detail

class SystemClock final : public Clock {
public:
    SystemTime now() const override { return std::chrono::system_clock::now(); }
    SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }
    QCoro::Task<bool> sleepFor(std::chrono::nanoseconds duration, std::stop_token stop = {}) override;
};

// A clock that moves only when told to. advance() resumes, in deadline order and before it
// returns, every sleep whose deadline it reached, with the clock standing at that deadline.
// Use it from one thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(SystemTime start = SystemTime(std::chrono::seconds(1'800'000'000)));
    ~ManualClock() override;

    SystemTime now() const override;
    SteadyTime steadyNow() const override;
    QCoro::Task<bool> sleepFor(std::chrono::nanoseconds duration, std::stop_token stop = {}) override;

    void advance(std::chrono::nanoseconds by);
    // Moves wall time only (as when the user sets the clock); steady time and sleeps are unaffected.
    void setWallTime(SystemTime time);
    // Sleeps that are still waiting.
    std::size_t sleeperCount() const;

private:
    struct Waiter {
        std::chrono::nanoseconds deadline;
        std::shared_ptr<detail::SleepState> state;
    };
    void prune();

    std::chrono::nanoseconds m_elapsed{0};
    SystemTime m_wallBase;
    std::chrono::nanoseconds m_wallOffset{0};
    std::vector<Waiter> m_waiters;
    std::unique_ptr<QObject> m_context; // receives wake-ups posted by stop callbacks
};

} // namespace platform
