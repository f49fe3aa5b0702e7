// The store's monitor loop: one check of the live link every 5 s, the figures the home screen
// shows, the day history, silence recovery and the severe-loss watch.
#include "app/NetworkProbes.h"
#include "app/VektamorNetwork.h"
#include "app/VektamorStore.h"

#include "config/Translate.h"
#include "platform/Clock.h"
#include "platform/Probes.h"

#include <cmath>

using namespace std::chrono_literals;

namespace {

// The pause comes after a cycle's work, so checks are spaced by this period plus however long the
// probes, counter read and recovery took.
constexpr auto kMonitorPeriod = 5s;

// Fractional seconds are floored to whole milliseconds: 12.3456 s becomes 12345 ms.
QDateTime dateFromSeconds(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(seconds * 1000.0)));
}

} // namespace

// The store can be destroyed or the run stopped while any await is suspended, so the QPointer and
// the stop token are checked again after each one before members are touched.
QCoro::Task<void> VektamorStore::monitorLoop(std::stop_token stop) {
    QPointer<VektamorStore> self(this);
    while (self && !stop.stop_requested()) {
        // Probes are read afresh each cycle; while they are null the cycle still reads counters
        // but records no sample and runs no recovery.
        platform::Probes* probes = m_services.probes;
        std::optional<double> latency;
        std::optional<platform::BurstResult> burst;
        if (probes) {
            // Both start at once; the cycle goes on when both have answered.
            QCoro::Task<std::optional<std::optional<double>>> probing = unlessStopped(
                callWithStop(&platform::Probes::connectivityProbe, stop, probes, connectivityCheckUrl()),
                stop);
            QCoro::Task<std::optional<std::optional<platform::BurstResult>>> pinging = unlessStopped(
                callWithStop(&platform::Probes::pingBurst, stop, probes, m_tunnelGateway), stop);
            // An empty outer optional leaves latency or burst unset, exactly as an unanswered
            // probe would.
            const std::optional<std::optional<double>> probed = co_await std::move(probing);
            const std::optional<std::optional<platform::BurstResult>> pinged = co_await std::move(pinging);
            if (probed)
                latency = *probed;
            if (pinged)
                burst = *pinged;
        }
        if (!self || stop.stop_requested())
            co_return;
        if (probes)
            recordSample(latency);

        // Counters are read whether or not probes exist, so rates and totals keep updating.
        const std::optional<CounterTotals> counters = co_await runtimeCounters(stop);
        if (!self || stop.stop_requested())
            co_return;
        const std::optional<quint64> received = applyCounters(counters);
        // Without probes nothing was measured: that is no sign of a silent or lossy link.
        if (probes) {
            recoverRoute(latency.has_value(), received);
            checkSevereLoss(burst);
        }
        co_await sleepFor(kMonitorPeriod, clock(), stop);
    }
}

// The elapsed time is measured from the last successful read; the first read has none. A failed
// read changes nothing, so the next elapsed spans the gap.
std::optional<quint64> VektamorStore::applyCounters(const std::optional<CounterTotals>& counters) {
    if (!counters)
        return std::nullopt;
    const auto readAt = clock().steadyNow();
    std::optional<double> elapsed;
    if (m_lastCounterReadingAt)
        elapsed = std::chrono::duration<double>(readAt - *m_lastCounterReadingAt).count();
    m_lastCounterReadingAt = readAt;
    // The previous total must be taken before it is overwritten with this reading.
    const std::optional<quint64> previous = m_monitorRxBytes;
    m_monitorRxBytes = counters->rx;
    const CounterUpdate update =
        counterUpdate(m_rxBytes, m_txBytes, previous, counters->rx, counters->tx, elapsed);
    // Rates are published only when counterUpdate reports a change, while the byte totals are set
    // on every read.
    if (update.ratesChanged) {
        setRxRate(update.rxRate);
        setTxRate(update.txRate);
    }
    setRxBytes(counters->rx);
    setTxBytes(counters->tx);
    return update.received;
}

// Each sample raises checksTotal; only one with a latency raises checksAnswered. Silence is judged
// on the list after this sample is appended.
void VektamorStore::recordSample(std::optional<double> latencyMs) {
    const double now = clock().secondsSince1970();
    // The list is moved out and back so it is appended to without a copy.
    std::vector<VektamorMonitorSample> samples = std::move(m_samples);
    appendMonitorSample(samples, {dateFromSeconds(now), latencyMs});
    m_samples = std::move(samples);
    emit samplesChanged();
    noteChanged();
    setChecksTotal(m_checksTotal + 1);
    if (latencyMs)
        setChecksAnswered(m_checksAnswered + 1);
    setLinkSilent(isLinkSilent(m_samples));
    // Recorded in place: the history is published as changed without copying its buckets.
    const bool save = m_dayHistory.record(latencyMs, now);
    emit dayHistoryChanged();
    noteChanged();
    if (save)
        saveDayHistory();
}

// Rx and tx are summed over every peer of the running configuration; with no configuration the
// cycle has no counters.
QCoro::Task<std::optional<CounterTotals>> VektamorStore::runtimeCounters(std::stop_token stop) {
    const TunnelsManager::ConfigurationPointer configuration = co_await runtimeConfiguration(std::move(stop));
    if (!configuration)
        co_return std::nullopt;
    std::vector<PeerCounters> peers;
    peers.reserve(configuration->peers.size());
    for (const PeerConfiguration& peer : configuration->peers)
        peers.push_back({peer.rxBytes, peer.txBytes});
    co_return sumCounters(peers);
}

// The miss count is written back after every step, but lastRecoveryAt only when a reconnect is
// chosen.
void VektamorStore::recoverRoute(bool answered, std::optional<quint64> received) {
    RouteRecoveryState state;
    state.misses = m_monitorMisses;
    if (m_lastRecoveryAt.isValid())
        state.lastRecoveryAt = static_cast<double>(m_lastRecoveryAt.toMSecsSinceEpoch()) / 1000.0;
    RouteRecoveryInput input;
    input.answered = answered;
    input.received = received;
    // A switch already asked for counts as a running walk.
    input.walking = walkPending();
    input.tunnelActive = m_status == TunnelStatus::active;
    input.online = network().online();
    input.now = clock().secondsSince1970();
    const bool reconnect = recoverRouteStep(state, input);
    m_monitorMisses = state.misses;
    if (!reconnect)
        return;
    m_lastRecoveryAt = dateFromSeconds(state.lastRecoveryAt);
    // The argument is true unless the connected route's mode is "gaming".
    switchRoute(!(m_connectedRoute && m_connectedRoute->mode == QStringLiteral("gaming")));
}

// The session fields are copied in and always written back, even when no decision comes out.
void VektamorStore::checkSevereLoss(std::optional<platform::BurstResult> burst) {
    LossWatchSession session{m_lossWatchRoute, m_lossWatchRouteSince, m_lossSwitchesThisSession,
                             m_lastLossSwitchAt};
    LossCheckInput input;
    input.nowMs = clock().millisecondsSince1970();
    input.tunnelActive = m_status == TunnelStatus::active;
    if (m_connectedRoute)
        input.routeKey = m_connectedRoute->key;
    input.burst = burst;
    input.pelorinRouting = m_pelorinRouting;
    input.serverChosen = m_selectedNodeId.has_value();
    input.mode = m_connectionMode;
    // A switch already asked for (by silence recovery in this same cycle) counts as busy.
    input.busy = walkPending() || m_busy;
    input.rxRate = m_rxRate;
    input.txRate = m_txRate;
    const std::optional<VektamorSevereLossWatch::Decision> decision =
        ::checkSevereLoss(m_lossWatch, session, input);
    m_lossWatchRoute = session.route;
    m_lossWatchRouteSince = session.routeSince;
    m_lossSwitchesThisSession = session.switchesThisSession;
    m_lastLossSwitchAt = session.lastSwitchAt;
    if (!decision || !decision->shouldSwitch)
        return;
    // Severe-loss switches set the same timestamp as silence recovery, so recoverRouteStep sees
    // them on later cycles. Milliseconds go to seconds and are floored back: 1700000000123 ms
    // stays 1700000000123 ms.
    m_lastRecoveryAt = dateFromSeconds(input.nowMs / 1000.0);
    switchRoute(true);
}

// These three readings are derived from m_samples on each call, so they follow every
// samplesChanged that recordSample emits.
int VektamorStore::recentLossPercent() const {
    return ::recentLossPercent(m_samples);
}

std::optional<double> VektamorStore::lastLatencyMs() const {
    return ::lastLatencyMs(m_samples);
}

QString VektamorStore::linkQuality() const {
    return translate(linkQualityWord(m_samples));
}
