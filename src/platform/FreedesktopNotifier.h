#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <optional>

namespace platform {

// Notifications through the desktop's org.freedesktop.Notifications service. Each identifier keeps
// one notification: a new post replaces it (replaces_id), and posts made while the previous one
// for the identifier is still being delivered are merged into the newest. A post the service does
// not take (no bus, no service, an error reply) goes to the fallback.
class FreedesktopNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    static constexpr auto serviceName = "org.freedesktop.Notifications";
    static constexpr auto objectPath = "/org/freedesktop/Notifications";
    static constexpr auto interfaceName = "org.freedesktop.Notifications";
    static constexpr auto applicationName = "Vektamor";
    // The themed sound of the notification's default sound.
    static constexpr auto soundName = "message-new-instant";

    explicit FreedesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);

    void post(const UserNotification& notification) override;
    // Desktop notifications ask no permission.
    void requestPermission() override {}

    // How long one call may wait for the service; default 5 s.
    void setCallTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

private:
    void askCapabilities();
    void notify(const UserNotification& notification);
    void failed(const UserNotification& notification, const QString& reason);
    void delivered(const QString& identifier);

    QDBusConnection m_bus;
    int m_timeoutMs = 5000;
    // Whether the service reads the body as markup; unknown until it has told us.
    std::optional<bool> m_bodyMarkup;
    bool m_askingCapabilities = false;
    QList<UserNotification> m_waitingForCapabilities;
    QHash<QString, quint32> m_ids;
    QSet<QString> m_inFlight;
    QHash<QString, UserNotification> m_next;
};

} // namespace platform
