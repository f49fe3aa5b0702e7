#pragma once

#include <QObject>
#include <functional>

// Merges any number of requests made in one event-loop turn into one call on the next turn, so
// a burst of store changes repaints a widget once.
class CoalescedRefresh : public QObject {
    Q_OBJECT
public:
    explicit CoalescedRefresh(std::function<void()> refresh, QObject* parent = nullptr);

    // Queues the refresh unless one is already queued.
    void request();
    // Calls it now when one is queued (for tests and for a widget about to be shown).
    void flush();
    bool pending() const { return m_pending; }

private:
    std::function<void()> m_refresh;
    bool m_pending = false;
};
