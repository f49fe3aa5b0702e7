// The default path as seen through rtnetlink: a monitor socket wakes a worker thread on link,
// address and route changes; the worker then re-reads links and routes with dump requests.
#include "platform/Netlink.h"
#include "platform/NetworkPaths.h"
#include "platform/core/UniqueFd.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
// <net/if.h> must come before the kernel headers, which would otherwise define the same flags.
#include <net/if.h>
#include <net/if_arp.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Kernel interface names never hold a slash, but the name is used in a sysfs path: check anyway.
bool safeInterfaceName(const QString& name) {
    // Besides the slash, "." and ".." are refused so the sysfs path cannot leave /sys/class/net,
    // and names of IFNAMSIZ characters or more are refused.
    return !name.isEmpty() && name.size() < IFNAMSIZ && !name.contains(QLatin1Char('/')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

// Goes from the most specific sign to the least: loopback flags, then the sysfs wireless
// directories, the uevent DEVTYPE, a tun_flags file and a wwan name prefix, and only then the
// hardware type. So a WireGuard or tun device is a tunnel whatever its type, and an Ethernet-type
// Wi-Fi card is Wifi, not Wired.
InterfaceKind kindOf(const QString& name, unsigned type, unsigned flags) {
    if ((flags & IFF_LOOPBACK) != 0 || type == ARPHRD_LOOPBACK)
        return InterfaceKind::Loopback;
    if (safeInterfaceName(name)) {
        const QString base = QStringLiteral("/sys/class/net/") + name;
        if (QFileInfo::exists(base + QStringLiteral("/wireless")) ||
            QFileInfo::exists(base + QStringLiteral("/phy80211")))
            return InterfaceKind::Wifi;
        QFile uevent(base + QStringLiteral("/uevent"));
        if (uevent.open(QIODevice::ReadOnly)) {
            // Only the first 4096 bytes are read, and DEVTYPE lines must match in full.
            const QByteArray text = uevent.read(4096);
            for (const QByteArray& line : text.split('\n')) {
                if (line == "DEVTYPE=wlan")
                    return InterfaceKind::Wifi;
                if (line == "DEVTYPE=wwan")
                    return InterfaceKind::Cellular;
                if (line == "DEVTYPE=wireguard")
                    return InterfaceKind::Tunnel;
            }
        }
        if (QFileInfo::exists(base + QStringLiteral("/tun_flags")))
            return InterfaceKind::Tunnel;
        if (name.startsWith(QLatin1String("wwan")))
            return InterfaceKind::Cellular;
    }
    // Also reached for an unsafe name, so such a link is classed by hardware type alone.
    switch (type) {
    case ARPHRD_ETHER:
        return InterfaceKind::Wired;
    case ARPHRD_NONE:
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
        return InterfaceKind::Tunnel;
    default:
        return InterfaceKind::Unknown;
    }
}

// The length checks keep inet_ntop from reading past a short attribute; the buffer fits the
// longest IPv6 text.
std::optional<QString> addressText(int family, const void* data, std::size_t length) {
    char text[INET6_ADDRSTRLEN] = {};
    if ((family == AF_INET && length >= 4) || (family == AF_INET6 && length >= 16)) {
        if (::inet_ntop(family, data, text, sizeof text) != nullptr)
            return QString::fromLatin1(text);
    }
    return std::nullopt;
}

// Sends one dump request and hands every answer to `onMessage`; false when the dump did not end
// as the kernel ends a whole one.
bool dumpRequest(int fd, std::uint16_t type, int family, std::uint32_t sequence,
                 const std::function<void(const nlmsghdr*)>& onMessage) {
    // The family byte comes first in both rtmsg and ifinfomsg, so this one rtmsg body serves link
    // dumps as well as route dumps filtered by family.
    NetlinkRequest<rtmsg> request;
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtm_family = static_cast<unsigned char>(family);
    // The callback never stops the dump, so only `done` counts as a whole one.
    return netlinkExchange(fd, request, [&](const nlmsghdr& header) {
               onMessage(&header);
               return true;
           }) == NetlinkEnd::done;
}

std::vector<LinkInfo> readLinks(int fd, std::uint32_t sequence) {
    std::vector<LinkInfo> links;
    // The dump's result is ignored: a failed or cut-short dump yields the links read so far,
    // possibly none.
    dumpRequest(fd, RTM_GETLINK, AF_UNSPEC, sequence, [&](const nlmsghdr* header) {
        if (header->nlmsg_type != RTM_NEWLINK || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
        LinkInfo link;
        link.index = info->ifi_index;
        unsigned attributesLength = IFLA_PAYLOAD(header);
        for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, attributesLength);
             attribute = RTA_NEXT(attribute, attributesLength)) {
            if (attribute->rta_type == IFLA_IFNAME) {
                const auto* name = static_cast<const char*>(RTA_DATA(attribute));
                // strnlen bounds the name by the attribute payload, so a name without its
                // terminating zero still ends inside the attribute.
                link.name =
                    QString::fromLatin1(name, static_cast<qsizetype>(strnlen(name, RTA_PAYLOAD(attribute))));
            }
        }
        // IFF_RUNNING stands for carrier, so a link that is up but has no cable or association
        // counts as down.
        link.up = (info->ifi_flags & IFF_UP) != 0 && (info->ifi_flags & IFF_RUNNING) != 0;
        link.kind = kindOf(link.name, info->ifi_type, info->ifi_flags);
        links.push_back(link);
    });
    return links;
}

void readRoutes(int fd, int family, std::uint32_t sequence, std::vector<RouteInfo>& routes) {
    dumpRequest(fd, RTM_GETROUTE, family, sequence, [&](const nlmsghdr* header) {
        if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return;
        const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(header));
        // Keeps only unicast routes with prefix 0 or 1 outside the local table, which are the
        // defaults and split defaults that derivePath looks at. Prefix-1 routes over physical
        // links are kept here but dropped by derivePath.
        if (info->rtm_type != RTN_UNICAST || info->rtm_dst_len > 1 || info->rtm_table == RT_TABLE_LOCAL)
            return;
        RouteInfo route;
        route.family = info->rtm_family;
        route.prefixLength = info->rtm_dst_len;
        unsigned attributesLength = RTM_PAYLOAD(header);
        for (auto* attribute = RTM_RTA(info); RTA_OK(attribute, attributesLength);
             attribute = RTA_NEXT(attribute, attributesLength)) {
            switch (attribute->rta_type) {
            case RTA_OIF:
                // A value is taken only when the payload holds all of it; otherwise the defaults
                // stay (index 0, which no kernel link uses, and metric 0).
                if (RTA_PAYLOAD(attribute) >= sizeof(int))
                    route.outputIndex = *static_cast<const int*>(RTA_DATA(attribute));
                break;
            case RTA_GATEWAY:
                route.gateway = addressText(route.family, RTA_DATA(attribute), RTA_PAYLOAD(attribute));
                break;
            case RTA_PRIORITY:
                if (RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
                    route.metric = *static_cast<const std::uint32_t*>(RTA_DATA(attribute));
                break;
            case RTA_MULTIPATH:
                // Take the first next hop of a multipath route.
                if (RTA_PAYLOAD(attribute) >= sizeof(rtnexthop) && route.outputIndex == 0) {
                    const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
                    if (hop->rtnh_len >= sizeof(rtnexthop) && hop->rtnh_len <= RTA_PAYLOAD(attribute)) {
                        route.outputIndex = hop->rtnh_ifindex;
                        unsigned hopLength =
                            hop->rtnh_len - static_cast<unsigned>(RTNH_ALIGN(sizeof(rtnexthop)));
                        for (auto* inner = RTNH_DATA(hop); RTA_OK(inner, hopLength);
                             inner = RTA_NEXT(inner, hopLength)) {
                            if (inner->rta_type == RTA_GATEWAY)
                                route.gateway =
                                    addressText(route.family, RTA_DATA(inner), RTA_PAYLOAD(inner));
                        }
                    }
                }
                break;
            default:
                break;
            }
        }
        // Routes are kept even when no output index was found; derivePath then finds no link for
        // index 0 and skips them.
        routes.push_back(route);
    });
}

class LinuxNetworkPaths;

// Works on the paths object's own thread. begin() creates its sockets, notifier and timer there,
// so they belong to that thread.
class Watcher : public QObject {
public:
    explicit Watcher(LinuxNetworkPaths* owner) : m_owner(owner) {}
    void begin();

private:
    void drain();
    void refresh();

    LinuxNetworkPaths* m_owner;
    UniqueFd m_monitor;
    UniqueFd m_query;
    // Each dump takes the next number, so answers left over from an earlier dump cannot be
    // mistaken for the current one's.
    std::uint32_t m_sequence = 1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_settle = nullptr;
};

class LinuxNetworkPaths final : public NetworkPaths {
public:
    LinuxNetworkPaths() {
        m_thread.setObjectName(QStringLiteral("network-paths"));
        m_watcher = new Watcher(this);
        m_watcher->moveToThread(&m_thread);
        // The watcher is deleted on its own thread once that thread finishes, which the destructor
        // waits for.
        QObject::connect(&m_thread, &QThread::finished, m_watcher, &QObject::deleteLater);
    }
    ~LinuxNetworkPaths() override {
        m_thread.quit();
        m_thread.wait();
        // If start() was never called the thread never ran, so the deleteLater connection never
        // fires and the watcher is deleted here instead.
        if (!m_started)
            delete m_watcher;
    }

    void start() override {
        std::lock_guard lock(m_mutex);
        if (m_started)
            return;
        m_started = true;
        m_thread.start();
        // begin() is queued to the worker thread, so the objects it creates live there.
        QMetaObject::invokeMethod(
            m_watcher, [watcher = m_watcher] { watcher->begin(); }, Qt::QueuedConnection);
    }

    NetworkPath current() const override {
        std::lock_guard lock(m_mutex);
        return m_path;
    }

    // Called on the watcher thread.
    void publish(const NetworkPath& path, bool force) {
        {
            std::lock_guard lock(m_mutex);
            // Unforced publishes drop unchanged paths. The publish from begin() is forced, so
            // pathChanged fires once at start even for an unsatisfied path.
            if (!force && m_path == path)
                return;
            m_path = path;
        }
        emit pathChanged(path);
    }

private:
    mutable std::mutex m_mutex;
    NetworkPath m_path;
    bool m_started = false;
    QThread m_thread;
    Watcher* m_watcher;
};

void Watcher::begin() {
    // The request socket gets the one-second timeout; the monitor socket is non-blocking so that
    // drain can read until nothing is left.
    m_query.reset(openNetlinkRequestSocket(NETLINK_ROUTE));
    m_monitor.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (m_monitor.get() >= 0) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // Address groups are joined even though only links and routes are read, so an address
        // change also triggers a re-read.
        local.nl_groups =
            RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(m_monitor.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            m_notifier = new QSocketNotifier(m_monitor.get(), QSocketNotifier::Read, this);
            QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
        } else {
            // Without a monitor no changes are seen, but the first state is still published below.
            m_monitor.reset();
        }
    }
    // Changes come in bursts (link, addresses, routes); read the state once they settle.
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(50);
    QObject::connect(m_settle, &QTimer::timeout, this, [this] { refresh(); });

    // With no request socket the lists stay empty and the published path is unsatisfied.
    std::vector<RouteInfo> routes;
    std::vector<LinkInfo> links;
    if (m_query.get() >= 0) {
        links = readLinks(m_query.get(), m_sequence++);
        readRoutes(m_query.get(), AF_INET, m_sequence++, routes);
        readRoutes(m_query.get(), AF_INET6, m_sequence++, routes);
    }
    m_owner->publish(derivePath(links, routes), true);
}

// Reads and discards every queued notification so the notifier does not fire again for the same
// data, then restarts the settle timer.
void Watcher::drain() {
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t received = ::recv(m_monitor.get(), buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // ENOBUFS means notifications were dropped: the refresh below re-reads everything anyway.
        if (received <= 0)
            break;
    }
    // start() restarts a running single-shot timer, so a burst of changes gives one refresh 50 ms
    // after the last notification.
    m_settle->start();
}

void Watcher::refresh() {
    // Without a request socket the last published path stays.
    if (m_query.get() < 0)
        return;
    std::vector<RouteInfo> routes;
    const auto links = readLinks(m_query.get(), m_sequence++);
    readRoutes(m_query.get(), AF_INET, m_sequence++, routes);
    readRoutes(m_query.get(), AF_INET6, m_sequence++, routes);
    m_owner->publish(derivePath(links, routes), false);
}

} // namespace

std::unique_ptr<NetworkPaths> makeLinuxNetworkPaths() {
    return std::make_unique<LinuxNetworkPaths>();
}

} // namespace platform
