/*
 * Derives a key for the network the device is on and tracks it along with an online flag. Path
 * reports from the platform watcher reach applyPath, which runs nextNetworkIdentity under the
 * lock; that picks a kind with interfaceKindText and hashes kind and gateway with networkKey. The
 * process-wide instance lives in a SharedInstance holder that builds it over the Linux watcher on
 * first use. gatewayFromTunnelIP and tunnelGateway derive a tunnel's own gateway from its
 * addresses.
 */
#include "app/VektamorNetwork.h"

#include "config/core/TunnelConfiguration.h"

#include "platform/core/SharedInstance.h"

#include <QCryptographicHash>
#include <QStringList>
#include <algorithm>

QString networkKey(const QString& kind, const std::optional<QString>& gateway) {
    // Case is folded before hashing, so "FE80::1" and "fe80::1" give one key; an absent or empty
    // gateway hashes "none", so all such paths share one key per kind. Six digest bytes become 12
    // hex digits after "kind:".
    QString text = gateway ? gateway->toLower() : QString();
    if (text.isEmpty())
        text = QStringLiteral("none");
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return kind + QLatin1Char(':') + QString::fromLatin1(digest.left(6).toHex());
}

std::optional<QString> gatewayFromTunnelIP(const std::optional<QString>& address) {
    if (!address)
        return std::nullopt;
    const QStringList slashParts = address->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (slashParts.isEmpty())
        return std::nullopt;
    const QStringList parts = slashParts.first().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        // toInt accepts a sign and surrounding spaces; a number here is digits only.
        const bool digitsOnly =
            std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
        if (!ok || !digitsOnly || value < 0 || value > 255)
            return std::nullopt;
    }
    if (parts[0] == QLatin1String("10") && parts[1] == QLatin1String("8"))
        return QStringLiteral("10.8.0.1");
    return parts[0] + QLatin1Char('.') + parts[1] + QLatin1Char('.') + parts[2] + QStringLiteral(".1");
}

std::optional<QString> tunnelGateway(const TunnelConfiguration& configuration) {
    for (const IPAddressRange& range : configuration.interface.addresses) {
        if (std::optional<QString> gateway =
                gatewayFromTunnelIP(QString::fromStdString(range.stringRepresentation())))
            return gateway;
    }
    return std::nullopt;
}

QString interfaceKindText(const platform::NetworkPath& path) {
    using platform::InterfaceKind;
    // Interfaces in use win over merely available ones, in the order wifi, cellular, wired; a path
    // using only the tunnel falls back to available wifi or cellular, and available wired is not
    // checked.
    if (path.uses(InterfaceKind::Wifi))
        return QStringLiteral("wifi");
    if (path.uses(InterfaceKind::Cellular))
        return QStringLiteral("cell");
    if (path.uses(InterfaceKind::Wired))
        return QStringLiteral("eth");
    if (path.hasAvailable(InterfaceKind::Wifi))
        return QStringLiteral("wifi");
    if (path.hasAvailable(InterfaceKind::Cellular))
        return QStringLiteral("cell");
    return QStringLiteral("unknown");
}

NetworkIdentity nextNetworkIdentity(const NetworkIdentity& current, const platform::NetworkPath& path) {
    NetworkIdentity next = current;
    next.online = path.satisfied;
    // Offline keeps the last key, so only the flag changes.
    if (!path.satisfied)
        return next;
    const QString kind = interfaceKindText(path);
    // A gateway seen through a tunnel is never hashed. The key stays while its kind prefix
    // matches; a different known kind, such as "wifi:…" moving to "cell", gives "cell:" plus the
    // hash of "none", and an unknown kind keeps the old key.
    if (path.uses(platform::InterfaceKind::Tunnel)) {
        if (kind != QLatin1String("unknown") && !current.key.startsWith(kind + QLatin1Char(':')))
            next.key = networkKey(kind, std::nullopt);
    } else {
        next.key = networkKey(kind, path.gateway);
    }
    return next;
}

VektamorNetwork::VektamorNetwork(std::unique_ptr<platform::NetworkPaths> paths) : m_paths(std::move(paths)) {
    if (m_paths) {
        // The one direct connection: the update is applied on the watcher's thread, under the lock,
        // so a reader on any thread sees it as soon as the watcher has reported.
        connect(
            m_paths.get(), &platform::NetworkPaths::pathChanged, this,
            [this](const platform::NetworkPath& path) { applyPath(path); }, Qt::DirectConnection);
        // Connected before starting, so the watcher's first report already reaches applyPath.
        m_paths->start();
    }
}

VektamorNetwork::~VektamorNetwork() {
    // Stop the watcher before the lock and identity it updates go away.
    if (m_paths)
        disconnect(m_paths.get(), nullptr, this, nullptr);
    m_paths.reset();
}

namespace {

std::shared_ptr<VektamorNetwork> watchLinuxPaths() {
    return std::make_shared<VektamorNetwork>(platform::makeLinuxNetworkPaths());
}

// Never destroyed (the holder's rule), so the watcher thread is never stopped after the application
// object is gone.
platform::SharedInstance<VektamorNetwork>& networkHolder() {
    static platform::SharedInstance<VektamorNetwork>& instance =
        platform::SharedInstance<VektamorNetwork>::forProcess(&watchLinuxPaths);
    return instance;
}

} // namespace

VektamorNetwork& VektamorNetwork::shared() {
    return networkHolder().get();
}

void VektamorNetwork::setShared(std::shared_ptr<VektamorNetwork> network) {
    networkHolder().replace(std::move(network));
}

QString VektamorNetwork::key() const {
    std::lock_guard lock(m_lock);
    return m_identity.key;
}

bool VektamorNetwork::online() const {
    std::lock_guard lock(m_lock);
    return m_identity.online;
}

// Both fields come from one lock, so the pair belongs to a single update.
NetworkIdentity VektamorNetwork::identity() const {
    std::lock_guard lock(m_lock);
    return m_identity;
}

void VektamorNetwork::applyPath(const platform::NetworkPath& path) {
    bool changedNow = false;
    {
        std::lock_guard lock(m_lock);
        const NetworkIdentity next = nextNetworkIdentity(m_identity, path);
        changedNow = !(next == m_identity);
        m_identity = next;
    }
    // Emitted after the lock is released: a receiver on this thread that calls key() would
    // otherwise block on the non-recursive mutex it already holds.
    if (changedNow)
        emit changed();
}
