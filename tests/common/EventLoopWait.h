#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <functional>

namespace testsupport {

// How long a test waits for something that must happen before it calls it a hang. Only a fault
// runs into it, so it is generous: a busy or small machine may take many times the usual time.
inline constexpr int kFailsafeMs = 60000;

// Runs the main event loop, deferred deletions included, until `done` holds; false when
// `timeoutMs` passes first. Sleeps a millisecond between rounds so other threads get the CPU.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = kFailsafeMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!done())
            QThread::msleep(1);
    }
    return true;
}

// The same, for a `done` that is costly to ask (it may run a tool, or look at other processes): the
// loop sleeps until something happens, looking at least every 50 ms.
inline bool pollUntil(const std::function<bool()>& done, int timeoutMs = kFailsafeMs) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(50);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace testsupport
