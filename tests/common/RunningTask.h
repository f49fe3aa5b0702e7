#pragma once

#include "common/EventLoopWait.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace testsupport {

// A task running on its own, so that a test can act (stop it, free what it uses) while it waits.
template <typename T> class RunningTask {
public:
    explicit RunningTask(QCoro::Task<T> task) : m_runner(run(std::move(task))) {}
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;

    bool finished() const { return m_result.has_value(); }
    const T& result() const { return *m_result; }
    // Runs the event loop until the task ends; false when it still waits after `timeoutMs`.
    bool end(int timeoutMs = kFailsafeMs) {
        return waitUntil([this] { return finished(); }, timeoutMs);
    }

private:
    QCoro::Task<void> run(QCoro::Task<T> task) { m_result.emplace(co_await std::move(task)); }

    std::optional<T> m_result;
    QCoro::Task<void> m_runner;
};

} // namespace testsupport
