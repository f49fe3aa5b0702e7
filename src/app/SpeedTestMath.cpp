/*
 * Pure arithmetic for a speed test. It turns the latency phase's samples and failures, and the
 * byte counts and durations of the two transfer phases, into one VektamorSpeedResult.
 * composeSpeedResult joins the parts. The other functions help with rounding, timing and upload
 * sizing.
 */
#include "app/SpeedTestMath.h"

#include "platform/Utf8.h"

#include <QList>
#include <algorithm>
#include <cmath>

namespace speedtest {

double roundTo(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // std::round halves away from zero: 26.66 with one decimal gives 266.6, then 267, then 26.7.
    return std::round(value * scale) / scale;
}

std::vector<double> keptLatencySamples(std::vector<double> samples) {
    // Two samples or fewer are all kept: [40, 20, 22] becomes [20, 22], while [40, 20] stays
    // whole.
    if (samples.size() >= 3)
        samples.erase(samples.begin());
    return samples;
}

std::pair<std::optional<double>, std::optional<double>> medianAndJitter(const std::vector<double>& samples) {
    if (samples.empty())
        return {std::nullopt, std::nullopt};
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    // The upper median: [30, 10, 20, 40] sorts to [10, 20, 30, 40] and index 2 gives 30.
    const double median = roundTo(sorted[sorted.size() / 2], 0);
    double jitter = 0;
    if (samples.size() > 1) {
        double sum = 0;
        // Jitter uses measured order: (|10−30| + |20−10| + |40−20|) / 3 = 16.7. A single sample
        // gives 0.
        for (std::size_t i = 0; i + 1 < samples.size(); ++i)
            sum += std::abs(samples[i + 1] - samples[i]);
        jitter = roundTo(sum / static_cast<double>(samples.size() - 1), 1);
    }
    return {median, jitter};
}

int latencyLossPct(int kept, int failures) {
    const int counted = kept + failures;
    if (counted <= 0)
        return 100;
    // 6 kept and 2 failed gives 25.
    return static_cast<int>(roundTo(static_cast<double>(failures) / counted * 100.0, 0));
}

std::optional<QString> coloFromRay(const QByteArray& ray) {
    if (!ray.contains('-'))
        return std::nullopt;
    const QList<QByteArray> pieces = ray.split('-');
    // Reading from the end skips empty pieces: "x-" gives "x".
    for (auto piece = pieces.crbegin(); piece != pieces.crend(); ++piece) {
        if (!piece->isEmpty())
            return platform::strictUtf8(*piece);
    }
    return std::nullopt;
}

std::optional<double> rateMbps(qint64 bytes, double milliseconds) {
    // The negated test also refuses a NaN duration.
    if (bytes <= 0 || !(milliseconds > 0))
        return std::nullopt;
    // 25,000,000 bytes in 10,000 ms is 200,000,000 bits over 10 s, which gives 20.0.
    return roundTo(static_cast<double>(bytes) * 8.0 / (milliseconds / 1000.0) / 1'000'000.0, 1);
}

double phaseMilliseconds(double limitSeconds, double elapsedSeconds) {
    return std::min(limitSeconds, elapsedSeconds) * 1000.0;
}

qint64 nextUploadBytes(qint64 current, double requestSeconds) {
    if (requestSeconds < uploadGrowthSeconds)
        return std::min(current * 2, largestUploadBytes);
    return current;
}

VektamorSpeedResult composeSpeedResult(const SpeedLatencyOutcome& latency,
                                       const SpeedTransferOutcome& download,
                                       const SpeedTransferOutcome& upload) {
    VektamorSpeedResult result;
    std::tie(result.latencyMs, result.jitterMs) = medianAndJitter(latency.samples);
    // The kept count is the number of samples, so failures are weighed against the samples that
    // survived.
    result.latencyLossPct = latencyLossPct(static_cast<int>(latency.samples.size()), latency.failures);
    result.downloadMbps = rateMbps(download.bytes, download.milliseconds);
    result.uploadMbps = rateMbps(upload.bytes, upload.milliseconds);
    result.colo = latency.colo;
    return result;
}

} // namespace speedtest
