/*
 * Tests the pure helpers that turn a platform network path into a key, and the VektamorNetwork
 * object that applies paths pushed by a scripted path watcher. Each path is built with the local
 * `path` helper. The object's key and online flag are read straight after each push. Its `changed`
 * signal is counted through a receiver QObject. The last test pushes from a second thread to show
 * that the state is updated on the watcher's thread and the signal reaches the receiver through
 * the receiver's own event loop.
 */
#include "app/VektamorNetwork.h"

#include "common/EventLoopWait.h"

#include <QCryptographicHash>
#include <QThread>
#include <gtest/gtest.h>

using platform::InterfaceKind;
using platform::NetworkPath;

namespace {

// Takes the gateway before the available kinds, although NetworkPath stores them the other way
// round, so that most calls can leave `available` at its empty default.
NetworkPath path(bool satisfied, std::vector<InterfaceKind> used, std::optional<QString> gateway,
                 std::vector<InterfaceKind> available = {}) {
    return NetworkPath{satisfied, std::move(used), std::move(available), std::move(gateway)};
}

} // namespace

TEST(VektamorNetwork, NetworkKeyHashesTheLowerCasedGateway) {
    EXPECT_EQ(networkKey(QStringLiteral("eth"), std::nullopt), QStringLiteral("eth:140bedbf9c3f"));
    EXPECT_EQ(networkKey(QStringLiteral("eth"), QString()), networkKey(QStringLiteral("eth"), std::nullopt));
    // The gateway is lower-cased before hashing, so IPv6 gateways that differ only in letter case
    // map to one network.
    EXPECT_EQ(networkKey(QStringLiteral("wifi"), QStringLiteral("FE80::1")),
              networkKey(QStringLiteral("wifi"), QStringLiteral("fe80::1")));
    const QByteArray digest = QCryptographicHash::hash("192.168.1.1", QCryptographicHash::Sha256);
    EXPECT_EQ(networkKey(QStringLiteral("wifi"), QStringLiteral("192.168.1.1")),
              QStringLiteral("wifi:") + QString::fromLatin1(digest.left(6).toHex()));
}

// Each row pairs a tunnel address with the gateway it must yield; an absent gateway means the
// address is refused. The refused rows cover an IPv6 address, an octet above 255, only three
// parts, no address at all, a bare prefix, a leading sign and a non-digit.
TEST(VektamorNetwork, GatewayFromTunnelAddress) {
    struct Row {
        std::optional<const char*> address;
        std::optional<const char*> gateway;
    };
    const std::vector<Row> rows = {
        {"10.8.3.7/24", "10.8.0.1"},  {"10.66.5.9/32", "10.66.5.1"},   {"192.168.7.20", "192.168.7.1"},
        {"fd00::2/64", std::nullopt}, {"10.8.300.1/24", std::nullopt}, {"10.8.1", std::nullopt},
        {std::nullopt, std::nullopt}, {"/24", std::nullopt},           {"10..8.1.2/8", "10.8.0.1"},
        {"+1.2.3.4/8", std::nullopt}, {"1.2.3.x/8", std::nullopt},
    };
    for (const auto& row : rows) {
        const std::optional<QString> input =
            row.address ? std::optional<QString>(QString::fromLatin1(*row.address)) : std::nullopt;
        const auto expected =
            row.gateway ? std::optional<QString>(QString::fromLatin1(*row.gateway)) : std::nullopt;
        // The streamed address labels a failing row in the output, since all rows share one
        // assertion.
        EXPECT_EQ(gatewayFromTunnelIP(input), expected) << (row.address ? *row.address : "(absent)");
    }
}

// A tunnel in the used list is skipped in favour of the next used kind. When only a tunnel is
// used, the available list is consulted, and there only Wi-Fi and cellular count: a wired entry
// there still yields "unknown".
TEST(VektamorNetwork, InterfaceKindFirstMatchWins) {
    EXPECT_EQ(interfaceKindText(path(true, {InterfaceKind::Tunnel, InterfaceKind::Wifi}, std::nullopt)),
              QStringLiteral("wifi"));
    EXPECT_EQ(interfaceKindText(path(true, {InterfaceKind::Cellular}, std::nullopt)), QStringLiteral("cell"));
    EXPECT_EQ(interfaceKindText(path(true, {InterfaceKind::Wired}, std::nullopt, {InterfaceKind::Wifi})),
              QStringLiteral("eth"));
    EXPECT_EQ(interfaceKindText(path(true, {InterfaceKind::Tunnel}, std::nullopt, {InterfaceKind::Wifi})),
              QStringLiteral("wifi"));
    EXPECT_EQ(interfaceKindText(path(true, {InterfaceKind::Tunnel}, std::nullopt, {InterfaceKind::Cellular})),
              QStringLiteral("cell"));
    EXPECT_EQ(interfaceKindText(path(true, {InterfaceKind::Tunnel}, std::nullopt, {InterfaceKind::Wired})),
              QStringLiteral("unknown"));
}

TEST(VektamorNetwork, KeyFollowsPathsAndSurvivesTheTunnel) {
    auto scripted = std::make_unique<platform::ScriptedNetworkPaths>();
    auto* paths = scripted.get();
    VektamorNetwork network(std::move(scripted));
    EXPECT_TRUE(paths->started());
    // Before any path has been pushed, the key is "unknown" and the network already counts as
    // online.
    EXPECT_EQ(network.key(), QStringLiteral("unknown"));
    EXPECT_TRUE(network.online());

    int changes = 0;
    QObject receiver;
    // The receiver lives on this thread, so a push made here emits `changed` before `push`
    // returns, which is why the counts are checked straight after each push.
    QObject::connect(&network, &VektamorNetwork::changed, &receiver, [&] { ++changes; });

    const QString wifiKey = networkKey(QStringLiteral("wifi"), QStringLiteral("192.168.1.1"));
    paths->push(path(true, {InterfaceKind::Wifi}, QStringLiteral("192.168.1.1")));
    EXPECT_EQ(network.key(), wifiKey);
    EXPECT_EQ(changes, 1);

    // The VPN comes up over the same Wi-Fi: the key stays.
    paths->push(path(true, {InterfaceKind::Tunnel, InterfaceKind::Wifi}, std::nullopt));
    EXPECT_EQ(network.key(), wifiKey);
    // The count stays at one because keeping the same key emits no `changed`.
    EXPECT_EQ(changes, 1);

    // Moving to a wired network while the VPN runs: the "eth" key of no gateway.
    paths->push(path(true, {InterfaceKind::Tunnel, InterfaceKind::Wired}, QStringLiteral("10.0.0.1")));
    EXPECT_EQ(network.key(), QStringLiteral("eth:140bedbf9c3f"));

    // Not satisfied: offline, key kept.
    paths->push(path(false, {}, std::nullopt));
    EXPECT_FALSE(network.online());
    EXPECT_EQ(network.key(), QStringLiteral("eth:140bedbf9c3f"));

    // A satisfied path without a tunnel always sets the key, even for an unknown kind.
    paths->push(path(true, {}, QStringLiteral("10.1.1.1")));
    EXPECT_TRUE(network.online());
    EXPECT_EQ(network.key(), networkKey(QStringLiteral("unknown"), QStringLiteral("10.1.1.1")));
}

TEST(VektamorNetwork, TunnelWithUnknownKindKeepsTheKey) {
    NetworkIdentity identity;
    // Drives the pure transition directly from a default NetworkIdentity. A satisfied tunnel-only
    // path sets the online flag, while the key stays at the starting "unknown".
    const auto next = nextNetworkIdentity(identity, path(true, {InterfaceKind::Tunnel}, std::nullopt));
    EXPECT_EQ(next.key, QStringLiteral("unknown"));
    EXPECT_TRUE(next.online);
}

TEST(VektamorNetwork, UpdatesFromTheWatchersThreadAreAppliedThereAndReachReceiversOnTheirs) {
    auto scripted = std::make_unique<platform::ScriptedNetworkPaths>();
    auto* paths = scripted.get();
    VektamorNetwork network(std::move(scripted));
    QObject receiver;
    int changes = 0;
    bool onReceiverThread = true;
    // The flag latches false if any emission reaches the slot on a thread other than the
    // receiver's.
    QObject::connect(&network, &VektamorNetwork::changed, &receiver, [&] {
        onReceiverThread = onReceiverThread && QThread::currentThread() == receiver.thread();
        ++changes;
    });

    std::unique_ptr<QThread> watcher(QThread::create(
        [paths] { paths->push(path(true, {InterfaceKind::Wifi}, QStringLiteral("192.168.1.1"))); }));
    watcher->start();
    // Joining the watcher before the checks means the push, and the update it triggers, have both
    // completed.
    ASSERT_TRUE(watcher->wait(5000));
    // Applied under the lock on the watcher's thread; the receiver hears of it through its own loop.
    EXPECT_EQ(network.key(), networkKey(QStringLiteral("wifi"), QStringLiteral("192.168.1.1")));
    // No slot has run yet: the signal crossed threads and waits in this thread's event queue until
    // `waitUntil` lets the loop run.
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return changes == 1; }));
    EXPECT_TRUE(onReceiverThread);
}
