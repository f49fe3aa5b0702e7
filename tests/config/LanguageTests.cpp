/*
 * Tests the language choice. It covers the enum's raw text and hashing, and estonianChosen, which
 * decides from a stored value and calls for the preferred languages only when that value cannot
 * decide. It also covers isEstonian, which reads the stored value and the preferred languages that
 * LanguageFixture sets for each test.
 */
#include "config/Language.h"
#include "config/Translate.h"

#include "LanguageTestSupport.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

TEST(VektamorLanguage, RawValuesRoundTrip) {
    EXPECT_EQ(rawValue(VektamorLanguage::en), "en");
    EXPECT_EQ(rawValue(VektamorLanguage::et), "et");
    for (const VektamorLanguage language : allVektamorLanguages)
        EXPECT_EQ(vektamorLanguageFromRawValue(rawValue(language)), language);
    // The order of allVektamorLanguages is fixed: English first, then Estonian.
    EXPECT_EQ(allVektamorLanguages[0], VektamorLanguage::en);
    EXPECT_EQ(allVektamorLanguages[1], VektamorLanguage::et);
}

TEST(VektamorLanguage, OtherRawValuesGiveNothing) {
    // Matching is exact: a different case, trailing blanks, a region suffix, another language and
    // the empty string all give nothing.
    for (const char* raw : {"EN", "Et", "", "en ", "et-EE", "fr"})
        EXPECT_FALSE(vektamorLanguageFromRawValue(QString::fromLatin1(raw)).has_value()) << raw;
}

TEST(VektamorLanguage, HashesAsItsRawValue) {
    // The hash equals that of the raw text under the same seed (7 here). In the set, the duplicate
    // en collapses, so three insertions give two entries.
    EXPECT_EQ(qHash(VektamorLanguage::et, 7), qHash(QStringLiteral("et"), 7));
    const QSet<VektamorLanguage> set{VektamorLanguage::en, VektamorLanguage::et, VektamorLanguage::en};
    EXPECT_EQ(set.size(), 2);
}

struct RuleCase {
    const char* name;
    QVariant stored;
    QStringList preferred;
    bool estonian;
    bool asksForLanguages;
};

class LanguageRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LanguageRule, Decides) {
    const RuleCase& c = GetParam();
    bool asked = false;
    // The callback sets `asked`, so each row also checks whether the rule looked at the preferred
    // list at all.
    const bool result = estonianChosen(c.stored, [&] {
        asked = true;
        return c.preferred;
    });
    EXPECT_EQ(result, c.estonian);
    EXPECT_EQ(asked, c.asksForLanguages);
}

// A stored value decides only when it is exactly "en" or "et"; then the list is never asked for.
// Otherwise only the first preferred language counts: "et" or "et-EE" first gives Estonian, "et"
// second does not, and an empty list gives English. "fr", "ET", a bool and a number all fall back
// to the list.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageRule,
    ::testing::Values(RuleCase{"storedEtWins", QString("et"), {"en-US"}, true, false},
                      RuleCase{"storedEnWins", QString("en"), {"et-EE"}, false, false},
                      RuleCase{"absentFirstEtRegion", QVariant(), {"et-EE", "en"}, true, true},
                      RuleCase{"absentFirstEt", QVariant(), {"et"}, true, true},
                      RuleCase{"absentEtSecond", QVariant(), {"en-EE", "et"}, false, true},
                      RuleCase{"absentEmptyList", QVariant(), {}, false, true},
                      RuleCase{"otherTextFallsBack", QString("fr"), {"et-EE"}, true, true},
                      RuleCase{"otherCaseFallsBack", QString("ET"), {"en"}, false, true},
                      RuleCase{"nonTextFallsBack", QVariant(true), {"et"}, true, true},
                      RuleCase{"numberFallsBack", QVariant(1), {"en"}, false, true}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

class IsEstonian : public LanguageFixture {};

TEST_F(IsEstonian, ReadsTheStoredChoiceOnEveryCall) {
    preferLanguages({"en-US"});
    EXPECT_FALSE(isEstonian());
    storeLanguage(QString("et"));
    EXPECT_TRUE(isEstonian());
    storeLanguage(QString("en"));
    EXPECT_FALSE(isEstonian());
    // With the key removed, the rule falls back to the preferred languages, which now start with
    // Estonian.
    m_defaults->remove("VektamorLanguage");
    preferLanguages({"et-EE"});
    EXPECT_TRUE(isEstonian());
}

} // namespace
