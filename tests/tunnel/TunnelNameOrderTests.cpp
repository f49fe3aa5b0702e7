/*
 * Checks the order used to sort tunnel names. Digit runs compare by numeric value, while case,
 * accents, full-width letters and leading zeros do not tell names apart. tunnelNameLess is the
 * strict comparator over compareTunnelNames, so two names that compare as 0 are each not less than
 * the other.
 */
#include "tunnel/TunnelNameOrder.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

TEST(TunnelNameOrderTest, DigitRunsCompareByValueIgnoringCase) {
    QStringList names{QStringLiteral("Server 10"), QStringLiteral("server 9"), QStringLiteral("Server 2")};
    // stable_sort keeps names that compare equal in their input order.
    std::stable_sort(names.begin(), names.end(), tunnelNameLess);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Server 2"), QStringLiteral("server 9"),
                                  QStringLiteral("Server 10")}));
}

TEST(TunnelNameOrderTest, CaseAccentsAndWidthCompareEqual) {
    // Each pair must compare as 0 both ways: case, an accent, full-width forms and leading zeros
    // ("007" against "7") are all ignored.
    const std::pair<const char*, const char*> equal[] = {{"Vektamor", "vektamor"},
                                                         {"Café", "cafe"},
                                                         {"Ｖｅｋｔａｍｏｒ", "vektamor"},
                                                         {"tunnel 007", "Tunnel 7"}};
    for (const auto& [a, b] : equal) {
        EXPECT_EQ(compareTunnelNames(QString::fromUtf8(a), QString::fromUtf8(b)), 0) << a << " / " << b;
        EXPECT_FALSE(tunnelNameLess(QString::fromUtf8(a), QString::fromUtf8(b)));
        EXPECT_FALSE(tunnelNameLess(QString::fromUtf8(b), QString::fromUtf8(a)));
    }
}

TEST(TunnelNameOrderTest, PlainOrder) {
    EXPECT_LT(compareTunnelNames(QStringLiteral("alpha"), QStringLiteral("Beta")), 0);
    EXPECT_GT(compareTunnelNames(QStringLiteral("beta"), QStringLiteral("Alpha")), 0);
    EXPECT_LT(compareTunnelNames(QStringLiteral("a"), QStringLiteral("ab")), 0);
    EXPECT_LT(compareTunnelNames(QStringLiteral("x9"), QStringLiteral("x10")), 0);
    // Both digit runs here exceed the range of a 64-bit integer, yet must still compare by value.
    EXPECT_LT(
        compareTunnelNames(QStringLiteral("x99999999999999999999"), QStringLiteral("x100000000000000000000")),
        0);
}

} // namespace
