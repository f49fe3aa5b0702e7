/*
 * Tests the route bandit, which keeps one arm per mode, network and route key in user defaults.
 * Each arm holds Beta parameters alpha and beta, a trial count, the last reward, a port and an
 * update time. updateArm loads the store, decays the stored arm toward its prior by whole days,
 * applies an outcome and writes the store back. banditArms returns decayed arms for one mode and
 * network without writing. The store round-trips through JSON bytes and reads as empty when
 * malformed. Also covered: gamma draws from a supplied uniform source, and the gaming sticky route
 * kept per network.
 */
#include "app/RouteBandit.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

// kNow is a fixed time in seconds, and kDay is one day in seconds.
constexpr double kNow = 1'800'000'000.0;
constexpr double kDay = 86400.0;
const QString kNet = QStringLiteral("wifi:0123456789ab");

// Reads the arm as stored, without the decay that banditArms applies.
VektamorBanditArm storedArm(const platform::UserDefaults& defaults, const QString& mode,
                            const QString& network, const QString& route) {
    const auto store = loadBanditArms(defaults);
    return store.at(mode).at(network).at(route);
}

// The top 53 bits of a 64-bit draw, scaled by 2^-53, give a uniform in [0, 1) at full double
// precision. The shared pointer lets every copy of the source advance one engine.
UniformSource seeded(unsigned seed) {
    auto engine = std::make_shared<std::mt19937_64>(seed);
    return [engine] { return static_cast<double>((*engine)() >> 11) * 0x1.0p-53; };
}

} // namespace

TEST(RouteBandit, UpdatesFromPrior) {
    struct Row {
        const char* name;
        VektamorBanditOutcome outcome;
        int port;
        double alpha, beta;
        int trials;
        double lastReward;
    };
    // In these rows a new arm starts at alpha 1 and beta 1, or alpha 3 on port 443. A failure adds
    // 7 to beta and gives reward 0. A connection's reward fits 1 − ms/500 floored at 0.25, or 0.7
    // when the time is missing or negative; it adds the reward to alpha and 0.15·(1 − reward) to
    // beta. At 100 ms that is 0.8, giving alpha 1.8 and beta 1.03. A penalty adds 0.3 to beta
    // without counting a trial.
    const std::vector<Row> rows = {
        {"first failure on 443", VektamorBanditOutcome::failed(), 443, 3.0, 8.0, 1, 0.0},
        {"connection at 100 ms", VektamorBanditOutcome::connected(100), 51820, 1.8, 1.03, 1, 0.8},
        {"connection without time", VektamorBanditOutcome::connected(std::nullopt), 1, 1.7, 1.045, 1, 0.7},
        {"connection at 0 ms", VektamorBanditOutcome::connected(0), 1, 2.0, 1.0, 1, 1.0},
        {"connection at 375 ms", VektamorBanditOutcome::connected(375), 1, 1.25, 1.1125, 1, 0.25},
        {"connection at 2000 ms", VektamorBanditOutcome::connected(2000), 1, 1.25, 1.1125, 1, 0.25},
        {"negative time", VektamorBanditOutcome::connected(-3), 1, 1.7, 1.045, 1, 0.7},
        {"penalty", VektamorBanditOutcome::penalty(), 1, 1.0, 1.3, 0, 0.0},
    };
    for (const auto& row : rows) {
        // Fresh defaults per row, so each row starts from the prior.
        platform::MemoryUserDefaults defaults;
        updateArm(defaults, row.outcome, QStringLiteral("n1:%1").arg(row.port), row.port, kNet,
                  QStringLiteral("normal"), kNow);
        const auto arm =
            storedArm(defaults, QStringLiteral("normal"), kNet, QStringLiteral("n1:%1").arg(row.port));
        EXPECT_NEAR(arm.alpha, row.alpha, 1e-9) << row.name;
        EXPECT_NEAR(arm.beta, row.beta, 1e-9) << row.name;
        EXPECT_EQ(arm.trials, row.trials) << row.name;
        EXPECT_NEAR(arm.lastReward, row.lastReward, 1e-9) << row.name;
        EXPECT_EQ(arm.port, row.port) << row.name;
        EXPECT_EQ(arm.lastUpdatedAt, kNow) << row.name;
    }
}

TEST(RouteBandit, PenaltyKeepsTrialsAndReward) {
    // Fields in order: route key, port, alpha, beta, update time, trials, last reward.
    VektamorBanditArm arm{QStringLiteral("a:1"), 1, 2.0, 1.0, kNow, 4, 0.6};
    const auto after = applyOutcome(arm, VektamorBanditOutcome::penalty(), kNow + 10);
    EXPECT_DOUBLE_EQ(after.beta, 1.3);
    EXPECT_EQ(after.trials, 4);
    EXPECT_DOUBLE_EQ(after.lastReward, 0.6);
}

TEST(RouteBandit, DecaysByWholeDaysUpToThirty) {
    const VektamorBanditArm arm{QStringLiteral("a:1"), 1, 11.0, 21.0, kNow, 5, 0.5};
    // Under a day: unchanged, time stamp included.
    EXPECT_EQ(decayArm(arm, kNow + kDay - 1), arm);
    const auto oneDay = decayArm(arm, kNow + 1.5 * kDay);
    // One and a half days counts as one whole day, so the excess over the prior of 1 shrinks by
    // 0.95.
    EXPECT_NEAR(oneDay.alpha, 1 + 0.95 * 10, 1e-9);
    EXPECT_NEAR(oneDay.beta, 1 + 0.95 * 20, 1e-9);
    EXPECT_EQ(oneDay.lastUpdatedAt, kNow + 1.5 * kDay);
    const auto capped = decayArm(arm, kNow + 100 * kDay);
    // A hundred days is capped at thirty factors of 0.95.
    EXPECT_NEAR(capped.alpha, 1 + std::pow(0.95, 30) * 10, 1e-9);
    // Port 443 drifts back to its own prior of 3.
    const VektamorBanditArm tls{QStringLiteral("a:443"), 443, 1.0, 1.0, kNow, 1, 0};
    // On port 443 alpha moves toward 3: 3 + 0.95·(1 − 3) = 1.1.
    EXPECT_NEAR(decayArm(tls, kNow + kDay).alpha, 3 + 0.95 * -2, 1e-9);
    // The floor holds after decay.
    const VektamorBanditArm tiny{QStringLiteral("a:1"), 1, 1.0, -5.0, kNow, 1, 0};
    // Beta −5 would decay to 1 + 0.9025·(−6), which is below zero, so the floor of 0.001 applies.
    EXPECT_GE(decayArm(tiny, kNow + 2 * kDay).beta, 0.001);
}

TEST(RouteBandit, UpdateDecaysTheStoredArmFirst) {
    platform::MemoryUserDefaults defaults;
    const QString mode = QStringLiteral("normal");
    updateArm(defaults, VektamorBanditOutcome::failed(), QStringLiteral("n1:1"), 1, kNet, mode, kNow);
    updateArm(defaults, VektamorBanditOutcome::penalty(), QStringLiteral("n1:1"), 999, kNet, mode,
              kNow + 36 * 3600);
    const auto arm = storedArm(defaults, mode, kNet, QStringLiteral("n1:1"));
    // The failure left beta at 8. After 36 hours, one whole day of decay gives 1 + 0.95·7, and the
    // penalty then adds 0.3.
    EXPECT_NEAR(arm.beta, 1 + 0.95 * 7 + 0.3, 1e-9);
    EXPECT_EQ(arm.lastUpdatedAt, kNow + 36 * 3600);
    EXPECT_EQ(arm.port, 1); // an existing arm keeps its port
}

TEST(RouteBandit, ModesAndNetworksAreIndependent) {
    platform::MemoryUserDefaults defaults;
    const QString key = QStringLiteral("n1:1");
    updateArm(defaults, VektamorBanditOutcome::failed(), key, 1, kNet, QStringLiteral("normal"), kNow);
    updateArm(defaults, VektamorBanditOutcome::connected(0), key, 1, kNet, QStringLiteral("gaming"), kNow);
    updateArm(defaults, VektamorBanditOutcome::penalty(), key, 1, QStringLiteral("eth:000000000000"),
              QStringLiteral("normal"), kNow);
    // Each mode-and-network pair holds its own arm: a failure gives beta 8, a zero-time connection
    // gives alpha 2, and a penalty gives beta 1.3.
    EXPECT_DOUBLE_EQ(storedArm(defaults, QStringLiteral("normal"), kNet, key).beta, 8.0);
    EXPECT_DOUBLE_EQ(storedArm(defaults, QStringLiteral("gaming"), kNet, key).alpha, 2.0);
    EXPECT_DOUBLE_EQ(
        storedArm(defaults, QStringLiteral("normal"), QStringLiteral("eth:000000000000"), key).beta, 1.3);
    // A mode with no updates yields no arms. The arm on the other network is not counted under
    // kNet.
    EXPECT_TRUE(banditArms(defaults, kNet, QStringLiteral("dpi"), kNow).empty());
    EXPECT_EQ(banditArms(defaults, kNet, QStringLiteral("normal"), kNow).size(), 1u);
}

TEST(RouteBandit, BanditArmsDecaysWithoutWriting) {
    platform::MemoryUserDefaults defaults;
    updateArm(defaults, VektamorBanditOutcome::failed(), QStringLiteral("n1:1"), 1, kNet,
              QStringLiteral("normal"), kNow);
    const QVariant before = defaults.value(kBanditStoreKey);
    const auto arms = banditArms(defaults, kNet, QStringLiteral("normal"), kNow + 2 * kDay);
    // Two days decay the excess of 7 by 0.95 twice.
    EXPECT_NEAR(arms.at(QStringLiteral("n1:1")).beta, 1 + 0.95 * 0.95 * 7, 1e-9);
    // The stored value stays exactly as it was.
    EXPECT_EQ(defaults.value(kBanditStoreKey), before);
}

TEST(RouteBandit, StoredJsonRoundTripsAndBadDataReadsEmpty) {
    VektamorBanditStore store;
    store[QStringLiteral("normal")][kNet][QStringLiteral("n1:443")] = {
        QStringLiteral("n1:443"), 443, 3.5, 1.25, kNow, 2, 0.8};
    const auto decoded = decodeBanditStore(encodeBanditStore(store));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, store);

    // One bad field anywhere makes the whole store unreadable, rather than dropping just that arm.
    const std::vector<std::pair<const char*, QByteArray>> bad = {
        {"missing lastReward",
         R"({"normal":{"net":{"a:1":{"routeKey":"a:1","port":1,"alpha":1,"beta":1,"lastUpdatedAt":0,"trials":0}}}})"},
        {"fractional port",
         R"({"normal":{"net":{"a:1":{"routeKey":"a:1","port":1.5,"alpha":1,"beta":1,"lastUpdatedAt":0,"trials":0,"lastReward":0}}}})"},
        {"string alpha",
         R"({"normal":{"net":{"a:1":{"routeKey":"a:1","port":1,"alpha":"1","beta":1,"lastUpdatedAt":0,"trials":0,"lastReward":0}}}})"},
        {"network is not an object", R"({"normal":{"net":[]}})"},
        {"not JSON", "{"},
        {"top-level array", "[]"},
    };
    for (const auto& [name, json] : bad) {
        EXPECT_FALSE(decodeBanditStore(json).has_value()) << name;
        platform::MemoryUserDefaults defaults;
        defaults.setValue(kBanditStoreKey, json);
        // A malformed stored value loads as an empty store, and the next update replaces it.
        EXPECT_TRUE(loadBanditArms(defaults).empty()) << name;
        // The next update starts a fresh store holding just that arm.
        updateArm(defaults, VektamorBanditOutcome::failed(), QStringLiteral("b:1"), 1, kNet,
                  QStringLiteral("normal"), kNow);
        EXPECT_EQ(loadBanditArms(defaults).size(), 1u) << name;
    }
    // A text under the key is not data.
    platform::MemoryUserDefaults defaults;
    // Only a byte array under the key is decoded, so the same JSON stored as text reads as empty.
    defaults.setValue(kBanditStoreKey, QString::fromLatin1(encodeBanditStore(store)));
    EXPECT_TRUE(loadBanditArms(defaults).empty());
}

TEST(RouteBandit, HugeStoredTrialsStayAtTheCeiling) {
    platform::MemoryUserDefaults defaults;
    // A trial count of 1e12 loads clamped to INT_MAX, and later failures or connections keep it
    // there instead of overflowing.
    defaults.setValue(
        kBanditStoreKey,
        QByteArray(
            R"({"normal":{"net":{"a:1":{"routeKey":"a:1","port":1,"alpha":1,"beta":1,"lastUpdatedAt":)") +
            QByteArray::number(kNow, 'f', 0) + R"(,"trials":1e12,"lastReward":0}}}})");
    EXPECT_EQ(
        storedArm(defaults, QStringLiteral("normal"), QStringLiteral("net"), QStringLiteral("a:1")).trials,
        std::numeric_limits<int>::max());
    for (const VektamorBanditOutcome& outcome :
         {VektamorBanditOutcome::failed(), VektamorBanditOutcome::connected(90)}) {
        updateArm(defaults, outcome, QStringLiteral("a:1"), 1, QStringLiteral("net"),
                  QStringLiteral("normal"), kNow);
        EXPECT_EQ(storedArm(defaults, QStringLiteral("normal"), QStringLiteral("net"), QStringLiteral("a:1"))
                      .trials,
                  std::numeric_limits<int>::max());
    }
}

TEST(RouteBandit, GammaDrawsHaveTheRightMean) {
    for (double shape : {0.5, 1.0, 3.0, 20.0}) {
        // Each shape gets its own seed, so the draws are repeatable.
        const auto uniform = seeded(static_cast<unsigned>(shape * 10));
        double sum = 0;
        const int draws = 40000;
        for (int i = 0; i < draws; ++i) {
            const double x = sampleGamma(shape, uniform);
            ASSERT_GT(x, 0.0);
            sum += x;
        }
        // A Gamma(shape, 1) draw has mean equal to its shape. 40 000 draws are held to within 4 %
        // of it.
        EXPECT_NEAR(sum / draws, shape, shape * 0.04) << "shape " << shape;
    }
    // Degenerate shapes still return a number.
    EXPECT_GE(sampleGamma(std::nan(""), seeded(1)), 0.0);
    EXPECT_GE(sampleGamma(0.0, seeded(1)), 0.0);
}

TEST(RouteBandit, SystemUniformStaysInRange) {
    const auto uniform = systemUniformSource();
    for (int i = 0; i < 10000; ++i) {
        const double u = uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(RouteBandit, GamingStickySetAndClear) {
    platform::MemoryUserDefaults defaults;
    // The route is stored under "VektamorGamingSticky." followed by the network.
    saveGamingSticky(defaults, true, QStringLiteral("n1:443"), kNet);
    EXPECT_EQ(defaults.value(QStringLiteral("VektamorGamingSticky.") + kNet).toString(),
              QStringLiteral("n1:443"));
    // Clearing with a different route keeps the sticky entry. Clearing with the stored route
    // removes the key entirely.
    saveGamingSticky(defaults, false, QStringLiteral("n2:443"), kNet);
    EXPECT_EQ(gamingSticky(defaults, kNet), QStringLiteral("n1:443"));
    saveGamingSticky(defaults, false, QStringLiteral("n1:443"), kNet);
    EXPECT_EQ(gamingSticky(defaults, kNet), std::nullopt);
    EXPECT_FALSE(defaults.contains(QStringLiteral("VektamorGamingSticky.") + kNet));
}
