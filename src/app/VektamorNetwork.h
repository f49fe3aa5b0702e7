#pragma once

#include "platform/NetworkPaths.h"

#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

class TunnelConfiguration;

// "kind:" followed by the first 6 bytes of SHA-256 over the lower-cased gateway ("none" without one), in hex.
QString networkKey(const QString& kind, const std::optional<QString>& gateway);

// The tunnel's own gateway from its interface address "a.b.c.d/len": 10.8.0.1 inside 10.8.x.x,
// else the address with its last number replaced by 1; nothing for anything but dotted IPv4.
std::optional<QString> gatewayFromTunnelIP(const std::optional<QString>& address);
// The gateway of a tunnel's first interface address that gives one.
std::optional<QString> tunnelGateway(const TunnelConfiguration& configuration);

// The interface kind text of a path: "wifi", "cell", "eth" or "unknown".
QString interfaceKindText(const platform::NetworkPath& path);

struct NetworkIdentity {
    QString key = QStringLiteral("unknown");
    bool online = true;
    bool operator==(const NetworkIdentity&) const = default;
};

// The identity after one path update. Through a running tunnel the key computed before it came up
// is kept while the kind of interface stays the same.
NetworkIdentity nextNetworkIdentity(const NetworkIdentity& current, const platform::NetworkPath& path);

// The current network's key and whether it can carry traffic. Path updates arrive on the watcher's
// thread; the key and flag are guarded by a lock and may be read from any thread.
class VektamorNetwork : public QObject {
    Q_OBJECT
public:
    explicit VektamorNetwork(std::unique_ptr<platform::NetworkPaths> paths);
    ~VektamorNetwork() override;

    // The process's instance over the rtnetlink watcher; created, and started, on first use.
    static VektamorNetwork& shared();
    // Installs another instance; nullptr brings the watcher's back. The replacement rule is
    // SharedInstance's.
    static void setShared(std::shared_ptr<VektamorNetwork> network);

    QString key() const;
    bool online() const;
    NetworkIdentity identity() const;

    // Applies one path update; thread-safe.
    void applyPath(const platform::NetworkPath& path);

signals:
    // Emitted after an update changed the key or the flag, from the thread that delivered it (the
    // watcher's): receivers connect with themselves as the context, to hear of it on their own thread.
    void changed();

private:
    mutable std::mutex m_lock;
    NetworkIdentity m_identity;
    std::unique_ptr<platform::NetworkPaths> m_paths;
};
