#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

enum class InterfaceKind { Wifi, Cellular, Wired, Tunnel, Loopback, Unknown };

// The system's current default path: whether it can carry traffic, which interfaces it runs
// through (a running VPN's tunnel interface first, then the physical one under it), which other
// interfaces are up, and the physical interface's gateway.
struct NetworkPath {
    bool satisfied = false;
    std::vector<InterfaceKind> used;
    std::vector<InterfaceKind> available;
    std::optional<QString> gateway;

    bool uses(InterfaceKind kind) const;
    bool hasAvailable(InterfaceKind kind) const;
    bool operator==(const NetworkPath&) const = default;
};

// Raw inputs read from the kernel, kept apart so the path rules can be tested with tables.
struct LinkInfo {
    int index = 0;
    QString name;
    InterfaceKind kind = InterfaceKind::Unknown;
    bool up = false; // administratively up and with carrier
};

struct RouteInfo {
    int family = 0; // AF_INET or AF_INET6
    int prefixLength = 0;
    int outputIndex = 0;
    std::optional<QString> gateway;
    std::uint32_t metric = 0;
};

// The default path from links and routes: the best default route (lowest metric, IPv4 before
// IPv6 on equal metrics) over an up physical link gives the used kind and the gateway; a route of
// prefix 0 or 1 over an up tunnel link puts the tunnel first in `used`.
NetworkPath derivePath(const std::vector<LinkInfo>& links, const std::vector<RouteInfo>& routes);

// Watches the default network path. pathChanged is emitted from the watcher's own thread, once
// at start and then on every change. Receivers connect with themselves as the context, so that
// each report is queued to the receiver's thread; only the network identity's locked update runs
// directly on the watcher's thread.
class NetworkPaths : public QObject {
    Q_OBJECT
public:
    ~NetworkPaths() override = default;
    virtual void start() = 0;
    virtual NetworkPath current() const = 0;

signals:
    void pathChanged(const platform::NetworkPath& path);
};

// Paths pushed by a test; push() emits on the calling thread.
class ScriptedNetworkPaths final : public NetworkPaths {
    Q_OBJECT
public:
    void start() override { m_started = true; }
    bool started() const { return m_started; }
    NetworkPath current() const override;
    void push(const NetworkPath& path);

private:
    mutable std::mutex m_mutex;
    NetworkPath m_path;
    bool m_started = false;
};

// The rtnetlink watcher, with its own thread.
std::unique_ptr<NetworkPaths> makeLinuxNetworkPaths();

} // namespace platform

Q_DECLARE_METATYPE(platform::NetworkPath)
