#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

// One speed-test result. Every failure shows as an absent value; the loss is always present.
struct VektamorSpeedResult {
    std::optional<double> latencyMs; // median, whole milliseconds
    std::optional<double> jitterMs;  // one decimal; absent exactly when latencyMs is
    int latencyLossPct = 0;          // 0 to 100
    std::optional<double> downloadMbps;
    std::optional<double> uploadMbps;
    std::optional<QString> colo; // data-centre code of the test server
    bool operator==(const VektamorSpeedResult&) const = default;
};

// What the latency phase measured: the samples kept (milliseconds, in the order measured), the
// requests that failed and the first data-centre code a reply named.
struct SpeedLatencyOutcome {
    std::vector<double> samples;
    int failures = 0;
    std::optional<QString> colo;
};

// Bytes one transfer phase moved and the time it is measured over.
struct SpeedTransferOutcome {
    qint64 bytes = 0;
    double milliseconds = 0;
};

namespace speedtest {

// Phase constants.
inline constexpr int latencyRequests = 8;
inline constexpr double latencyTimeoutSeconds = 3.0;
inline constexpr int streams = 4;
inline constexpr double uploadGraceSeconds = 8.0; // an upload may finish this long after the deadline
inline constexpr qint64 downloadRequestBytes = 25'000'000;
inline constexpr qint64 firstUploadBytes = 262'144;
inline constexpr qint64 largestUploadBytes = 16'777'216;
inline constexpr double uploadGrowthSeconds = 1.0; // a body sent faster than this doubles

// Rounds to `decimals` places, halves away from zero (2.5 gives 3).
double roundTo(double value, int decimals);

// Drops the first sample (it pays for the connection set-up) when three or more were taken.
std::vector<double> keptLatencySamples(std::vector<double> samples);

// The upper median, rounded to whole milliseconds, and the mean absolute difference between
// consecutive samples in measured order, rounded to one decimal. Both absent for no samples.
std::pair<std::optional<double>, std::optional<double>> medianAndJitter(const std::vector<double>& samples);

// Share of failed latency requests: f / (kept + f) in whole percent; 100 when nothing was counted.
int latencyLossPct(int kept, int failures);

// The data-centre code in a "cf-ray" reply header: the last non-empty "-"-separated piece.
// Nothing for a value without "-", without a non-empty piece, or not valid UTF-8.
std::optional<QString> coloFromRay(const QByteArray& ray);

// Megabits (10^6 bits) per second, one decimal; absent when no byte moved or no time passed.
std::optional<double> rateMbps(qint64 bytes, double milliseconds);

// The time a phase is measured over: the elapsed time, capped at `limitSeconds`, in milliseconds.
double phaseMilliseconds(double limitSeconds, double elapsedSeconds);

// The next upload body size: doubled after a request that took under a second, up to the largest.
qint64 nextUploadBytes(qint64 current, double requestSeconds);

VektamorSpeedResult composeSpeedResult(const SpeedLatencyOutcome& latency,
                                       const SpeedTransferOutcome& download,
                                       const SpeedTransferOutcome& upload);

} // namespace speedtest
