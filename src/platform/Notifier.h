#pragma once

#include <QString>
#include <functional>

namespace platform {

struct UserNotification {
    // Posting again under the same identifier replaces the notification shown before.
    QString identifier;
    QString title;
    QString body;
    // The default notification sound.
    bool sound = true;
    bool operator==(const UserNotification&) const = default;
};

// User notifications. Posting never blocks and reports nothing back; a notification that no
// notification service takes goes to the fallback instead (the application shows it as a tray
// message), on a later turn of the event loop.
class Notifier {
public:
    using Fallback = std::function<void(const UserNotification&)>;

    virtual ~Notifier() = default;
    virtual void post(const UserNotification& notification) = 0;
    // Asks the user's permission to post, where the system has such a question.
    virtual void requestPermission() = 0;

    void setFallback(Fallback fallback) { m_fallback = std::move(fallback); }

protected:
    void runFallback(const UserNotification& notification) const {
        if (m_fallback)
            m_fallback(notification);
    }

private:
    Fallback m_fallback;
};

} // namespace platform
