#include "platform/Clock.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace platform {

namespace detail {

void SleepState::finish(bool fullWait) {
    if (finished)
        return;
    finished = true;
    completed = fullWait;
    if (handle) {
        auto h = std::exchange(handle, nullptr);
        h.resume();
    }
}

namespace {

// Holds a plain pointer: GCC 12 may destroy awaiter temporaries of a co_await twice, which a
// shared_ptr member would turn into a use after free. The sleeping frame keeps the state alive.
struct SleepAwaiter {
    SleepState* state;
    bool await_ready() const noexcept { return state->finished; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->handle = h; }
    bool await_resume() const noexcept { return state->completed; }
};

// Marks the sleep abandoned when its coroutine frame goes away, so a late wake-up does nothing.
struct SleepGuard {
    std::shared_ptr<SleepState> state;
    ~SleepGuard() {
        state->finished = true;
        state->handle = nullptr;
    }
};

// Ends the sleep as cut short, on `context`'s thread: the stop may be requested from any thread.
struct CutShort {
    std::shared_ptr<SleepState> state;
    QObject* context;
    void operator()() const {
        QMetaObject::invokeMethod(
            context, [state = state] { state->finish(false); }, Qt::QueuedConnection);
    }
};

// Lives in the sleeping coroutine's frame, around its one co_await of the state.
class SleepScope {
public:
    SleepScope(std::shared_ptr<SleepState> state, QObject* context, std::stop_token stop)
        : m_guard{state}, m_onStop(std::move(stop), CutShort{state, context}) {}
    SleepAwaiter awaiter() const { return SleepAwaiter{m_guard.state.get()}; }

private:
    SleepGuard m_guard;
    std::stop_callback<CutShort> m_onStop;
};

// The result of a sleep that needs no wait: false when already stopped, true when nothing is left.
std::optional<bool> sleepWithoutWait(std::chrono::nanoseconds duration, const std::stop_token& stop) {
    if (stop.stop_requested())
        return false;
    if (duration <= std::chrono::nanoseconds::zero())
        return true;
    return std::nullopt;
}

} // namespace
} // namespace detail

double Clock::secondsSince1970() const {
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

double Clock::millisecondsSince1970() const {
    return secondsSince1970() * 1000.0;
}

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

QCoro::Task<bool> SystemClock::sleepFor(std::chrono::nanoseconds duration, std::stop_token stop) {
    if (const std::optional<bool> result = detail::sleepWithoutWait(duration, stop))
        co_return *result;

    auto state = std::make_shared<detail::SleepState>();
    // Deleted later rather than here: the sleep usually ends inside this timer's own signal.
    std::unique_ptr<QTimer, void (*)(QTimer*)> timer(new QTimer, [](QTimer* t) { t->deleteLater(); });
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [state] { state->finish(true); });
    timer->start(std::chrono::ceil<std::chrono::milliseconds>(duration));
    const detail::SleepScope scope(state, timer.get(), stop);
    const bool fullWait = co_await scope.awaiter();
    co_return fullWait;
}

ManualClock::ManualClock(SystemTime start) : m_wallBase(start), m_context(std::make_unique<QObject>()) {}

ManualClock::~ManualClock() = default;

Clock::SystemTime ManualClock::now() const {
    return m_wallBase + std::chrono::duration_cast<SystemTime::duration>(m_elapsed + m_wallOffset);
}

Clock::SteadyTime ManualClock::steadyNow() const {
    return SteadyTime(std::chrono::duration_cast<SteadyTime::duration>(m_elapsed));
}

QCoro::Task<bool> ManualClock::sleepFor(std::chrono::nanoseconds duration, std::stop_token stop) {
    if (const std::optional<bool> result = detail::sleepWithoutWait(duration, stop))
        co_return *result;

    auto state = std::make_shared<detail::SleepState>();
    m_waiters.push_back({m_elapsed + duration, state});
    const detail::SleepScope scope(state, m_context.get(), stop);
    const bool fullWait = co_await scope.awaiter();
    co_return fullWait;
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    const auto target = m_elapsed + std::max(by, std::chrono::nanoseconds::zero());
    // Time moves from deadline to deadline, so a sleeper that sleeps again while being woken gets
    // a deadline counted from its wake-up time and may wake again within the same step.
    for (;;) {
        prune();
        auto due = std::min_element(m_waiters.begin(), m_waiters.end(),
                                    [](const Waiter& a, const Waiter& b) { return a.deadline < b.deadline; });
        if (due == m_waiters.end() || due->deadline > target)
            break;
        m_elapsed = std::max(m_elapsed, due->deadline);
        auto state = due->state;
        m_waiters.erase(due);
        state->finish(true);
    }
    m_elapsed = target;
}

void ManualClock::setWallTime(SystemTime time) {
    m_wallOffset = std::chrono::duration_cast<std::chrono::nanoseconds>(time - m_wallBase) - m_elapsed;
}

std::size_t ManualClock::sleeperCount() const {
    return static_cast<std::size_t>(std::count_if(m_waiters.begin(), m_waiters.end(),
                                                  [](const Waiter& w) { return !w.state->finished; }));
}

void ManualClock::prune() {
    std::erase_if(m_waiters, [](const Waiter& w) { return w.state->finished; });
}

} // namespace platform
