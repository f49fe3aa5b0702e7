/*
 * Reads the desktop's reduce-motion preference from the settings portal without blocking, then
 * follows its change signal. The constructor subscribes first, then reads the appearance key and,
 * only when that gives no usable answer, GNOME's key. Readings and change signals both go through
 * apply(), which calls set(); set() records the source and emits changed only when the answer
 * flips.
 */
#include "platform/DesktopReduceMotion.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <functional>

namespace platform {

namespace {

// How long the portal may take to answer one reading.
constexpr int kCallTimeoutMs = 5000;

// The value inside however many variants the reply wraps it in (Read wraps it twice).
QVariant unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopReduceMotion::DesktopReduceMotion(const QDBusConnection& bus, QObject* parent)
    : ReduceMotion(parent), m_bus(bus) {
    if (!m_bus.isConnected()) {
        // With no bus, no reading can start, so start-up counts as ended at once and reduce stays
        // false.
        m_settled = true;
        return;
    }
    // The subscription comes before the first read so that a change made during the read is not
    // missed.
    m_bus.connect(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(interfaceName),
                  QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(QLatin1String(appearanceNamespace), QLatin1String(appearanceKey), true, [this] {
        read(QLatin1String(gnomeNamespace), QLatin1String(gnomeKey), true, [this] { m_settled = true; });
    });
}

void DesktopReduceMotion::read(const QString& nameSpace, const QString& key, bool readOne,
                               std::function<void()> otherwise) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(interfaceName),
        readOne ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
    call << nameSpace << key;
    // The watcher is parented to this object, and the timeout bounds each wait for an answer at
    // five seconds.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, nameSpace, key, readOne, otherwise = std::move(otherwise)] {
                watcher->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *watcher;
                if (reply.isError()) {
                    // A portal from before ReadOne answers Read with the same value, wrapped once more.
                    if (readOne && reply.error().type() == QDBusError::UnknownMethod) {
                        // The retry carries the same fallback, so a key missing on the older
                        // portal still moves on to the next key.
                        read(nameSpace, key, false, otherwise);
                        return;
                    }
                    otherwise();
                    return;
                }
                // A change that came while this reading was under way is newer: keep it.
                const Source source =
                    nameSpace == QLatin1String(appearanceNamespace) ? Source::appearance : Source::gnome;
                // For example, a SettingChanged for the appearance key during the GNOME reading
                // leaves m_source as appearance, so the reply is dropped and start-up ends.
                if (m_source == Source::appearance || (m_source == source)) {
                    m_settled = true;
                    return;
                }
                if (!apply(nameSpace, key, reply.argumentAt(0)))
                    otherwise();
                else
                    m_settled = true;
            });
}

bool DesktopReduceMotion::apply(const QString& nameSpace, const QString& key, const QVariant& wrapped) {
    const QVariant value = unwrapped(wrapped);
    if (nameSpace == QLatin1String(appearanceNamespace) && key == QLatin1String(appearanceKey)) {
        bool number = false;
        const qulonglong level = value.toULongLong(&number);
        // Unknown values count as no preference.
        set(Source::appearance, number && level == 1);
        return true;
    }
    if (nameSpace == QLatin1String(gnomeNamespace) && key == QLatin1String(gnomeKey)) {
        // The portal's own key, once it has answered, wins over GNOME's.
        if (m_source == Source::appearance)
            return true;
        if (value.metaType() != QMetaType::fromType<bool>())
            return false;
        set(Source::gnome, !value.toBool());
        return true;
    }
    return false;
}

void DesktopReduceMotion::settingChanged(const QString& nameSpace, const QString& key,
                                         const QDBusVariant& value) {
    // The result is ignored: an unknown key or a non-boolean GNOME value leaves the state as it
    // was.
    apply(nameSpace, key, value.variant());
}

void DesktopReduceMotion::set(Source source, bool reduce) {
    // The source is recorded even when the value is unchanged, so a later GNOME reading still sees
    // that the appearance key answered.
    m_source = source;
    if (reduce == m_reduce)
        return;
    m_reduce = reduce;
    emit changed(reduce);
}

} // namespace platform
