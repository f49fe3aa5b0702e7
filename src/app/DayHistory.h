#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

namespace platform {
class UserDefaults;
}

// One 15-minute slot of monitor checks.
struct VektamorDayBucket {
    double start = 0; // seconds since 1970, a multiple of 900
    double min = 0;
    double max = 0;
    double sum = 0;
    int answered = 0;
    int timeouts = 0;
    bool operator==(const VektamorDayBucket&) const = default;
};

// The last day of monitor checks in 15-minute buckets, in the order they were begun.
struct VektamorDayHistory {
    std::vector<VektamorDayBucket> buckets;

    // Adds one check at `at` (seconds since 1970). Returns true when the check began a new slot
    // after earlier buckets: the caller saves then. Buckets outside the last day are pruned only then.
    bool record(std::optional<double> latencyMs, double at);
    // The buckets of the 24 hours before `now`, in list order.
    std::vector<VektamorDayBucket> recent(double now) const;

    QByteArray toJson() const;
    // Nothing when the text is not a history: a bucket missing a key or with a wrong type spoils it all.
    static std::optional<VektamorDayHistory> fromJson(const QByteArray& json);

    bool operator==(const VektamorDayHistory&) const = default;
};

inline constexpr const char* kDayHistoryKey = "VektamorDayHistory";

// Empty when missing or unreadable.
VektamorDayHistory loadDayHistory(const platform::UserDefaults& defaults);
void saveDayHistory(platform::UserDefaults& defaults, const VektamorDayHistory& history);
