/*
 * Checks the route ranking rules: route keys, the latency factor, probe targets, the candidate
 * pool and rankConnectCandidates in its three regimes. With learning off, or with no in-pool arm
 * that has trials, candidates are sorted by measured latency, then load, then pool order. In
 * gaming mode a remembered sticky route moves to the front. With learning on and a usable arm, a
 * Thompson draw weighted by the latency factor decides. Excluded servers trail the rest, and an
 * overload backed by the defaults store reads the sticky route per network id. Most tests feed a
 * constant 0.5 uniform source so the draws repeat.
 */
#include "app/RouteRanking.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Builds a pool node with a fixed public address and port 51820 unless told otherwise; passing
// std::nullopt as the port makes a node that probeTarget rejects.
RouteNode node(const char* id, std::optional<int> load = std::nullopt, std::optional<int> port = 51820) {
    RouteNode n;
    n.id = QString::fromLatin1(id);
    n.publicIp = QStringLiteral("192.0.2.1");
    n.port = port;
    n.loadPct = load;
    return n;
}

// Turns the ranking's index order back into server ids so results compare against names(); every
// index must be valid for pool.
std::vector<QString> ids(const std::vector<RouteNode>& pool, const std::vector<std::size_t>& order) {
    std::vector<QString> result;
    for (std::size_t i : order)
        result.push_back(pool[i].id);
    return result;
}

std::vector<QString> names(std::initializer_list<const char*> list) {
    std::vector<QString> result;
    for (const char* s : list)
        result.push_back(QString::fromLatin1(s));
    return result;
}

// A uniform source that always returns 0.5, so each Thompson draw depends only on the arm's
// parameters and every run gives the same order.
const UniformSource kHalf = [] { return 0.5; };

// RankingInput holds pointers to pool and latencies, not copies, so both must outlive the returned
// input; every caller passes locals that live for the whole test.
RankingInput input(const std::vector<RouteNode>& pool, const RouteLatencies& latencies, const char* mode,
                   bool learning) {
    RankingInput in;
    in.pool = &pool;
    in.latencies = &latencies;
    in.mode = QString::fromLatin1(mode);
    in.learning = learning;
    return in;
}

// Builds an arm with the given key, port 51820, alpha, beta and trial count, with the other two
// fields zero; an arm with zero trials does not switch learning on.
VektamorBanditArm arm(const QString& key, double alpha, double beta, int trials) {
    return VektamorBanditArm{key, 51820, alpha, beta, 0, trials, 0};
}

} // namespace

TEST(RouteRanking, RouteKeysAndServerIds) {
    // A key is the server id and port joined by a colon, and a missing port is written as 0; an id
    // without a colon maps back to itself.
    EXPECT_EQ(routeKey(QStringLiteral("n1"), 443), QStringLiteral("n1:443"));
    EXPECT_EQ(routeKey(QStringLiteral("n1"), std::nullopt), QStringLiteral("n1:0"));
    EXPECT_EQ(serverIdOfRouteKey(QStringLiteral("n1:443")), QStringLiteral("n1"));
    EXPECT_EQ(serverIdOfRouteKey(QStringLiteral("auto")), QStringLiteral("auto"));
}

TEST(RouteRanking, LatencyFactors) {
    const RouteLatencies latencies = {{QStringLiteral("neg"), -1},
                                      {QStringLiteral("zero"), 0},
                                      {QStringLiteral("fast"), 5},
                                      {QStringLiteral("l20"), 20},
                                      {QStringLiteral("l40"), 40}};
    // No measurement and a negative one both give the neutral 0.5 and 0 ms gives 1.0; the 20 and
    // 40 ms values equal 1/(1 + 20/50) and 1/(1 + 40/50).
    EXPECT_DOUBLE_EQ(latencyFactor(node("none"), latencies), 0.5);
    EXPECT_DOUBLE_EQ(latencyFactor(node("neg"), latencies), 0.5);
    EXPECT_DOUBLE_EQ(latencyFactor(node("zero"), latencies), 1.0);
    EXPECT_DOUBLE_EQ(latencyFactor(node("fast"), latencies), 0.35);
    EXPECT_DOUBLE_EQ(latencyFactor(node("l20"), latencies), 1.0 / 1.4);
    EXPECT_NEAR(latencyFactor(node("l40"), latencies), 0.5556, 1e-4);
}

TEST(RouteRanking, ProbeTargets) {
    RouteNode bridged = node("a");
    bridged.tcpBridgePort = 8443;
    // A TCP bridge port, when set, wins over the plain port; a node lacking either its public
    // address or any port has no probe target.
    EXPECT_EQ(probeTarget(bridged)->port, 8443);
    EXPECT_EQ(probeTarget(node("b"))->port, 51820);
    RouteNode noAddress = node("c");
    noAddress.publicIp.reset();
    EXPECT_FALSE(probeTarget(noAddress));
    EXPECT_FALSE(probeTarget(node("d", std::nullopt, std::nullopt)));
}

TEST(RouteRanking, PoolIsTheMeasuredServers) {
    const std::vector<RouteNode> nodes = {node("a"), node("b")};
    // A non-empty latency map limits the pool to measured servers; an empty map leaves every node
    // in.
    EXPECT_EQ(candidatePool(nodes, {{QStringLiteral("b"), 40}}).size(), 1u);
    EXPECT_EQ(candidatePool(nodes, {}).size(), 2u);
}

TEST(RouteRanking, PlainLatencyOrder) {
    struct Row {
        const char* name;
        std::vector<RouteNode> pool;
        RouteLatencies latencies;
        std::vector<QString> expected;
    };
    // Each row isolates one rule of the plain order. Measured servers come first, by latency;
    // unmeasured ones are ordered by load, with a missing load read as 0. Equal latency falls back
    // to load, and full ties keep pool order, so the sort must be stable.
    const std::vector<Row> rows = {
        {"unmeasured by load", {node("l10", 10), node("l5", 5)}, {}, names({"l5", "l10"})},
        {"no load ranks as 0", {node("l1", 1), node("none")}, {}, names({"none", "l1"})},
        {"measured before unmeasured",
         {node("u", 0), node("m")},
         {{QStringLiteral("m"), 900}},
         names({"m", "u"})},
        {"equal cost by load",
         {node("x", 7), node("y", 3)},
         {{QStringLiteral("x"), 40}, {QStringLiteral("y"), 40}},
         names({"y", "x"})},
        {"equal everything keeps order",
         {node("p", 2), node("q", 2), node("r", 2)},
         {},
         names({"p", "q", "r"})},
    };
    // Learning is off and no row has arms, so only the plain order applies.
    for (const auto& row : rows)
        EXPECT_EQ(
            ids(row.pool, rankConnectCandidates(input(row.pool, row.latencies, "normal", false), kHalf)),
            row.expected)
            << row.name;
}

TEST(RouteRanking, GamingMovesTheStickyRouteFirst) {
    const std::vector<RouteNode> pool = {node("a"), node("b"), node("c")};
    const RouteLatencies latencies = {
        {QStringLiteral("a"), 10}, {QStringLiteral("b"), 20}, {QStringLiteral("c"), 30}};
    auto in = input(pool, latencies, "gaming", true);
    // The sticky key names server c, which jumps ahead of the faster a and b; a key for a server
    // outside the pool changes nothing.
    in.gamingSticky = QStringLiteral("c:51820");
    EXPECT_EQ(ids(pool, rankConnectCandidates(in, kHalf)), names({"c", "a", "b"}));
    in.gamingSticky = QStringLiteral("zz:51820");
    EXPECT_EQ(ids(pool, rankConnectCandidates(in, kHalf)), names({"a", "b", "c"}));
    // Arms play no part in gaming mode.
    in.arms[QStringLiteral("c:51820")] = arm(QStringLiteral("c:51820"), 100, 1, 10);
    // With the sticky cleared, c falls back to last by latency despite a heavily favourable arm
    // with trials.
    in.gamingSticky.reset();
    EXPECT_EQ(ids(pool, rankConnectCandidates(in, kHalf)), names({"a", "b", "c"}));
}

TEST(RouteRanking, ArmsWithoutTrialsKeepLatencyOrder) {
    const std::vector<RouteNode> pool = {node("slow"), node("fast")};
    const RouteLatencies latencies = {{QStringLiteral("slow"), 300}, {QStringLiteral("fast"), 30}};
    auto in = input(pool, latencies, "normal", true);
    // The strong arm on slow has zero trials, so no Thompson draw happens and 30 ms beats 300 ms.
    in.arms[QStringLiteral("slow:51820")] = arm(QStringLiteral("slow:51820"), 100, 1, 0);
    EXPECT_EQ(ids(pool, rankConnectCandidates(in, kHalf)), names({"fast", "slow"}));
}

TEST(RouteRanking, ThompsonSamplingFollowsTheArms) {
    const std::vector<RouteNode> pool = {node("bad"), node("good"), node("fresh")};
    const RouteLatencies latencies = {
        {QStringLiteral("bad"), 40}, {QStringLiteral("good"), 40}, {QStringLiteral("fresh"), 40}};
    auto in = input(pool, latencies, "normal", true);
    // bad has alpha 1 and beta 60, good the reverse, and fresh has no arm; only a real random
    // source lets the draws vary across the 200 runs.
    in.arms[QStringLiteral("bad:51820")] = arm(QStringLiteral("bad:51820"), 1, 60, 8);
    in.arms[QStringLiteral("good:51820")] = arm(QStringLiteral("good:51820"), 60, 1, 8);
    // A fixed seed: the 190-in-200 bar holds for most seeds, not every one, and a test must not
    // fail by chance.
    std::mt19937_64 engine(20261216);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const UniformSource uniform = [&] { return unit(engine); };
    int goodFirst = 0;
    for (int i = 0; i < 200; ++i)
        if (pool[rankConnectCandidates(in, uniform).front()].id == QStringLiteral("good"))
            ++goodFirst;
    EXPECT_GT(goodFirst, 190);
}

TEST(RouteRanking, ThompsonScoreWeighsLatencyAndKeepsTiesStable) {
    // With a constant random source the Beta sample depends on the arm only, so equal arms leave
    // the latency factor to decide, and equal factors keep pool order.
    const std::vector<RouteNode> pool = {node("l5"), node("l40"), node("l40b"), node("none")};
    const RouteLatencies latencies = {
        {QStringLiteral("l5"), 5}, {QStringLiteral("l40"), 40}, {QStringLiteral("l40b"), 40}};
    auto in = input(pool, latencies, "normal", true);
    for (const auto& n : pool)
        in.arms[routeKey(n)] = arm(routeKey(n), 2, 2, 1);
    // All arms are equal, so the latency factor orders them: l40 and l40b at about 0.556, none at
    // the neutral 0.5, l5 at 0.35. The higher factor ranks first, and l40 stays ahead of l40b by
    // pool order.
    EXPECT_EQ(ids(pool, rankConnectCandidates(in, kHalf)), names({"l40", "l40b", "none", "l5"}));
}

TEST(RouteRanking, PriorForPort443WithoutArm) {
    // Same latency; the node on 443 without an arm samples from Beta(3, 1), the other from Beta(1, 1).
    const std::vector<RouteNode> pool = {node("plain", std::nullopt, 51820), node("tls", std::nullopt, 443)};
    const RouteLatencies latencies = {{QStringLiteral("plain"), 40}, {QStringLiteral("tls"), 40}};
    auto in = input(pool, latencies, "normal", true);
    // Arms of servers outside the pool do not switch learning on.
    in.arms[QStringLiteral("other:1")] = arm(QStringLiteral("other:1"), 1, 1, 3);
    // Only the out-of-pool arm exists, so learning stays off, and equal latency with no load keeps
    // pool order.
    EXPECT_EQ(ids(pool, rankConnectCandidates(in, kHalf)), names({"plain", "tls"}));
    in.arms[QStringLiteral("plain:51820")] = arm(QStringLiteral("plain:51820"), 1, 1, 3);
    // Now plain has an arm with trials, so Thompson runs, and tls, drawing from its 443 prior,
    // outranks plain.
    EXPECT_EQ(ids(pool, rankConnectCandidates(in, kHalf)), names({"tls", "plain"}));
}

TEST(RouteRanking, ExcludedServersGoLast) {
    const std::vector<RouteNode> pool = {node("A"), node("B"), node("C")};
    const RouteLatencies latencies = {
        {QStringLiteral("A"), 10}, {QStringLiteral("B"), 20}, {QStringLiteral("C"), 30}};
    auto in = input(pool, latencies, "normal", false);
    in.excluded = {QStringLiteral("A")};
    // Excluded servers move behind the rest but keep their latency order among themselves; when
    // all are excluded, the plain latency order is what remains.
    EXPECT_EQ(ids(pool, rankConnectCandidates(in, kHalf)), names({"B", "C", "A"}));
    in.excluded = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    EXPECT_EQ(ids(pool, rankConnectCandidates(in, kHalf)), names({"A", "B", "C"}));
    const std::vector<RouteNode> empty;
    // An empty pool yields an empty order, even with learning on.
    EXPECT_TRUE(rankConnectCandidates(input(empty, latencies, "normal", true), kHalf).empty());
}

TEST(RouteRanking, ReadsArmsAndStickyFromDefaults) {
    platform::MemoryUserDefaults defaults;
    const QString net = QStringLiteral("eth:140bedbf9c3f");
    // Stores b's route as the gaming sticky for this network id; the overload below looks it up by
    // the same id.
    saveGamingSticky(defaults, true, QStringLiteral("b:51820"), net);
    const std::vector<RouteNode> pool = {node("a"), node("b")};
    const RouteLatencies latencies = {{QStringLiteral("a"), 10}, {QStringLiteral("b"), 20}};
    // This overload reads arms and the sticky route from the defaults store and returns nodes
    // rather than indices, so b leads despite a's 10 ms.
    const auto ranked = rankConnectCandidates(pool, latencies, net, QStringLiteral("gaming"), true, {},
                                              defaults, 1'800'000'000.0, kHalf);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].id, QStringLiteral("b"));
}

TEST(RouteRanking, PreferredNode) {
    const std::vector<RouteNode> nodes = {node("a"), node("b"), node("c")};
    const RouteLatencies latencies = {{QStringLiteral("b"), 30}, {QStringLiteral("c"), 30}};
    // A preferred id present in the list wins even when unmeasured. An unknown or absent
    // preference falls to the first measured node, which is b by pool order in the 30 ms tie with
    // c. No measurements at all give no index.
    EXPECT_EQ(preferredNodeIndex(nodes, latencies, QStringLiteral("a")), 0u);
    EXPECT_EQ(preferredNodeIndex(nodes, latencies, QStringLiteral("gone")), 1u);
    EXPECT_EQ(preferredNodeIndex(nodes, latencies, std::nullopt), 1u);
    EXPECT_EQ(preferredNodeIndex(nodes, {}, std::nullopt), std::nullopt);
}
