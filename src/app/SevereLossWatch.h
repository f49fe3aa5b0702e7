#pragma once

#include "platform/ProbesIcmp.h"

#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// Decides from recent ICMP burst tallies whether a working but lossy link should move to another
// server. Thread-safe: the ring is guarded by `lock`.
class VektamorSevereLossWatch {
public:
    struct Tally {
        double t = 0; // milliseconds since 1970
        int sent = 0;
        int lost = 0;
        bool operator==(const Tally&) const = default;
    };

    struct Window {
        int sent = 0;
        int lost = 0;
        std::optional<double> lossPct;
        bool operator==(const Window&) const = default;
    };

    struct Input {
        double now = 0;
        std::optional<double> routeConnectedAt;
        std::optional<double> lastSwitchAt;
        int switchesThisSession = 0;
        bool pelorinOn = false;
        std::optional<QString> mode;
        bool icmpBlocked = false;
        bool busy = false;
        std::optional<QString> routeKey;
        double throughputMbps = 0;
    };

    struct Decision {
        bool shouldSwitch = false;
        QString reason;
        Window window;
    };

    static constexpr std::size_t kRingLimit = 600;

    // Ignores a tally with nothing sent or everything lost.
    void record(int sent, int lost, double at);
    Decision decide(const Input& input) const;
    void clear();
    std::vector<Tally> snapshot() const;

    mutable std::mutex lock;
    std::vector<Tally> ring; // guarded by lock; oldest first
};

// Sums the tallies with t <= now and now - t <= window (both ends inclusive).
VektamorSevereLossWatch::Window lossWindow(const std::vector<VektamorSevereLossWatch::Tally>& tallies,
                                           double now, double window);

// Lower end of the 95 % Wilson score interval of lost/sent, in percent.
double wilsonLowerBound(int lost, int sent);

// "severe loss 26.7% in 90s".
QString severeLossText(double lossPct, int windowSeconds);

// Silence recovery: what one monitor cycle does to the miss count and whether it starts a switch.
struct RouteRecoveryState {
    int misses = 0;
    double lastRecoveryAt = -1e300; // seconds since 1970; the distant past
};
struct RouteRecoveryInput {
    bool answered = false;
    std::optional<std::uint64_t> received;
    bool walking = false;
    bool tunnelActive = false;
    bool online = true;
    double now = 0; // seconds since 1970
};
// Returns true when a reconnect should start now (the state is then reset and stamped).
bool recoverRouteStep(RouteRecoveryState& state, const RouteRecoveryInput& input);

// What the store keeps between monitor cycles for the loss watch.
struct LossWatchSession {
    std::optional<QString> route;     // the route the ring's tallies belong to
    std::optional<double> routeSince; // when that route was first seen active (ms)
    int switchesThisSession = 0;
    std::optional<double> lastSwitchAt; // last loss-triggered switch (ms); kept across sessions
};

struct LossCheckInput {
    double nowMs = 0;
    bool tunnelActive = false;
    std::optional<QString> routeKey; // of the connected route
    std::optional<platform::BurstResult> burst;
    bool pelorinRouting = false;
    bool serverChosen = false; // the user picked a server
    QString mode;
    bool busy = false; // a walk or another store action runs
    double rxRate = 0; // bytes per second
    double txRate = 0;
};

// One monitor cycle of the loss watch: follows the connected route (emptying the ring when it
// changes or the tunnel is not active), records the burst and decides. On a switch the ring is
// emptied and the session counts it; the caller then stamps its recovery time and reconnects.
// Nothing is decided while the tunnel is not active.
std::optional<VektamorSevereLossWatch::Decision>
checkSevereLoss(VektamorSevereLossWatch& watch, LossWatchSession& session, const LossCheckInput& input);
