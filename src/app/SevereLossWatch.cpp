/*
 * Keeps a capped ring of ICMP burst tallies for the connected route and turns it into a switch
 * decision. checkSevereLoss runs once per monitor cycle: it empties the ring when the route
 * changes or the tunnel stops, records the burst and calls decide. decide sums a 45 s window,
 * widened to 90 s when that holds fewer than 30 probes, then checks a fixed order of guards. It
 * switches only when the loss is at least 20 % and its Wilson lower bound at least 12 %.
 * recoverRouteStep is a separate miss counter that asks for a reconnect after three silent cycles
 * in a row.
 */
#include "app/SevereLossWatch.h"

#include "app/LinkStats.h"

#include <algorithm>
#include <charconv>
#include <cmath>

using Watch = VektamorSevereLossWatch;

void Watch::record(int sent, int lost, double at) {
    // A burst where nothing came back is dropped instead of stored, so it never raises the
    // window's loss.
    if (sent <= 0 || lost >= sent)
        return;
    std::lock_guard guard(lock);
    // lost is already below sent here, so the clamp only lifts a negative count to 0.
    ring.push_back({at, sent, std::clamp(lost, 0, sent)});
    // Drops the oldest entries beyond 600, so recording a 601st tally removes the first one.
    if (ring.size() > kRingLimit)
        ring.erase(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(ring.size() - kRingLimit));
}

void Watch::clear() {
    std::lock_guard guard(lock);
    ring.clear();
}

// Returns a copy taken under the lock, so decide can sum it without holding the lock.
std::vector<Watch::Tally> Watch::snapshot() const {
    std::lock_guard guard(lock);
    return ring;
}

Watch::Window lossWindow(const std::vector<Watch::Tally>& tallies, double now, double window) {
    Watch::Window result;
    for (const auto& tally : tallies) {
        // A tally stamped after now is skipped, even when it falls inside the window.
        if (tally.t <= now && now - tally.t <= window) {
            result.sent += tally.sent;
            result.lost += tally.lost;
        }
    }
    if (result.sent > 0)
        result.lossPct = std::round(static_cast<double>(result.lost) * 1000.0 / result.sent) / 10.0;
    return result;
}

double wilsonLowerBound(int lost, int sent) {
    if (sent <= 0)
        return 0;
    const double n = sent;
    const double p = lost / n;
    const double z = 1.96;
    const double z2 = 3.8416;
    const double lower =
        (p + z2 / (2 * n) - z * std::sqrt(z2 / (4 * n * n) + p * (1 - p) / n)) / (1 + z2 / n) * 100.0;
    return std::clamp(lower, 0.0, 100.0);
}

QString severeLossText(double lossPct, int windowSeconds) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, lossPct);
    std::string number(buffer, written.ptr);
    // to_chars writes the shortest form, so 25.0 comes out as "25" and gets ".0" added; "26.7" and
    // exponent forms are kept as written.
    if (number.find_first_of(".e") == std::string::npos)
        number += ".0";
    return QStringLiteral("severe loss %1% in %2s").arg(QString::fromStdString(number)).arg(windowSeconds);
}

Watch::Decision Watch::decide(const Input& input) const {
    const std::vector<Tally> tallies = snapshot();
    // Windows are in milliseconds, like the tally stamps.
    Window window = lossWindow(tallies, input.now, 45'000);
    int windowSeconds = 45;
    if (window.sent <= 29) {
        window = lossWindow(tallies, input.now, 90'000);
        windowSeconds = 90;
    }
    // Every refusal still carries the summed window, so the caller can see what was measured.
    auto stop = [&](const char* reason) { return Decision{false, QString::fromLatin1(reason), window}; };

    if (!input.pelorinOn)
        return stop("pelorin-off");
    if (input.mode && *input.mode == QLatin1String("dns"))
        return stop("mode");
    // Trimming spaces and tabs leaves nothing exactly when nothing else is there.
    const bool noRoute = !input.routeKey ||
                         std::all_of(input.routeKey->begin(), input.routeKey->end(),
                                     [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
    if (noRoute)
        return stop("no-route");
    if (input.busy)
        return stop("busy");
    if (input.icmpBlocked)
        return stop("icmp-blocked");
    // A route with no recorded start counts as still settling; otherwise it must have been up for
    // 30 s.
    if (!input.routeConnectedAt || input.now - *input.routeConnectedAt < 30'000)
        return stop("settling");
    // Ten minutes must pass after the last loss-triggered switch.
    if (input.lastSwitchAt && input.now - *input.lastSwitchAt < 600'000)
        return stop("cooldown");
    if (input.throughputMbps >= 3)
        return stop("heavy-traffic");
    if (input.switchesThisSession >= 1)
        return stop("session-limit");
    if (window.sent < 30)
        return stop("not-enough-data");
    const double loss = window.lossPct.value_or(0);
    // Both tests must pass. 8 lost of 30 (26.7 %) has a lower bound of about 14.2 % and switches.
    // 6 of 30 (20 %) has a bound of about 9.5 % and counts as healthy.
    if (loss < 20 || wilsonLowerBound(window.lost, window.sent) < 12)
        return stop("healthy");
    return Decision{true, severeLossText(loss, windowSeconds), window};
}

bool recoverRouteStep(RouteRecoveryState& state, const RouteRecoveryInput& input) {
    // Any answered cycle resets the count, so only misses in a row add up.
    if (!isMonitorMiss(input.answered, input.received)) {
        state.misses = 0;
        return false;
    }
    state.misses += 1;
    if (state.misses < 3)
        return false;
    // Misses keep counting while these guards block. The first cycle after they lift can start a
    // reconnect if the link is still silent.
    if (input.walking || !input.tunnelActive || !input.online)
        return false;
    // now is in seconds. The stored -1e300 lets the first recovery through.
    if (input.now - state.lastRecoveryAt <= 60)
        return false;
    state.misses = 0;
    state.lastRecoveryAt = input.now;
    return true;
}

std::optional<Watch::Decision> checkSevereLoss(Watch& watch, LossWatchSession& session,
                                               const LossCheckInput& input) {
    // routeSince is set only when the route changes, so it stays at the time the route was first
    // seen active.
    if (!input.tunnelActive || input.routeKey != session.route) {
        watch.clear();
        session.route = input.tunnelActive ? input.routeKey : std::nullopt;
        session.routeSince =
            input.tunnelActive && input.routeKey ? std::optional<double>(input.nowMs) : std::nullopt;
    }
    if (!input.tunnelActive)
        return std::nullopt;
    // A blocked or absent burst is not recorded and marks ICMP as blocked below.
    if (input.burst && !input.burst->blocked && input.burst->sent >= 1)
        watch.record(input.burst->sent, input.burst->lost, input.nowMs);

    Watch::Input decision;
    decision.now = input.nowMs;
    decision.routeConnectedAt = session.routeSince;
    decision.lastSwitchAt = session.lastSwitchAt;
    decision.switchesThisSession = session.switchesThisSession;
    // A server picked by the user turns the watch off.
    decision.pelorinOn = input.pelorinRouting && !input.serverChosen;
    decision.mode = input.mode;
    decision.icmpBlocked = !input.burst || input.burst->blocked;
    decision.busy = input.busy;
    decision.routeKey = input.routeKey;
    // Bytes per second to megabits per second: 250,000 rx plus 125,000 tx gives 3.0 Mbps, which
    // counts as heavy traffic.
    decision.throughputMbps = (input.rxRate + input.txRate) * 8.0 / 1'000'000.0;
    auto result = watch.decide(decision);
    if (result.shouldSwitch) {
        session.lastSwitchAt = input.nowMs;
        session.switchesThisSession += 1;
        // Emptied so that the next decision cannot reuse the tallies that caused this one.
        watch.clear();
    }
    return result;
}
