/*
 * Tests the English-to-Estonian translation table and translate(). The table tests read the rows
 * directly: their count, non-empty and distinct English keys, placeholders, product names and
 * symbols kept, and a set of fixed translations. The translate tests run on LanguageFixture. They
 * check that the stored choice or, without one, the preferred languages select the table text,
 * that only exact English texts match, and that calls from several threads agree.
 */
#include "config/Translate.h"
#include "config/TranslationTable.h"

#include "LanguageTestSupport.h"
#include "platform/Strings.h"

#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

QString text(std::string_view utf8) {
    // The rows hold string_views, which need not end in a NUL, so the size is passed explicitly.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The count is pinned, so adding or removing a row means updating 334 here.
TEST(TranslationTable, Has334RowsWithDistinctEnglishTexts) {
    const auto rows = translationTable();
    EXPECT_EQ(rows.size(), 334u);
    QSet<QString> seen;
    for (const auto& row : rows) {
        EXPECT_FALSE(row.english.empty());
        EXPECT_FALSE(row.estonian.empty()) << row.english;
        // The English texts are the lookup keys, so a duplicate would hide one of its rows from
        // translate.
        EXPECT_FALSE(seen.contains(text(row.english))) << "duplicate: " << row.english;
        seen.insert(text(row.english));
    }
}

QStringList placeholders(const QString& s) {
    // The alternatives, tried in order: a format with an optional position such as %1$@, %@ or %d;
    // then %%; then any lone %, so a stray percent sign must match too. "Step %d of %d" gives
    // ["%d", "%d"]. The static pattern is compiled once.
    static const QRegularExpression pattern(QStringLiteral("%(?:\\d+\\$)?[@d]|%%|%"));
    QStringList found;
    for (auto it = pattern.globalMatch(s); it.hasNext();)
        found << it.next().captured(0);
    return found;
}

// The caller fills the translated format with the values in English order, so the Estonian text
// must keep the same placeholders in the same order; product names and symbols must survive too.
TEST(TranslationTable, EstonianKeepsPlaceholdersNamesAndSymbols) {
    for (const auto& row : translationTable()) {
        const QString en = text(row.english);
        const QString et = text(row.estonian);
        EXPECT_EQ(placeholders(en), placeholders(et)) << row.english;
        // Counts each name and symbol in both texts, so a "→" that appears once in English must
        // appear exactly once in Estonian.
        for (const char* keep : {"Vektamor", "Pelorin", "Tarsel", "Tovan", "→", "·", "—", "…"})
            EXPECT_EQ(en.count(QString::fromUtf8(keep)), et.count(QString::fromUtf8(keep))) << keep << " in " << row.english;
    }
}

TEST(TranslationTable, GivenEstonianTextsAreKeptVerbatim) {
    const std::vector<std::pair<QString, QString>> given{
        {"Move Vektamor to Applications", "Teisalda Vektamor kausta Rakendused"},
        {"About Vektamor", "Vektamor'i teave"},
        {"Vektamor disconnected", "Vektamor'i ühendus katkes"},
        {"Trying another server…", "Proovin teist serverit…"},
        {"Could not connect. Check your internet, then try again.",
         "Ühendus ebaõnnestus. Kontrolli internetti ja proovi uuesti."},
        {"Pelorin", "Pelorin"},
        {"Pelorin routing", "Pelorin marsruutimine"},
        {"Tarsel transport", "Tarsel-transport"},
        {"Gaming requires a Tovan package", "Mängimine vajab Tovan-paketti"},
        {"Panel server v%@.", "Paneeli server v%@."},
        {"Synced %@ ago", "Sünkroonitud %@ tagasi"},
        {"%@ ago", "%@ tagasi"},
        {"Ready on %@", "Valmis: %@"},
        {"Step %d of %d", "Samm %d / %d"},
        {"STEP %d OF 4", "SAMM %d / 4"},
        {"%d of %d measured", "Mõõdetud %d / %d"},
        {"Show all %d devices", "Näita kõiki seadmeid (%d)"},
        {"Off · route picks without AI", "Väljas · marsruudivalik ilma AI-ta"},
        {"ON", "SEES"},
        {"Off", "Väljas"},
        {"HRS", "T"},
        {"Tunnel", "Tunnel"},
        {"OK", "OK"},
    };
    // Keyed by English text; the earlier test keeps these keys distinct, so no row is overwritten
    // here.
    QHash<QString, QString> table;
    for (const auto& row : translationTable())
        table.insert(text(row.english), text(row.estonian));
    for (const auto& [en, et] : given) {
        ASSERT_TRUE(table.contains(en)) << en.toStdString();
        EXPECT_EQ(table.value(en), et) << en.toStdString();
    }
}

class Translate : public LanguageFixture {};

TEST_F(Translate, EstonianChosenGivesTheTableText) {
    storeLanguage(QString("et"));
    EXPECT_EQ(translate("About Vektamor"), "Vektamor'i teave");
    EXPECT_EQ(translate("Synced %@ ago"), "Sünkroonitud %@ tagasi");
    // The format is looked up before its value is filled in.
    EXPECT_EQ(platform::formatLocalized(translate("Synced %@ ago"), {"5 min"}), "Sünkroonitud 5 min tagasi");
}

TEST_F(Translate, EnglishChosenIgnoresTheSystemLanguages) {
    // A stored "en" beats Estonian system languages.
    preferLanguages({"et-EE", "et"});
    storeLanguage(QString("en"));
    EXPECT_EQ(translate("About Vektamor"), "About Vektamor");
}

TEST_F(Translate, PreferredLanguagesDecideWithoutAStoredChoice) {
    preferLanguages({"et-EE"});
    EXPECT_EQ(translate("Connect"), "Ühenda");
    preferLanguages({"en-EE", "et"});
    EXPECT_EQ(translate("Connect"), "Connect");
    // "fr" is not a valid stored choice, so the preferred languages decide again.
    storeLanguage(QString("fr"));
    preferLanguages({"et"});
    EXPECT_EQ(translate("Connect"), "Ühenda");
}

TEST_F(Translate, OnlyExactMatchesAreTranslated) {
    storeLanguage(QString("et"));
    // Padding, a different case, unknown text, the empty string and an already filled-in format
    // are not keys, so each comes back unchanged.
    for (const char* miss : {"About Vektamor ", " About Vektamor", "about vektamor", "ABOUT VEKTAMOR",
                             "Not a product text", "", "Synced 5 min ago"}) {
        EXPECT_EQ(translate(QString::fromUtf8(miss)), QString::fromUtf8(miss)) << miss;
    }
}

TEST_F(Translate, EveryRowIsReachable) {
    storeLanguage(QString("et"));
    for (const auto& row : translationTable())
        EXPECT_EQ(translate(text(row.english)), text(row.estonian)) << row.english;
}

TEST_F(Translate, ConcurrentCallsAgree) {
    storeLanguage(QString("et"));
    std::atomic<int> wrong{0};
    std::vector<QThread*> threads;
    for (int i = 0; i < 8; ++i) {
        // 8 threads × 200 calls = 1600 lookups, and each mismatch increments the atomic counter.
        // QThread::create gives threads that are not yet running; they start together below.
        threads.push_back(QThread::create([&wrong] {
            for (int n = 0; n < 200; ++n) {
                if (translate("Vektamor disconnected") != QStringLiteral("Vektamor'i ühendus katkes"))
                    ++wrong;
            }
        }));
    }
    for (QThread* t : threads)
        t->start();
    // Each thread is waited for before it is deleted, since deleting a running QThread is not
    // allowed.
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
