#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// One monitor check: when it was recorded and the connectivity probe's time, absent without an answer.
struct VektamorMonitorSample {
    QDateTime at;
    std::optional<double> latencyMs;
    bool operator==(const VektamorMonitorSample&) const = default;
};

constexpr std::size_t kMonitorSampleLimit = 720; // one hour at 5 s

// Appends and drops the oldest beyond the limit.
void appendMonitorSample(std::vector<VektamorMonitorSample>& samples, VektamorMonitorSample sample);

// The three newest samples exist and none has an answer.
bool isLinkSilent(const std::vector<VektamorMonitorSample>& samples);

// Share of absent entries in percent, one decimal; absent for an empty list.
std::optional<double> lossPercent(const std::vector<std::optional<double>>& latencies);

// Mean absolute change between consecutive answered latencies among the last 30 entries; absent
// with fewer than three answered values.
std::optional<double> jitterMs(const std::vector<std::optional<double>>& latencies);

// Loss over the newest 120 samples in whole percent (halves away from zero); 0 without samples.
int recentLossPercent(const std::vector<VektamorMonitorSample>& samples);

// The newest sample's latency; absent without samples or when it got no answer.
std::optional<double> lastLatencyMs(const std::vector<VektamorMonitorSample>& samples);

// The one-word English verdict on the link: "Measuring", "Excellent", "Good", "Fair" or "Poor";
// the caller shows it through translate.
QString linkQualityWord(const std::vector<VektamorMonitorSample>& samples);

// Byte counters of one monitor cycle and what they give.
struct CounterUpdate {
    double rxRate = 0;
    double txRate = 0;
    bool ratesChanged = false;             // false when the previous totals were both 0
    std::optional<std::uint64_t> received; // bytes since the previous cycle
};

// Rates divide by the seconds between the two readings (a cycle lasts longer than its 5 s
// sleep); without a usable interval, by the nominal 5 s. Counters that went backwards give 0 and
// no received figure.
CounterUpdate counterUpdate(std::uint64_t previousRx, std::uint64_t previousTx,
                            std::optional<std::uint64_t> previousMonitorRx, std::uint64_t rx,
                            std::uint64_t tx, std::optional<double> elapsedSeconds = std::nullopt);

// The tunnel's totals from its peers' counters: absent when no peer reports received bytes.
struct CounterTotals {
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
    bool operator==(const CounterTotals&) const = default;
};
struct PeerCounters {
    std::optional<std::uint64_t> rx;
    std::optional<std::uint64_t> tx;
};
std::optional<CounterTotals> sumCounters(const std::vector<PeerCounters>& peers);

// A monitor cycle is a miss when the probe got no answer and fewer than 32 bytes arrived.
bool isMonitorMiss(bool answered, std::optional<std::uint64_t> received);

namespace platform {
class UserDefaults;
}

// The stored "VektamorDisconnectAlert" when it is a Bool; true when absent or of another type.
bool disconnectAlertEnabled(const platform::UserDefaults& defaults);

// The English title and body of the dropped-connection notification; the body follows the stored
// kill-switch setting. The caller passes both through translate.
struct DisconnectNotice {
    QString title;
    QString body;
};
DisconnectNotice disconnectNotice(const platform::UserDefaults& defaults);
