/*
 * Tests VektamorDayHistory, which groups check results into 900-second buckets starting at
 * multiples of 900; each bucket holds the min, max and sum of answered values plus answered and
 * timeout counts. record returns true when a check lands outside the last bucket's slot. Buckets
 * more than a day old are pruned, and a clock set back removes buckets that now lie in the future.
 * Stored JSON is read strictly, with counts capped at int's maximum.
 */
#include "app/DayHistory.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>
#include <limits>

TEST(DayHistory, FirstChecksAndSlotChanges) {
    VektamorDayHistory history;
    // 1'800'450 falls in the slot starting at 1'800'000, and a time just under 1'800'900 still
    // does; a first bucket or a check joining the last one returns false.
    EXPECT_FALSE(history.record(40, 1'800'450));
    ASSERT_EQ(history.buckets.size(), 1u);
    EXPECT_EQ(history.buckets[0].start, 1'800'000);
    EXPECT_FALSE(history.record(25, 1'800'899.9));
    EXPECT_FALSE(history.record(60, 1'800'500));
    // In order: start, min 25, max 60, sum 40 + 25 + 60 = 125, 3 answered, 0 timeouts.
    EXPECT_EQ(history.buckets[0], (VektamorDayBucket{1'800'000, 25, 60, 125, 3, 0}));
    // A timeout at 1'800'900 opens the next slot, and record reports true.
    EXPECT_TRUE(history.record(std::nullopt, 1'800'900));
    EXPECT_EQ(history.buckets.size(), 2u);
}

TEST(DayHistory, UnansweredFirstCheckThenAnAnswer) {
    VektamorDayHistory history;
    history.record(std::nullopt, 1'800'000);
    // A timeout alone leaves min, max and sum at 0; the first answer then sets both min and max to
    // 80 instead of comparing with those zeros.
    EXPECT_EQ(history.buckets[0], (VektamorDayBucket{1'800'000, 0, 0, 0, 0, 1}));
    history.record(80, 1'800'010);
    EXPECT_EQ(history.buckets[0], (VektamorDayBucket{1'800'000, 80, 80, 80, 1, 1}));
}

TEST(DayHistory, GapsAndPruning) {
    VektamorDayHistory history;
    history.record(10, 1'800'000);
    // Two hours of sleep: the next bucket follows directly.
    EXPECT_TRUE(history.record(10, 1'800'000 + 7200));
    EXPECT_EQ(history.buckets.size(), 2u);
    EXPECT_EQ(history.buckets[1].start, 1'807'200);
    // 24 h 15 min after the first bucket's start prunes it.
    EXPECT_TRUE(history.record(10, 1'800'000 + 86400 + 900));
    ASSERT_EQ(history.buckets.size(), 2u);
    EXPECT_EQ(history.buckets[0].start, 1'807'200);
    // A day of checks every 5 s never holds more than 97 buckets.
    VektamorDayHistory full;
    for (double t = 1'800'000; t < 1'800'000 + 2 * 86400; t += 5)
        full.record(20, t);
    // At one bucket per 900 s, a day spans 96 slots, plus the current one gives at most 97
    // buckets.
    EXPECT_LE(full.buckets.size(), 97u);
}

TEST(DayHistory, ClockSetBack) {
    VektamorDayHistory history;
    const double first = 1'800'000;
    for (int k = 0; k <= 4; ++k)
        history.record(10, first + k * 900);
    ASSERT_EQ(history.buckets.size(), 5u);
    // An hour back from the last check lands in the first bucket's slot: the later buckets now lie
    // in the future and go, and the check continues in the first bucket.
    const double lastCheck = first + 4 * 900 + 100;
    // lastCheck - 3600 is first + 100, inside the first bucket's slot.
    EXPECT_TRUE(history.record(30, lastCheck - 3600));
    ASSERT_EQ(history.buckets.size(), 1u);
    EXPECT_EQ(history.buckets[0].start, first);
    // Two answered: the first bucket's own check plus this one.
    EXPECT_EQ(history.buckets[0].answered, 2);
}

TEST(DayHistory, RecentWindowEdges) {
    VektamorDayHistory history;
    history.record(10, 1'800'000);
    const double start = 1'800'000;
    // A bucket stays in recent until its end (start + 900) is a full day old, so it is in just
    // before start + 900 + 86400 and gone at that instant; a time before its start returns
    // nothing.
    EXPECT_EQ(history.recent(start + 900 + 86400 - 0.001).size(), 1u);
    EXPECT_TRUE(history.recent(start + 900 + 86400).empty());
    EXPECT_TRUE(history.recent(start - 1).empty());
}

TEST(DayHistory, JsonRoundTripAndBadData) {
    VektamorDayHistory history;
    history.buckets = {{1'800'000, 41.2, 188.9, 2210.4, 28, 2}};
    // toJson and fromJson must round-trip every field, with counts written as JSON integers.
    const auto decoded = VektamorDayHistory::fromJson(history.toJson());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, history);
    EXPECT_TRUE(history.toJson().contains("\"answered\":28"));

    const std::vector<std::pair<const char*, QByteArray>> bad = {
        {"missing timeouts", R"({"buckets":[{"start":0,"min":0,"max":0,"sum":0,"answered":1}]})"},
        {"fractional answered",
         R"({"buckets":[{"start":0,"min":0,"max":0,"sum":0,"answered":1.5,"timeouts":0}]})"},
        {"string start", R"({"buckets":[{"start":"0","min":0,"max":0,"sum":0,"answered":1,"timeouts":0}]})"},
        {"no buckets key", R"({})"},
        {"not JSON", "buckets"},
    };
    // Each bad payload must fail fromJson, and loadDayHistory must then give an empty history
    // rather than fail.
    for (const auto& [name, json] : bad) {
        EXPECT_FALSE(VektamorDayHistory::fromJson(json).has_value()) << name;
        platform::MemoryUserDefaults defaults;
        defaults.setValue(QString::fromLatin1(kDayHistoryKey), json);
        EXPECT_TRUE(loadDayHistory(defaults).buckets.empty()) << name;
    }
    // An empty bucket list is valid.
    EXPECT_TRUE(VektamorDayHistory::fromJson(R"({"buckets":[]})").has_value());

    platform::MemoryUserDefaults defaults;
    saveDayHistory(defaults, history);
    EXPECT_EQ(loadDayHistory(defaults), history);
}

TEST(DayHistory, HugeStoredCountsStayAtTheCeiling) {
    // Counts beyond int's range are clamped to its maximum on load rather than rejected.
    const auto loaded = VektamorDayHistory::fromJson(
        R"({"buckets":[{"start":1800000,"min":1,"max":2,"sum":3,"answered":1e12,"timeouts":4294967296}]})");
    ASSERT_TRUE(loaded.has_value());
    VektamorDayHistory history = *loaded;
    ASSERT_EQ(history.buckets.size(), 1u);
    EXPECT_EQ(history.buckets[0].answered, std::numeric_limits<int>::max());
    EXPECT_EQ(history.buckets[0].timeouts, std::numeric_limits<int>::max());
    // Both counters grow within the same slot, and stay where they are.
    history.record(5.0, 1'800'010);
    history.record(std::nullopt, 1'800'020);
    ASSERT_EQ(history.buckets.size(), 1u);
    EXPECT_EQ(history.buckets[0].answered, std::numeric_limits<int>::max());
    EXPECT_EQ(history.buckets[0].timeouts, std::numeric_limits<int>::max());
}
