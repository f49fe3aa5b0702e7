/*
 * Keeps a rolling day of monitor checks in 900-second buckets, each holding the min, max and sum
 * of answered latencies plus counts of answered checks and timeouts. record floors a check's time
 * to its slot and adds to the newest bucket when the slot matches. Otherwise it prunes stale and
 * future buckets before opening a new one, and its return tells the caller when to save. recent
 * filters by the same day window without changing the list. toJson and fromJson round-trip the
 * list, and loadDayHistory and saveDayHistory store it under kDayHistoryKey; a save is skipped
 * when any bucket holds a non-finite value.
 */
#include "app/DayHistory.h"

#include "app/JsonInt.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

constexpr double kSlot = 900;
constexpr double kDay = 86400;

// A missing latency counts only as a timeout and leaves min, max and sum untouched. The first
// answered check seeds both min and max, because the zero defaults would otherwise win the
// comparisons. Both counters stop at int's largest value through incrementedCount.
void addCheck(VektamorDayBucket& bucket, std::optional<double> latencyMs) {
    if (!latencyMs) {
        bucket.timeouts = incrementedCount(bucket.timeouts);
        return;
    }
    const double v = *latencyMs;
    if (bucket.answered == 0) {
        bucket.min = v;
        bucket.max = v;
    } else {
        bucket.min = std::min(v, bucket.min);
        if (v >= bucket.max)
            bucket.max = v;
    }
    bucket.answered = incrementedCount(bucket.answered);
    bucket.sum += v;
}

} // namespace

bool VektamorDayHistory::record(std::optional<double> latencyMs, double at) {
    // Example: at = 1000 gives floor(1000 / 900) * 900 = 900, so every check from 900 up to just
    // under 1800 lands in the same bucket.
    const double slot = std::floor(at / kSlot) * kSlot;
    // Only the newest bucket is compared, so a check for any other slot, including an earlier one
    // after the clock went back, takes the pruning path.
    if (!buckets.empty() && buckets.back().start == slot) {
        addCheck(buckets.back(), latencyMs);
        return false;
    }
    const bool wasEmpty = buckets.empty();
    // Drops buckets more than a day old and buckets from the future after the clock went back.
    std::erase_if(buckets, [at](const VektamorDayBucket& b) {
        // A bucket stays when it starts no later than `at` and ends (start + 900) after at -
        // 86400. Example: at = 90000 gives a cut of 3600, which keeps a bucket starting at 3000
        // (end 3900) but drops one at 2700 (end 3600).
        return !(b.start <= at && b.start + kSlot > at - kDay);
    });
    // Pruning can uncover a bucket for this same slot when a newer, now future one was dropped, so
    // that bucket is reused rather than duplicated.
    if (buckets.empty() || buckets.back().start != slot)
        buckets.push_back(VektamorDayBucket{slot, 0, 0, 0, 0, 0});
    addCheck(buckets.back(), latencyMs);
    // The first bucket of an empty history reports false; only a new slot after earlier buckets
    // asks for a save.
    return !wasEmpty;
}

// Uses the same window as record's pruning but leaves the stored list alone; buckets starting
// after `now` are left out.
std::vector<VektamorDayBucket> VektamorDayHistory::recent(double now) const {
    std::vector<VektamorDayBucket> result;
    for (const auto& bucket : buckets)
        if (bucket.start <= now && now - kDay < bucket.start + kSlot)
            result.push_back(bucket);
    return result;
}

QByteArray VektamorDayHistory::toJson() const {
    QJsonArray array;
    for (const auto& bucket : buckets) {
        QJsonObject object;
        object.insert(QLatin1String("start"), bucket.start);
        object.insert(QLatin1String("min"), bucket.min);
        object.insert(QLatin1String("max"), bucket.max);
        object.insert(QLatin1String("sum"), bucket.sum);
        object.insert(QLatin1String("answered"), bucket.answered);
        object.insert(QLatin1String("timeouts"), bucket.timeouts);
        array.append(object);
    }
    QJsonObject root;
    root.insert(QLatin1String("buckets"), array);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<VektamorDayHistory> VektamorDayHistory::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Any parse error, or a top level that is not an object, gives nothing rather than a partial
    // history.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object().value(QLatin1String("buckets"));
    if (!list.isArray())
        return std::nullopt;
    VektamorDayHistory history;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        const QJsonObject object = item.toObject();
        const QJsonValue start = object.value(QLatin1String("start"));
        const QJsonValue min = object.value(QLatin1String("min"));
        const QJsonValue max = object.value(QLatin1String("max"));
        const QJsonValue sum = object.value(QLatin1String("sum"));
        // Counts go through readJsonCount, so an out-of-range count is clamped instead of spoiling
        // the history, while a fraction still rejects it.
        const auto answered = readJsonCount(object.value(QLatin1String("answered")));
        const auto timeouts = readJsonCount(object.value(QLatin1String("timeouts")));
        if (!start.isDouble() || !min.isDouble() || !max.isDouble() || !sum.isDouble() || !answered ||
            !timeouts)
            return std::nullopt;
        // Buckets keep their stored order; their age is not checked here and is left to record's
        // pruning.
        history.buckets.push_back(
            {start.toDouble(), min.toDouble(), max.toDouble(), sum.toDouble(), *answered, *timeouts});
    }
    return history;
}

VektamorDayHistory loadDayHistory(const platform::UserDefaults& defaults) {
    const QVariant value = defaults.value(QLatin1String(kDayHistoryKey));
    // A missing value or one of another type gives an empty history, and so does unreadable JSON,
    // through value_or.
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    return VektamorDayHistory::fromJson(value.toByteArray()).value_or(VektamorDayHistory{});
}

void saveDayHistory(platform::UserDefaults& defaults, const VektamorDayHistory& history) {
    // One non-finite field in any bucket skips the whole save and leaves the stored value as it
    // was, since JSON has no form for infinities or NaN.
    for (const auto& bucket : history.buckets)
        if (!std::isfinite(bucket.start) || !std::isfinite(bucket.min) || !std::isfinite(bucket.max) ||
            !std::isfinite(bucket.sum))
            return;
    defaults.setValue(QLatin1String(kDayHistoryKey), history.toJson());
}
