/*
 * Turns the monitor's samples and byte counters into the figures the link view shows.
 * appendMonitorSample caps the sample list at 720 entries. isLinkSilent, recentLossPercent,
 * lastLatencyMs and linkQualityWord read its newest entries, while lossPercent and jitterMs work
 * on bare latency lists. counterUpdate and sumCounters derive rates and totals from tunnel
 * counters, isMonitorMiss weighs a probe result against the bytes received, and the last two
 * functions read stored settings for the disconnect notification.
 */
#include "app/LinkStats.h"

#include "platform/UserDefaults.h"

#include <cmath>

void appendMonitorSample(std::vector<VektamorMonitorSample>& samples, VektamorMonitorSample sample) {
    samples.push_back(std::move(sample));
    // Erases the surplus from the front in one step, so the oldest go first: 722 samples lose 2.
    if (samples.size() > kMonitorSampleLimit)
        samples.erase(samples.begin(),
                      samples.begin() + static_cast<std::ptrdiff_t>(samples.size() - kMonitorSampleLimit));
}

bool isLinkSilent(const std::vector<VektamorMonitorSample>& samples) {
    if (samples.size() < 3)
        return false;
    for (auto it = samples.end() - 3; it != samples.end(); ++it)
        if (it->latencyMs)
            return false;
    return true;
}

std::optional<double> lossPercent(const std::vector<std::optional<double>>& latencies) {
    if (latencies.empty())
        return std::nullopt;
    std::size_t lost = 0;
    for (const auto& latency : latencies)
        if (!latency)
            ++lost;
    // Scaling by 1000, rounding, then dividing by 10 keeps one decimal. Example: 1 lost of 3 gives
    // 333.33, then 333, then 33.3.
    const double x = static_cast<double>(lost) * 1000.0 / static_cast<double>(latencies.size());
    return std::round(x) / 10.0;
}

std::optional<double> jitterMs(const std::vector<std::optional<double>>& latencies) {
    // Unanswered entries among the last 30 are skipped, so differences are taken between
    // neighbouring answered values. Example: 10, 30, 20 gives (20 + 10) / 2 = 15.
    const std::size_t from = latencies.size() > 30 ? latencies.size() - 30 : 0;
    std::vector<double> values;
    for (std::size_t i = from; i < latencies.size(); ++i)
        if (latencies[i])
            values.push_back(*latencies[i]);
    if (values.size() < 3)
        return std::nullopt;
    double sum = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
        sum += std::fabs(values[i] - values[i - 1]);
    return sum / static_cast<double>(values.size() - 1);
}

int recentLossPercent(const std::vector<VektamorMonitorSample>& samples) {
    const std::size_t from = samples.size() > 120 ? samples.size() - 120 : 0;
    std::vector<std::optional<double>> latencies;
    for (std::size_t i = from; i < samples.size(); ++i)
        latencies.push_back(samples[i].latencyMs);
    const auto loss = lossPercent(latencies);
    // std::round sends halves away from zero: 2.5 becomes 3.
    return loss ? static_cast<int>(std::round(*loss)) : 0;
}

std::optional<double> lastLatencyMs(const std::vector<VektamorMonitorSample>& samples) {
    if (samples.empty())
        return std::nullopt;
    return samples.back().latencyMs;
}

QString linkQualityWord(const std::vector<VektamorMonitorSample>& samples) {
    const std::size_t from = samples.size() > 5 ? samples.size() - 5 : 0;
    std::optional<double> latest;
    for (std::size_t i = from; i < samples.size(); ++i)
        if (samples[i].latencyMs)
            latest = samples[i].latencyMs;
    if (!latest)
        return QStringLiteral("Measuring");
    // Loss of 21% or more over the newest 120 samples overrides even a fast latency.
    if (recentLossPercent(samples) >= 21)
        return QStringLiteral("Poor");
    if (*latest < 80)
        return QStringLiteral("Excellent");
    if (*latest < 150)
        return QStringLiteral("Good");
    if (*latest < 300)
        return QStringLiteral("Fair");
    return QStringLiteral("Poor");
}

CounterUpdate counterUpdate(std::uint64_t previousRx, std::uint64_t previousTx,
                            std::optional<std::uint64_t> previousMonitorRx, std::uint64_t rx,
                            std::uint64_t tx, std::optional<double> elapsedSeconds) {
    CounterUpdate update;
    // A missing, zero or negative interval falls back to 5 s.
    const double seconds = elapsedSeconds && *elapsedSeconds > 0 ? *elapsedSeconds : 5.0;
    // Two zero previous totals count as no previous reading, so the first cycle does not report
    // the whole counters as a rate.
    if (previousRx != 0 || previousTx != 0) {
        update.ratesChanged = true;
        update.rxRate = rx >= previousRx ? static_cast<double>(rx - previousRx) / seconds : 0.0;
        update.txRate = tx >= previousTx ? static_cast<double>(tx - previousTx) / seconds : 0.0;
    }
    // Received bytes are given only with a previous monitor reading and a counter that did not go
    // backwards.
    if (previousMonitorRx && rx >= *previousMonitorRx)
        update.received = rx - *previousMonitorRx;
    return update;
}

std::optional<CounterTotals> sumCounters(const std::vector<PeerCounters>& peers) {
    CounterTotals totals;
    // tx alone never makes a total, though a peer without rx still adds its tx.
    bool anyRx = false;
    for (const auto& peer : peers) {
        if (peer.rx) {
            anyRx = true;
            totals.rx += *peer.rx;
        }
        if (peer.tx)
            totals.tx += *peer.tx;
    }
    if (!anyRx)
        return std::nullopt;
    return totals;
}

bool isMonitorMiss(bool answered, std::optional<std::uint64_t> received) {
    // An unanswered probe is not a miss when at least 32 bytes arrived; an unknown received count
    // is treated as fewer.
    return !answered && !(received && *received >= 32);
}

bool disconnectAlertEnabled(const platform::UserDefaults& defaults) {
    const QVariant value = defaults.value(QStringLiteral("VektamorDisconnectAlert"));
    // Any stored value that is not a Bool, or a missing one, leaves the alert on.
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

DisconnectNotice disconnectNotice(const platform::UserDefaults& defaults) {
    const QVariant killSwitch = defaults.value(QStringLiteral("VektamorKillSwitch"));
    // The kill switch counts as off when the setting is missing or not a Bool.
    const bool blocking = killSwitch.typeId() == QMetaType::Bool && killSwitch.toBool();
    return {QStringLiteral("Vektamor disconnected"),
            blocking ? QStringLiteral(
                           "The VPN connection dropped. The kill switch blocks internet traffic until you "
                           "reconnect or turn the VPN off.")
                     : QStringLiteral("The VPN connection dropped. Your traffic is no longer protected.")};
}
