#pragma once

#include <QObject>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <stop_token>
#include <vector>

namespace platform {

// Turns stop requests into a Qt signal on this object's thread: `stopped()` is emitted once, from
// the event loop, after the first of the watched tokens is stopped (also when one already was).
// A stop may be requested from any thread; the waiting code reacts on its own thread, never inside
// the requester's call. Deleting the object drops a stop that has not been delivered yet.
class StopSignal : public QObject {
    Q_OBJECT
public:
    explicit StopSignal(std::initializer_list<std::stop_token> tokens, QObject* parent = nullptr);

    // True once any watched token is stopped, whether or not `stopped()` was delivered yet.
    bool stopRequested() const { return m_requested.load(); }

signals:
    void stopped();

private:
    struct Forward {
        StopSignal* target;
        void operator()() const;
    };

    std::atomic<bool> m_requested{false};
    // Destroyed first: a stop running on another thread is waited for before the object goes.
    std::vector<std::unique_ptr<std::stop_callback<Forward>>> m_callbacks;
};

} // namespace platform
