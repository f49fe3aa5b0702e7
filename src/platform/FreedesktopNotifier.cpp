/*
 * Posts notifications to the desktop's notification service over D-Bus without blocking, and keeps
 * one notification per identifier. post() marks the identifier in flight, then does one of three
 * things: it holds the notification back, queues it until the service has said whether it reads
 * markup, or sends it with notify(). While this object lives, each reply ends in delivered(),
 * which clears the mark and posts the newest held-back notification. failed() logs and runs the
 * fallback, which may destroy this object, so handlers check for that before going on.
 */
#include "platform/FreedesktopNotifier.h"

#include "platform/core/SystemLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>

namespace platform {

namespace {

void logInfo(const QString& message) {
    systemLog().write(LogLevel::info, message.toStdString());
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {}

void FreedesktopNotifier::post(const UserNotification& notification) {
    if (!m_bus.isConnected()) {
        // Sent with a zero delay so the fallback runs from the event loop after post() returns,
        // never inside the caller's call; the identifier is not marked in flight on this path.
        QTimer::singleShot(0, this,
                           [this, notification] { failed(notification, QStringLiteral("no session bus")); });
        return;
    }
    // Only the newest held-back post per identifier waits, because insert replaces any earlier
    // one: three quick posts send the first and the third.
    if (m_inFlight.contains(notification.identifier)) {
        // The reply to the one under way carries the id this one must replace.
        m_next.insert(notification.identifier, notification);
        return;
    }
    m_inFlight.insert(notification.identifier);
    if (!m_bodyMarkup) {
        m_waitingForCapabilities.append(notification);
        askCapabilities();
        return;
    }
    notify(notification);
}

void FreedesktopNotifier::askCapabilities() {
    // Only one capabilities call is out at a time; posts arriving meanwhile just join the waiting
    // list.
    if (m_askingCapabilities)
        return;
    m_askingCapabilities = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                       QLatin1String(interfaceName), QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_askingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *watcher;
        // The list is taken and cleared before any fallback or notify runs, so posts made from
        // those calls start a fresh list.
        const QList<UserNotification> waiting = std::exchange(m_waitingForCapabilities, {});
        if (reply.isError()) {
            // Asked again with the next post: a service may start later in the session.
            // The fallback may end this notifier's life.
            const QPointer<FreedesktopNotifier> alive(this);
            for (const UserNotification& notification : waiting) {
                failed(notification, reply.error().name());
                if (!alive)
                    return;
                // The in-flight state still ends, so a held-back post for the identifier is sent
                // next and asks for capabilities again.
                delivered(notification.identifier);
            }
            return;
        }
        m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        for (const UserNotification& notification : waiting)
            notify(notification);
    });
}

void FreedesktopNotifier::notify(const UserNotification& notification) {
    QVariantMap hints;
    if (notification.sound)
        hints.insert(QStringLiteral("sound-name"), QLatin1String(soundName));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // Texts are plain; a service that reads markup in the body must not find any.
    const QString body = m_bodyMarkup.value_or(false) ? notification.body.toHtmlEscaped() : notification.body;

    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                       QLatin1String(interfaceName), QStringLiteral("Notify"));
    // A replaces_id of 0 asks the service for a new notification, and an expire timeout of -1
    // leaves the duration to the service.
    call << QLatin1String(applicationName) << m_ids.value(notification.identifier, 0u) << QString()
         << notification.title << body << QStringList() << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, notification] {
        watcher->deleteLater();
        const QDBusPendingReply<quint32> reply = *watcher;
        if (reply.isError()) {
            // The id is forgotten so the next post for this identifier opens a new notification
            // instead of naming one the service may not have.
            m_ids.remove(notification.identifier);
            const QPointer<FreedesktopNotifier> alive(this);
            failed(notification, reply.error().name());
            if (!alive)
                return;
        } else {
            m_ids.insert(notification.identifier, reply.value());
        }
        delivered(notification.identifier);
    });
}

void FreedesktopNotifier::failed(const UserNotification& notification, const QString& reason) {
    logInfo(QStringLiteral("Notifications: not shown by the desktop (") + reason + QStringLiteral(")"));
    runFallback(notification);
}

void FreedesktopNotifier::delivered(const QString& identifier) {
    m_inFlight.remove(identifier);
    if (auto next = m_next.find(identifier); next != m_next.end()) {
        const UserNotification notification = *next;
        m_next.erase(next);
        post(notification);
    }
}

} // namespace platform
