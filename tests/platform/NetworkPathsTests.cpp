/*
 * Tests how a network path is built from links and routes, and the two NetworkPaths sources: a
 * scripted one driven by push, and the Linux watcher. derivePath gets fixed LinkInfo and RouteInfo
 * tables, and its whole NetworkPath is compared with the expected one. The watcher test checks
 * threading: reports are emitted on the watcher's own thread, and a receiver connected with a
 * context object gets them on that object's thread.
 */
#include "platform/NetworkPaths.h"

#include "common/EventLoopWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/socket.h>

using platform::derivePath;
using platform::InterfaceKind;
using platform::LinkInfo;
using platform::NetworkPath;
using platform::RouteInfo;

namespace {

// Fields in order: interface index, name, kind and whether the link is up. wifiDown shares index 3
// with wifi but is down.
const LinkInfo lo{1, QStringLiteral("lo"), InterfaceKind::Loopback, true};
const LinkInfo eth{2, QStringLiteral("eth0"), InterfaceKind::Wired, true};
const LinkInfo wifi{3, QStringLiteral("wlan0"), InterfaceKind::Wifi, true};
const LinkInfo tun{4, QStringLiteral("tun0"), InterfaceKind::Tunnel, true};
const LinkInfo wifiDown{3, QStringLiteral("wlan0"), InterfaceKind::Wifi, false};

// Builds a route out of the given interface index. A null gateway leaves the gateway unset. The
// default prefix length 0 makes a default route, while a longer prefix such as 24 does not.
RouteInfo defaultRoute(int index, const char* gateway, std::uint32_t metric = 0, int family = AF_INET,
                       int prefix = 0) {
    RouteInfo route;
    route.family = family;
    route.prefixLength = prefix;
    route.outputIndex = index;
    if (gateway)
        route.gateway = QString::fromLatin1(gateway);
    route.metric = metric;
    return route;
}

} // namespace

TEST(NetworkPaths, DerivesTheDefaultPath) {
    struct Row {
        const char* name;
        std::vector<LinkInfo> links;
        std::vector<RouteInfo> routes;
        NetworkPath expected;
    };
    // Expected NetworkPath, by position: whether a default path exists, the kinds the path goes
    // through with the first one in front, the kinds of up non-loopback links, and the gateway of
    // the chosen route. Metric 100 beats 600, IPv4 wins a tie, and a down link's route loses even
    // at metric 10. Prefix-1 routes on a tunnel count as default and put the tunnel first, and a
    // /24 alone leaves no path.
    const std::vector<Row> rows = {
        {"no routes", {lo, eth}, {}, {false, {}, {InterfaceKind::Wired}, std::nullopt}},
        {"wired with gateway",
         {lo, eth},
         {defaultRoute(2, "192.168.1.1")},
         {true, {InterfaceKind::Wired}, {InterfaceKind::Wired}, QStringLiteral("192.168.1.1")}},
        {"lowest metric wins",
         {lo, eth, wifi},
         {defaultRoute(2, "192.168.1.1", 100), defaultRoute(3, "10.0.0.1", 600)},
         {true,
          {InterfaceKind::Wired},
          {InterfaceKind::Wired, InterfaceKind::Wifi},
          QStringLiteral("192.168.1.1")}},
        {"IPv4 before IPv6 on equal metric",
         {lo, wifi},
         {defaultRoute(3, "fe80::1", 600, AF_INET6), defaultRoute(3, "10.0.0.1", 600)},
         {true, {InterfaceKind::Wifi}, {InterfaceKind::Wifi}, QStringLiteral("10.0.0.1")}},
        {"route over a down link is ignored",
         {lo, eth, wifiDown},
         {defaultRoute(3, "10.0.0.1", 10), defaultRoute(2, "192.168.1.1", 100)},
         {true, {InterfaceKind::Wired}, {InterfaceKind::Wired}, QStringLiteral("192.168.1.1")}},
        {"split tunnel routes put the tunnel first",
         {lo, wifi, tun},
         {defaultRoute(3, "10.0.0.1", 600), defaultRoute(4, nullptr, 0, AF_INET, 1)},
         {true,
          {InterfaceKind::Tunnel, InterfaceKind::Wifi},
          {InterfaceKind::Wifi, InterfaceKind::Tunnel},
          QStringLiteral("10.0.0.1")}},
        {"tunnel alone is satisfied",
         {lo, tun},
         {defaultRoute(4, nullptr)},
         {true, {InterfaceKind::Tunnel}, {InterfaceKind::Tunnel}, std::nullopt}},
        {"narrower routes are not default",
         {lo, eth},
         {defaultRoute(2, "192.168.1.1", 0, AF_INET, 24)},
         {false, {}, {InterfaceKind::Wired}, std::nullopt}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(derivePath(row.links, row.routes), row.expected) << row.name;
}

// push must emit pathChanged at once, with no event loop turn, and also set current().
TEST(NetworkPaths, ScriptedPathsEmitOnPush) {
    platform::ScriptedNetworkPaths paths;
    std::vector<NetworkPath> seen;
    QObject receiver;
    QObject::connect(&paths, &platform::NetworkPaths::pathChanged, &receiver,
                     [&](const NetworkPath& p) { seen.push_back(p); });
    paths.start();
    EXPECT_TRUE(paths.started());
    const NetworkPath path{true, {InterfaceKind::Wifi}, {InterfaceKind::Wifi}, QStringLiteral("10.0.0.1")};
    paths.push(path);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], path);
    EXPECT_EQ(paths.current(), path);
}

TEST(NetworkPaths, LinuxWatcherReportsFromItsOwnThreadAndReachesReceiversOnTheirs) {
    auto paths = platform::makeLinuxNetworkPaths();
    std::atomic<int> reports{0};
    std::atomic<bool> onMainThread{false};
    QThread* mainThread = QThread::currentThread();
    // A direct connection runs on whichever thread emits, so it records whether the watcher
    // reports from the main thread.
    QObject::connect(
        paths.get(), &platform::NetworkPaths::pathChanged, paths.get(),
        [&](const NetworkPath&) {
            if (QThread::currentThread() == mainThread)
                onMainThread = true;
            ++reports;
        },
        Qt::DirectConnection);
    // A receiver names itself as the context, and gets the report on its own thread.
    QObject receiver;
    int received = 0;
    bool receivedOnMainThread = true;
    // This receiver lives on the main thread, so its reports cross threads. That is why received
    // is checked only after waitUntil and not in the sleep loop below.
    QObject::connect(paths.get(), &platform::NetworkPaths::pathChanged, &receiver, [&](const NetworkPath&) {
        receivedOnMainThread = receivedOnMainThread && QThread::currentThread() == mainThread;
        ++received;
    });
    paths->start();
    // Without this thread's event loop: the first report must come on the watcher's own thread.
    const QDeadlineTimer deadline(testsupport::kFailsafeMs);
    // Sleeping handles no events here, so only the direct connection can count a report in this
    // loop.
    while (reports == 0 && !deadline.hasExpired())
        QThread::msleep(1);
    EXPECT_GE(reports.load(), 1);
    EXPECT_FALSE(onMainThread.load());
    EXPECT_TRUE(testsupport::waitUntil([&] { return received >= 1; }));
    EXPECT_TRUE(receivedOnMainThread);
    // The first report is the state at start; the loopback interface never shows as available.
    EXPECT_FALSE(paths->current().hasAvailable(InterfaceKind::Loopback));
    paths.reset(); // stops and joins the thread
}
