/*
 * Runs the stored callback once per burst: request() sets a pending flag and posts flush(), and
 * flush() clears the flag before calling, so a request made inside the callback queues one more
 * turn.
 */
#include "ui/common/CoalescedRefresh.h"

#include <QMetaObject>

CoalescedRefresh::CoalescedRefresh(std::function<void()> refresh, QObject* parent)
    : QObject(parent), m_refresh(std::move(refresh)) {}

void CoalescedRefresh::request() {
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &CoalescedRefresh::flush, Qt::QueuedConnection);
}

void CoalescedRefresh::flush() {
    // A queued flush that follows an earlier direct flush finds nothing pending and does nothing.
    if (!m_pending)
        return;
    m_pending = false;
    m_refresh();
}
