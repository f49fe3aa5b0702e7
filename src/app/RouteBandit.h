#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace platform {
class UserDefaults;
}

// One route's Beta belief about how well it connects.
struct VektamorBanditArm {
    QString routeKey;
    int port = 0;
    double alpha = 1.0;
    double beta = 1.0;
    double lastUpdatedAt = 0; // seconds since 1970
    int trials = 0;
    double lastReward = 0;

    bool operator==(const VektamorBanditArm&) const = default;

    static double priorAlpha(int port) { return port == 443 ? 3.0 : 1.0; }
    static VektamorBanditArm prior(const QString& routeKey, int port, double now);
};

// Route key to arm.
using VektamorBanditArms = std::map<QString, VektamorBanditArm>;
// Connection mode, then network key, then route key.
using VektamorBanditStore = std::map<QString, std::map<QString, VektamorBanditArms>>;

// What a route attempt tells the bandit.
struct VektamorBanditOutcome {
    enum class Kind { Connected, Failed, Penalty };
    Kind kind = Kind::Failed;
    std::optional<int> probeMs; // with Connected only

    static VektamorBanditOutcome connected(std::optional<int> ms) { return {Kind::Connected, ms}; }
    static VektamorBanditOutcome failed() { return {Kind::Failed, std::nullopt}; }
    static VektamorBanditOutcome penalty() { return {Kind::Penalty, std::nullopt}; }
};

inline const QString kBanditStoreKey = QStringLiteral("VektamorBanditV2");
inline const QString kGamingStickyPrefix = QStringLiteral("VektamorGamingSticky.");

// The stored JSON form; decoding fails as a whole when any arm lacks a field or has a wrong type.
QByteArray encodeBanditStore(const VektamorBanditStore& store);
std::optional<VektamorBanditStore> decodeBanditStore(const QByteArray& json);

// Empty when the key is missing, not data, or does not decode.
VektamorBanditStore loadBanditArms(const platform::UserDefaults& defaults);
void saveBanditArms(platform::UserDefaults& defaults, const VektamorBanditStore& store);

// Beliefs drift back to the prior by 5 % per whole day, at most 30 days; less than a day changes nothing.
VektamorBanditArm decayArm(VektamorBanditArm arm, double now);

// The arms of one mode and network, decayed to `now`; nothing is written.
VektamorBanditArms banditArms(const platform::UserDefaults& defaults, const QString& networkKey,
                              const QString& mode, double now);

// Reward for a verified connection whose probe took `ms`: 0.7 without a time, else 1 - ms/500 in 0.25...1.
double banditReward(std::optional<int> ms);

// The arm after an outcome (decay to now first); pure.
VektamorBanditArm applyOutcome(VektamorBanditArm arm, const VektamorBanditOutcome& outcome, double now);

// Reads, changes and writes the whole store.
void updateArm(platform::UserDefaults& defaults, const VektamorBanditOutcome& outcome,
               const QString& routeKey, int port, const QString& networkKey, const QString& mode, double now);

// Uniform doubles in [0, 1). The default draws from a generator seeded by the system's random source.
using UniformSource = std::function<double()>;
UniformSource systemUniformSource();

// Gamma(k, 1) by Marsaglia and Tsang, with the shape boost for k below 1.
double sampleGamma(double shape, const UniformSource& uniform);

std::optional<QString> gamingSticky(const platform::UserDefaults& defaults, const QString& networkKey);
// Set stores the route key; clear removes the stored key only when it names this route.
void saveGamingSticky(platform::UserDefaults& defaults, bool set, const QString& routeKey,
                      const QString& networkKey);
