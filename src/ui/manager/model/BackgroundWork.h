#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <utility>

// Runs `work` on the global thread pool and hands its result to `done` on the main thread, always
// asynchronously. `done` must check itself whether what it touches still exists.
template <class Result>
void runOffMainThread(std::function<Result()> work, std::function<void(Result)> done) {
    QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<Result>(work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), result] { done(std::move(*result)); },
            Qt::QueuedConnection);
    });
}
