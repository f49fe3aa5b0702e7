#pragma once

#include <QObject>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {
class Clock;
}

// One running store task: a stop source its body watches, callbacks and a signal for its end.
// Main thread only. Dropping the last handle neither stops nor ends the task.
class TaskHandle : public QObject {
    Q_OBJECT
public:
    TaskHandle();
    ~TaskHandle() override;

    // Asks the task to stop; its waits end early and its network calls are abandoned.
    void cancel();
    bool isCancelled() const { return m_stop.stop_requested(); }
    bool isFinished() const { return m_finished; }
    std::stop_token stopToken() const { return m_stop.get_token(); }

    // Runs `callback` once when the task has ended; at once when it already has.
    void onFinished(std::function<void()> callback);

    // Ends the task's record: callbacks, then `finished`. Called by spawn's runner.
    void markFinished();

signals:
    void finished();

private:
    std::stop_source m_stop;
    bool m_finished = false;
    std::vector<std::function<void()>> m_callbacks;
};

using TaskPointer = std::shared_ptr<TaskHandle>;
using TaskBody = std::function<QCoro::Task<void>(std::stop_token)>;

// Starts `body` on the next turn of the event loop, so it never runs inside the step that started
// it. A task cancelled before that turn never runs its body, but still finishes.
TaskPointer spawn(TaskBody body);

// Suspends until the task has ended (at once when it has).
QCoro::Task<void> join(TaskPointer task);
// The same, or until `stop` is requested: true when the task has ended, false when `stop` came
// first (at once when it already has). The task itself runs on.
QCoro::Task<bool> join(TaskPointer task, std::stop_token stop);

// A stop requested as soon as either of two is: a request watches its own task's and its session's.
// Lives as long as the waits that take its token.
class EitherStop {
public:
    EitherStop(const std::stop_token& first, const std::stop_token& second)
        : m_first(first, Forward{&m_source}), m_second(second, Forward{&m_source}) {}
    std::stop_token token() const { return m_source.get_token(); }

private:
    struct Forward {
        std::stop_source* source;
        void operator()() const noexcept { source->request_stop(); }
    };
    std::stop_source m_source;
    std::stop_callback<Forward> m_first;
    std::stop_callback<Forward> m_second;
};

// Sleeps on `clock`; true after the full wait, false when `stop` came first (at once when it
// already has).
QCoro::Task<bool> sleepFor(std::chrono::nanoseconds duration, platform::Clock& clock, std::stop_token stop);

namespace taskdetail {

// A value that one side delivers once and one coroutine awaits.
template <typename T> struct Slot {
    std::optional<T> value;
    bool done = false;
    std::coroutine_handle<> waiter;
    void deliver(std::optional<T> result) {
        if (done)
            return;
        done = true;
        value = std::move(result);
        if (waiter)
            std::exchange(waiter, nullptr).resume();
    }
};

// Holds a plain pointer: GCC 12 may destroy awaiter temporaries twice (see Clock).
template <typename T> struct SlotAwaiter {
    Slot<T>* slot;
    bool await_ready() const noexcept { return slot->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { slot->waiter = h; }
    std::optional<T> await_resume() { return std::move(slot->value); }
};

// Forgets the waiter when the awaiting frame goes, so a late delivery resumes nothing.
template <typename T> struct SlotGuard {
    std::shared_ptr<Slot<T>> slot;
    ~SlotGuard() { slot->waiter = nullptr; }
};

// Queues `fn` on the main thread's event loop.
void postToMain(std::function<void()> fn);

template <typename T> QCoro::Task<void> feed(QCoro::Task<T> task, std::shared_ptr<Slot<T>> slot) {
    T value = co_await std::move(task);
    slot->deliver(std::move(value));
}

} // namespace taskdetail

// The task's value, or nothing as soon as `stop` is requested: the caller goes on at once and a
// late value is dropped.
template <typename T> QCoro::Task<std::optional<T>> unlessStopped(QCoro::Task<T> task, std::stop_token stop) {
    if (stop.stop_requested())
        co_return std::nullopt;
    auto slot = std::make_shared<taskdetail::Slot<T>>();
    {
        QCoro::Task<void> feeding = taskdetail::feed<T>(std::move(task), slot);
        Q_UNUSED(feeding);
    }
    const taskdetail::SlotGuard<T> guard{slot};
    const std::stop_callback onStop(
        stop, [slot] { taskdetail::postToMain([slot] { slot->deliver(std::nullopt); }); });
    co_return co_await taskdetail::SlotAwaiter<T>{slot.get()};
}

// Wraps a call that reports once through a completion callback into an awaitable value. Call it
// from a plain function that returns its task (as tunnelawait does), never with a lambda inside a
// co_await expression: GCC 12 destroys a lambda converted there twice, as it does a braced
// temporary.
template <typename T> QCoro::Task<T> awaitCompletion(std::function<void(std::function<void(T)>)> start) {
    auto slot = std::make_shared<taskdetail::Slot<T>>();
    const taskdetail::SlotGuard<T> guard{slot};
    start([slot](T value) { slot->deliver(std::move(value)); });
    std::optional<T> value = co_await taskdetail::SlotAwaiter<T>{slot.get()};
    co_return std::move(*value);
}

// Calls `fn` with `args`, adding `stop` as the last argument where `fn` takes one: the one place
// where the store's stop tokens reach the panel client and the probes.
template <typename Fn, typename... Args> auto callWithStop(Fn fn, std::stop_token stop, Args&&... args) {
    if constexpr (std::is_invocable_v<Fn, Args..., std::stop_token>)
        return std::invoke(fn, std::forward<Args>(args)..., std::move(stop));
    else
        return std::invoke(fn, std::forward<Args>(args)...);
}
