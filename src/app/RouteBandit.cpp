/*
 * Keeps a Thompson-sampling bandit of routes per connection mode and network, stored as compact
 * JSON under one user-defaults key. Each arm holds Beta(alpha, beta) counts. Outcomes add to those
 * counts, and whole elapsed days pull them back toward the prior: alpha 3 on port 443 and 1
 * otherwise, beta 1. updateArm reads the whole store, applies one outcome and writes it back,
 * while banditArms only reads and decays. sampleGamma supplies the Gamma draws that form a Beta
 * sample, and the gaming-sticky helpers keep one preferred route key per network.
 */
#include "app/RouteBandit.h"

#include "app/JsonInt.h"
#include "platform/UserDefaults.h"
#include "platform/core/Random.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

namespace {

// Seconds per day; now and lastUpdatedAt are both in seconds.
constexpr double kDay = 86400.0;
// The lowest value alpha and beta keep after a decay or an outcome, so both stay strictly
// positive.
constexpr double kFloor = 0.001;

// An arm needs all seven fields; a missing or mistyped one rejects the arm, and decodeBanditStore
// then rejects the whole store.
std::optional<VektamorBanditArm> decodeArm(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue routeKey = object.value(QLatin1String("routeKey"));
    const auto port = readJsonInt(object.value(QLatin1String("port")));
    const auto trials = readJsonCount(object.value(QLatin1String("trials")));
    const QJsonValue alpha = object.value(QLatin1String("alpha"));
    const QJsonValue beta = object.value(QLatin1String("beta"));
    const QJsonValue lastUpdatedAt = object.value(QLatin1String("lastUpdatedAt"));
    const QJsonValue lastReward = object.value(QLatin1String("lastReward"));
    if (!routeKey.isString() || !port || !trials || !alpha.isDouble() || !beta.isDouble() ||
        !lastUpdatedAt.isDouble() || !lastReward.isDouble())
        return std::nullopt;
    VektamorBanditArm arm;
    arm.routeKey = routeKey.toString();
    arm.port = *port;
    arm.alpha = alpha.toDouble();
    arm.beta = beta.toDouble();
    arm.lastUpdatedAt = lastUpdatedAt.toDouble();
    arm.trials = *trials;
    arm.lastReward = lastReward.toDouble();
    return arm;
}

QJsonObject encodeArm(const VektamorBanditArm& arm) {
    QJsonObject object;
    object.insert(QLatin1String("routeKey"), arm.routeKey);
    object.insert(QLatin1String("port"), arm.port);
    object.insert(QLatin1String("alpha"), arm.alpha);
    object.insert(QLatin1String("beta"), arm.beta);
    object.insert(QLatin1String("lastUpdatedAt"), arm.lastUpdatedAt);
    object.insert(QLatin1String("trials"), arm.trials);
    object.insert(QLatin1String("lastReward"), arm.lastReward);
    return object;
}

void raiseToFloor(VektamorBanditArm& arm) {
    arm.alpha = std::max(arm.alpha, kFloor);
    arm.beta = std::max(arm.beta, kFloor);
}

// Keeps the draw off zero so log(u) and pow(u, 1/shape) stay finite; an exact 0 becomes the
// smallest normal double.
double uniformAboveZero(const UniformSource& uniform) {
    return std::max(uniform(), std::numeric_limits<double>::min());
}

} // namespace

// A fresh arm has zero trials and no reward, with its counts at the port's prior.
VektamorBanditArm VektamorBanditArm::prior(const QString& routeKey, int port, double now) {
    VektamorBanditArm arm;
    arm.routeKey = routeKey;
    arm.port = port;
    arm.alpha = priorAlpha(port);
    arm.beta = 1.0;
    arm.lastUpdatedAt = now;
    return arm;
}

QByteArray encodeBanditStore(const VektamorBanditStore& store) {
    QJsonObject modes;
    for (const auto& [mode, networks] : store) {
        QJsonObject networkObject;
        for (const auto& [network, arms] : networks) {
            QJsonObject armObject;
            for (const auto& [key, arm] : arms)
                armObject.insert(key, encodeArm(arm));
            networkObject.insert(network, armObject);
        }
        modes.insert(mode, networkObject);
    }
    return QJsonDocument(modes).toJson(QJsonDocument::Compact);
}

std::optional<VektamorBanditStore> decodeBanditStore(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    VektamorBanditStore store;
    const QJsonObject modes = document.object();
    // A non-object at the mode or network level rejects the whole document rather than skipping
    // that entry.
    for (auto mode = modes.begin(); mode != modes.end(); ++mode) {
        if (!mode.value().isObject())
            return std::nullopt;
        const QJsonObject networks = mode.value().toObject();
        auto& networkMap = store[mode.key()];
        for (auto network = networks.begin(); network != networks.end(); ++network) {
            if (!network.value().isObject())
                return std::nullopt;
            const QJsonObject arms = network.value().toObject();
            auto& armMap = networkMap[network.key()];
            for (auto entry = arms.begin(); entry != arms.end(); ++entry) {
                auto arm = decodeArm(entry.value());
                if (!arm)
                    return std::nullopt;
                armMap.emplace(entry.key(), std::move(*arm));
            }
        }
    }
    return store;
}

VektamorBanditStore loadBanditArms(const platform::UserDefaults& defaults) {
    const QVariant value = defaults.value(kBanditStoreKey);
    // Only a byte array counts; any other stored type reads like an absent key and gives an empty
    // store.
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    // Bytes that fail to decode also give an empty store, so the next updateArm replaces them with
    // a store holding only its own arm.
    return decodeBanditStore(value.toByteArray()).value_or(VektamorBanditStore{});
}

void saveBanditArms(platform::UserDefaults& defaults, const VektamorBanditStore& store) {
    // Non-finite numbers have no JSON form: write nothing rather than a damaged store.
    for (const auto& [mode, networks] : store)
        for (const auto& [network, arms] : networks)
            for (const auto& [key, arm] : arms)
                if (!std::isfinite(arm.alpha) || !std::isfinite(arm.beta) ||
                    !std::isfinite(arm.lastUpdatedAt) || !std::isfinite(arm.lastReward))
                    return;
    defaults.setValue(kBanditStoreKey, encodeBanditStore(store));
}

VektamorBanditArm decayArm(VektamorBanditArm arm, double now) {
    const double elapsed = now - arm.lastUpdatedAt;
    // Written negated so that a NaN elapsed time, or a clock that went backwards, leaves the arm
    // untouched.
    if (!(elapsed >= kDay))
        return arm;
    // Example: 2.5 days elapsed gives 2 steps. The half day is lost because lastUpdatedAt is reset
    // to now below.
    const int days = static_cast<int>(std::min(std::floor(elapsed / kDay), 30.0));
    const double priorAlpha = VektamorBanditArm::priorAlpha(arm.port);
    for (int i = 0; i < days; ++i) {
        // Each step keeps 95 % of the distance from the prior. On port 443 (prior 3), alpha 23
        // becomes 22 after one day and 3 + 20·0.9025 = 21.05 after two.
        arm.alpha = priorAlpha + 0.95 * (arm.alpha - priorAlpha);
        arm.beta = 1.0 + 0.95 * (arm.beta - 1.0);
    }
    raiseToFloor(arm);
    arm.lastUpdatedAt = now;
    return arm;
}

VektamorBanditArms banditArms(const platform::UserDefaults& defaults, const QString& networkKey,
                              const QString& mode, double now) {
    // Reads and decodes the whole store on every call.
    const VektamorBanditStore store = loadBanditArms(defaults);
    VektamorBanditArms result;
    const auto modeEntry = store.find(mode);
    if (modeEntry == store.end())
        return result;
    const auto networkEntry = modeEntry->second.find(networkKey);
    if (networkEntry == modeEntry->second.end())
        return result;
    for (const auto& [key, arm] : networkEntry->second)
        result.emplace(key, decayArm(arm, now));
    return result;
}

// Example: 100 ms gives 0.8, 0 ms gives 1.0, and 400 ms gives 0.2, which is raised to 0.25.
double banditReward(std::optional<int> ms) {
    if (!ms || *ms < 0)
        return 0.7;
    return std::clamp(1.0 - static_cast<double>(*ms) / 500.0, 0.25, 1.0);
}

VektamorBanditArm applyOutcome(VektamorBanditArm arm, const VektamorBanditOutcome& outcome, double now) {
    // Decay runs first so the counts and the new timestamp describe the same moment.
    arm = decayArm(std::move(arm), now);
    switch (outcome.kind) {
    case VektamorBanditOutcome::Kind::Connected: {
        const double reward = banditReward(outcome.probeMs);
        arm.alpha += reward;
        // Only 15 % of the missing reward goes to beta: a reward of 0.8 adds 0.8 to alpha and 0.03
        // to beta.
        arm.beta += (1.0 - reward) * 0.15;
        arm.trials = incrementedCount(arm.trials);
        arm.lastReward = reward;
        break;
    }
    case VektamorBanditOutcome::Kind::Failed:
        // A failure weighs far more than any success: 7 on beta, against at most 1 on alpha.
        arm.beta += 7.0;
        arm.trials = incrementedCount(arm.trials);
        arm.lastReward = 0;
        break;
    // A penalty nudges beta without counting as a trial or changing lastReward.
    case VektamorBanditOutcome::Kind::Penalty:
        arm.beta += 0.3;
        break;
    }
    raiseToFloor(arm);
    arm.lastUpdatedAt = now;
    return arm;
}

void updateArm(platform::UserDefaults& defaults, const VektamorBanditOutcome& outcome,
               const QString& routeKey, int port, const QString& networkKey, const QString& mode,
               double now) {
    VektamorBanditStore store = loadBanditArms(defaults);
    // operator[] creates the mode and network maps when they are missing.
    auto& arms = store[mode][networkKey];
    auto existing = arms.find(routeKey);
    VektamorBanditArm arm =
        existing != arms.end() ? existing->second : VektamorBanditArm::prior(routeKey, port, now);
    arms[routeKey] = applyOutcome(std::move(arm), outcome, now);
    // If any arm holds a non-finite number, saveBanditArms writes nothing, and this update is
    // dropped with it.
    saveBanditArms(defaults, store);
}

UniformSource systemUniformSource() {
    return [] {
        // One engine per thread, seeded on that thread's first draw; the steady clock is the seed
        // when system random bytes are unavailable.
        thread_local std::mt19937_64 engine = [] {
            std::uint64_t seed = 0;
            if (!platform::randomBytes(&seed, sizeof seed))
                seed =
                    static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            return std::mt19937_64(seed);
        }();
        // 53 random bits: exactly representable and never 1.0.
        return static_cast<double>(engine() >> 11) * 0x1.0p-53;
    };
}

double sampleGamma(double shape, const UniformSource& uniform) {
    // A NaN shape would never be accepted below; treat it like the smallest shape callers use.
    if (std::isnan(shape) || shape <= 0)
        shape = 0.000001;
    // For a shape below 1, Gamma(k) is drawn as Gamma(k+1)·U^(1/k). The recursion goes only one
    // level deep because k+1 is at least 1.
    if (shape < 1.0) {
        const double u = uniformAboveZero(uniform);
        return sampleGamma(shape + 1.0, uniform) * std::pow(u, 1.0 / shape);
    }
    // Example: shape 3 gives d = 8/3 and c = 1/sqrt(24).
    const double d = shape - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        const double u1 = uniformAboveZero(uniform);
        const double u2 = uniform();
        // Box–Muller turns two uniforms into one standard normal z; u1 must be above zero for the
        // log.
        const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
        double v = 1.0 + c * z;
        // A non-positive v would make log(v) undefined, so the pair is redrawn.
        if (v <= 0)
            continue;
        v = v * v * v;
        const double u3 = uniform();
        // The first test is a cheap squeeze that accepts without any logarithm; the second is the
        // full acceptance test.
        if (u3 < 1.0 - 0.0331 * z * z * z * z || std::log(u3) < 0.5 * z * z + d * (1.0 - v + std::log(v)))
            return d * v;
    }
}

std::optional<QString> gamingSticky(const platform::UserDefaults& defaults, const QString& networkKey) {
    const QVariant value = defaults.value(kGamingStickyPrefix + networkKey);
    // Any non-string value reads as no sticky route.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void saveGamingSticky(platform::UserDefaults& defaults, bool set, const QString& routeKey,
                      const QString& networkKey) {
    const QString key = kGamingStickyPrefix + networkKey;
    if (set) {
        defaults.setValue(key, routeKey);
        return;
    }
    // Clearing removes the key only while it still names this route, so clearing an old route
    // leaves a newer choice in place.
    if (gamingSticky(defaults, networkKey) == routeKey)
        defaults.remove(key);
}
