/*
 * Asks NetworkManager on the system bus for the SSIDs of the access points its Wi-Fi devices are
 * on. currentSSIDs lists the devices, keeps those whose DeviceType is Wi-Fi, then reads each one's
 * ActiveAccessPoint and that access point's Ssid through the property helper. Each call waits at
 * most kTimeoutMs; a failure anywhere gives an empty list or skips that device.
 */
#include "platform/WifiInfo.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint kDeviceTypeWifi = 2;
// A reply that does not come is not worth waiting for: the names only help typing.
constexpr int kTimeoutMs = 500;

// Reads one property through the Properties interface's Get; an error or timeout gives an invalid
// QVariant, which callers see as 0 or an empty path.
QVariant property(const QString& path, const QString& interface, const QString& name) {
    QDBusInterface properties(kService, path, kProperties, QDBusConnection::systemBus());
    properties.setTimeout(kTimeoutMs);
    QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), interface, name);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

} // namespace

QStringList NetworkManagerWifiInfo::currentSSIDs() const {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return {};
    QDBusInterface manager(kService, QStringLiteral("/org/freedesktop/NetworkManager"), kService, bus);
    if (!manager.isValid())
        return {};
    manager.setTimeout(kTimeoutMs);
    QDBusReply<QList<QDBusObjectPath>> devices = manager.call(QStringLiteral("GetDevices"));
    if (!devices.isValid())
        return {};
    QStringList ssids;
    for (const QDBusObjectPath& device : devices.value()) {
        const QString deviceInterface = kService + QStringLiteral(".Device");
        if (property(device.path(), deviceInterface, QStringLiteral("DeviceType")).toUInt() !=
            kDeviceTypeWifi)
            continue;
        const QVariant accessPoint = property(device.path(), deviceInterface + QStringLiteral(".Wireless"),
                                              QStringLiteral("ActiveAccessPoint"));
        const QString apPath = accessPoint.value<QDBusObjectPath>().path();
        // An empty path comes from a failed read, and "/" stands for no access point, so the
        // device is skipped.
        if (apPath.isEmpty() || apPath == QStringLiteral("/"))
            continue;
        const QByteArray ssid =
            property(apPath, kService + QStringLiteral(".AccessPoint"), QStringLiteral("Ssid")).toByteArray();
        // Empty bytes, as from a failed read, add no name to the list.
        if (!ssid.isEmpty())
            ssids.append(QString::fromUtf8(ssid));
    }
    return ssids;
}

} // namespace platform
