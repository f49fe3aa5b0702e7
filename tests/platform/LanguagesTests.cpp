/*
 * Table tests for turning locale names into language codes and for building the ordered language
 * list from the environment. A locale drops its encoding after "." and its modifier after "@". Its
 * language is lowercased, its region uppercased, and the two are joined by "-". C, POSIX and
 * malformed names give no code.
 */
#include "platform/Languages.h"

#include <gtest/gtest.h>

using platform::LanguageEnvironment;

TEST(LanguagesTest, LocaleNamesBecomeLanguageCodes) {
    struct Row {
        QString locale;
        std::optional<QString> code;
    };
    const std::vector<Row> rows = {
        {"et_EE.UTF-8", "et-EE"},
        {"en_US", "en-US"},
        {"et", "et"},
        {"de_DE@euro", "de-DE"},
        {"sr_RS.UTF-8@latin", "sr-RS"},
        {"EN_us", "en-US"},
        {"es_419", "es-419"},
        {"fil_PH", "fil-PH"},
        {"C", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"POSIX", std::nullopt},
        {"", std::nullopt},
        {"e", std::nullopt},
        {"english", std::nullopt},
        {"et_EST", std::nullopt},
        {"et_EE_extra", std::nullopt},
        {"../../etc", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::languageCodeFromLocale(row.locale), row.code) << row.locale.toStdString();
}

TEST(LanguagesTest, EnvironmentGivesTheOrderedPreferredList) {
    struct Row {
        const char* name;
        LanguageEnvironment environment;
        QStringList expected;
    };
    // The LANGUAGE list comes first, then the first set variable among LC_ALL, LC_MESSAGES and
    // LANG, and later repeats are dropped. For example, "en_EE:et" with LANG et_EE.UTF-8 gives
    // en-EE, et, et-EE.
    const std::vector<Row> rows = {
        {"LANG alone", {"", "", "", "et_EE.UTF-8"}, {"et-EE"}},
        {"LC_MESSAGES before LANG", {"", "", "en_US.UTF-8", "et_EE.UTF-8"}, {"en-US"}},
        {"LC_ALL before all", {"", "et_EE.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}, {"et-EE"}},
        {"LANGUAGE list first", {"en_EE:et", "", "", "et_EE.UTF-8"}, {"en-EE", "et", "et-EE"}},
        {"duplicates dropped", {"et_EE:et_EE.UTF-8", "", "", "et_EE.UTF-8"}, {"et-EE"}},
        {"C names no language", {"", "", "", "C.UTF-8"}, {}},
        {"nothing set", {"", "", "", ""}, {}},
        {"empty LANGUAGE entries skipped", {"::et::", "", "", "C"}, {"et"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::preferredLanguages(row.environment), row.expected) << row.name;
}

TEST(LanguagesTest, TestValueReplacesTheEnvironment) {
    platform::setPreferredLanguagesForTesting(QStringList{"et-EE", "en-US"});
    EXPECT_EQ(platform::preferredLanguages(), (QStringList{"et-EE", "en-US"}));
    // Clearing the override afterwards makes later tests read the real environment again.
    platform::setPreferredLanguagesForTesting(std::nullopt);
}
