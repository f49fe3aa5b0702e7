/*
 * Tests the dashboard layout helpers: merging a saved block order with the defaults, moving and
 * hiding blocks, and storing the per-screen order map in user defaults, including the rejection of
 * stored values of the wrong shape.
 */
#include "app/DashboardLayout.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>

namespace {

QStringList list(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromLatin1(item));
    return result;
}

} // namespace

TEST(DashboardLayout, MergeKeepsSavedDefaultsThenTheRest) {
    const QStringList homeDefaults = list({"steps", "routes", "mode", "kill", "local", "account", "devices"});
    // The merge keeps saved names that are defaults, once each and in saved order, and drops
    // unknown names such as monitor. It then appends the missing defaults in default order;
    // duplicates in the defaults collapse too.
    EXPECT_EQ(mergeBlockOrder({}, homeDefaults), homeDefaults);
    EXPECT_EQ(mergeBlockOrder(list({"devices", "steps", "devices", "monitor"}), homeDefaults),
              list({"devices", "steps", "routes", "mode", "kill", "local", "account"}));
    EXPECT_EQ(mergeBlockOrder(list({"a"}), list({"a", "b", "a"})), list({"a", "b"}));
}

TEST(DashboardLayout, MoveElementSwapsWithinBounds) {
    const QStringList abcd = list({"a", "b", "c", "d"});
    // A move past either end, or of an unknown name, returns the list unchanged; otherwise the
    // element swaps with the one `by` places away, so moving a by 2 gives c b a d.
    EXPECT_EQ(moveElement(abcd, QStringLiteral("a"), -1), abcd);
    EXPECT_EQ(moveElement(abcd, QStringLiteral("d"), 1), abcd);
    EXPECT_EQ(moveElement(abcd, QStringLiteral("x"), 1), abcd);
    EXPECT_EQ(moveElement(abcd, QStringLiteral("a"), 2), list({"c", "b", "a", "d"}));
    EXPECT_EQ(moveElement(abcd, QStringLiteral("c"), -1), list({"a", "c", "b", "d"}));
}

TEST(DashboardLayout, ToggleHidden) {
    QStringList hidden;
    // Toggling adds an absent name and removes a present one.
    hidden = toggledHidden(hidden, QStringLiteral("kill"));
    EXPECT_EQ(hidden, list({"kill"}));
    hidden = toggledHidden(hidden, QStringLiteral("kill"));
    EXPECT_TRUE(hidden.isEmpty());
}

TEST(DashboardLayout, StoredMapsRoundTripThroughDefaults) {
    VektamorLayoutMap map;
    map.insert(QStringLiteral("home"), list({"devices", "steps"}));
    map.insert(QStringLiteral("connected"), {});
    platform::MemoryUserDefaults defaults;
    // A screen with an empty list must survive the round trip as an empty entry.
    ASSERT_TRUE(defaults.setValue(QString::fromLatin1(kLayoutOrderKey), layoutMapToVariant(map)));
    EXPECT_EQ(layoutMapFromVariant(defaults.value(QString::fromLatin1(kLayoutOrderKey))), map);
}

TEST(DashboardLayout, BadStoredMapsGiveNothing) {
    QVariantMap numberValue;
    numberValue.insert(QStringLiteral("home"), 3);
    numberValue.insert(QStringLiteral("connected"), QVariantList{QStringLiteral("monitor")});
    // One bad entry rejects the whole map, and so does a non-map value, while an empty map gives
    // an empty layout rather than nothing.
    EXPECT_EQ(layoutMapFromVariant(numberValue), std::nullopt);
    QVariantMap mixedList;
    mixedList.insert(QStringLiteral("home"), QVariantList{QStringLiteral("a"), 1});
    EXPECT_EQ(layoutMapFromVariant(mixedList), std::nullopt);
    EXPECT_EQ(layoutMapFromVariant(QVariant()), std::nullopt);
    EXPECT_EQ(layoutMapFromVariant(QStringLiteral("home")), std::nullopt);
    EXPECT_EQ(layoutMapFromVariant(QVariantMap()), VektamorLayoutMap());
}
