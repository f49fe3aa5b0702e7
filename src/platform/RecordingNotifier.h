#pragma once

#include "platform/Notifier.h"

#include <QList>
#include <QObject>
#include <QTimer>

namespace platform {

// A notifier for tests: keeps what was posted. With setUnavailable(true) every notification goes
// to the fallback on the next event-loop turn, as when no notification service answers.
class RecordingNotifier : public Notifier {
public:
    void post(const UserNotification& notification) override {
        if (m_unavailable) {
            QTimer::singleShot(0, &m_context, [this, notification] { runFallback(notification); });
            return;
        }
        m_posted.append(notification);
    }
    void requestPermission() override { ++m_permissionRequests; }

    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    QList<UserNotification> posted() const { return m_posted; }
    int permissionRequests() const { return m_permissionRequests; }
    void clear() { m_posted.clear(); }

private:
    QList<UserNotification> m_posted;
    int m_permissionRequests = 0;
    bool m_unavailable = false;
    QObject m_context; // drops fallbacks still queued when the notifier goes
};

} // namespace platform
