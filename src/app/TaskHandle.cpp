/*
 * Runs coroutine bodies as tasks started on the Qt main thread, and lets callers cancel them,
 * observe them and wait for them. spawn creates a shared handle and posts the start to the main
 * event loop. runTask awaits the body with the handle's stop token, logs a thrown std::exception
 * and then marks the handle finished. That runs the queued callbacks once and emits finished. join
 * waits for that mark or for its own stop token.
 */
#include "app/TaskHandle.h"

#include "config/Log.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <exception>

TaskHandle::TaskHandle() = default;

TaskHandle::~TaskHandle() = default;

void TaskHandle::cancel() {
    // Only asks. The body must watch its token, unless the task has not started yet, in which case
    // runTask skips the body.
    m_stop.request_stop();
}

void TaskHandle::onFinished(std::function<void()> callback) {
    // A callback added after the finish runs at once, on the caller's stack.
    if (m_finished) {
        callback();
        return;
    }
    m_callbacks.push_back(std::move(callback));
}

void TaskHandle::markFinished() {
    // A second call does nothing, so callbacks run and finished is emitted only once.
    if (m_finished)
        return;
    m_finished = true;
    // The list is swapped out first. A callback that registers another one sees m_finished set and
    // runs it at once.
    for (auto& callback : std::exchange(m_callbacks, {}))
        callback();
    emit finished();
}

namespace taskdetail {

void postToMain(std::function<void()> fn) {
    // Queued on the application object, so fn runs later in the main event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace taskdetail

namespace {

// The body is a parameter, so it lives in this frame as long as its own coroutine may use it.
QCoro::Task<void> runTask(TaskPointer handle, TaskBody body) {
    if (!handle->isCancelled()) {
        try {
            co_await body(handle->stopToken());
        } catch (const std::exception& error) {
            logEvent(LogLevel::error, QStringLiteral("Task failed: ") + QString::fromUtf8(error.what()));
        }
    }
    // Reached after a cancel, a normal end or a logged exception alike.
    handle->markFinished();
}

} // namespace

TaskPointer spawn(TaskBody body) {
    auto handle = std::make_shared<TaskHandle>();
    taskdetail::postToMain([handle, body = std::move(body)]() mutable {
        QCoro::Task<void> running = runTask(handle, std::move(body));
        // The task object is not awaited; the handle reports completion.
        Q_UNUSED(running);
    });
    return handle;
}

QCoro::Task<void> join(TaskPointer task) {
    // A token with no source is never stopped.
    co_await join(std::move(task), std::stop_token());
}

QCoro::Task<bool> join(TaskPointer task, std::stop_token stop) {
    // A null or already finished task counts as joined.
    if (!task || task->isFinished())
        co_return true;
    if (stop.stop_requested())
        co_return false;
    auto slot = std::make_shared<taskdetail::Slot<bool>>();
    const taskdetail::SlotGuard<bool> guard{slot};
    task->onFinished([slot] { slot->deliver(true); });
    const std::stop_callback onStop(stop,
                                    [slot] { taskdetail::postToMain([slot] { slot->deliver(false); }); });
    const std::optional<bool> ended = co_await taskdetail::SlotAwaiter<bool>{slot.get()};
    // No delivered value counts as not joined.
    co_return ended.value_or(false);
}

QCoro::Task<bool> sleepFor(std::chrono::nanoseconds duration, platform::Clock& clock, std::stop_token stop) {
    co_return co_await clock.sleepFor(duration, std::move(stop));
}
