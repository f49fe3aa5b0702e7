/*
 * Table-driven tests of the account card's view-model functions. These are plain functions that
 * take session data and a fixed clock and return texts, flags and colours, so no widget is built.
 * EnglishTexts is the test base, and every expected string is English. Each table row carries a
 * name that is streamed into failure messages, so a failure points at its case. The labels helper
 * flattens plan rows so a whole list can be compared in one expectation.
 */
#include "config/Formatters.h"
#include "config/Theme.h"
#include "ui/account/EnglishTexts.h"
#include "ui/home/cards/AccountCardViewModel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using AccountCardModelTest = EnglishTexts;

// A fixed instant, so relative texts such as "Synced 5s ago" do not depend on the wall clock.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

QStringList labels(const QList<PlanRowModel>& rows) {
    QStringList out;
    // A row that carries a quota bar becomes the "[quota]" marker whatever its label. The bar's
    // contents are checked in QuotaBarFractionTintAndAmounts.
    for (const PlanRowModel& row : rows)
        out << (row.quota ? QStringLiteral("[quota]") : row.label + QStringLiteral("=") + row.value);
    return out;
}

TEST_F(AccountCardModelTest, SyncLine) {
    const struct {
        const char* name;
        bool syncing;
        std::optional<qint64> agoMs;
        const char* text;
    } rows[] = {
        {"syncing wins", true, 60'000, "Syncing…"},
        {"never synced", false, std::nullopt, "Waiting for sync…"},
        {"3 s ago", false, 3'000, "Synced just now"},
        {"4.9 s ago drops the fraction", false, 4'900, "Synced just now"},
        {"5 s ago", false, 5'000, "Synced 5s ago"},
        {"75 s stay seconds", false, 75'000, "Synced 75s ago"},
        {"in the future", false, -30'000, "Synced just now"},
    };
    // Syncing overrides any time. Ages under 5 s read "just now", and the fraction is dropped:
    // 4900 ms counts as 4 s, which is still "just now". 75 s stays in seconds, and a negative age
    // also reads "just now".
    for (const auto& row : rows) {
        std::optional<QDateTime> last;
        // A missing age leaves last empty, which stands for never synced.
        if (row.agoMs)
            last = kNow.addMSecs(-*row.agoMs);
        EXPECT_EQ(syncStatusText(row.syncing, last, kNow), QString::fromUtf8(row.text)) << row.name;
    }
}

TEST_F(AccountCardModelTest, PlanRowsFollowTheirConditions) {
    const QString expiry = QStringLiteral("2027-03-15T12:00:00Z");
    // The expected date texts are built with the same formatter, so the table does not depend on
    // its format. The dereference assumes this fixed string parses.
    const QString expiryText = *panelDateText(expiry);
    const struct {
        const char* name;
        VektamorAccountPlan plan;
        QStringList rows;
    } rows[] = {
        {"nothing usable: only the used row", {}, {QString::fromUtf8("Used=—")}},
        {"summary wins over the type label",
         [] {
             VektamorAccountPlan p;
             // The summary is shown and the type label is not, and the 1024 used bytes read as "1
             // KB".
             p.planSummary = "Pro 50 GB";
             p.accountTypeLabel = "Pro";
             p.usedBytes = 1024;
             return p;
         }(),
         {"Plan=Pro 50 GB", "Used=1 KB"}},
        {"quota of zero shows used instead of the bar",
         [] {
             VektamorAccountPlan p;
             // A limit of zero counts as no quota: remainingBytes is ignored and the used row
             // shows instead of a bar.
             p.effectiveLimitBytes = 0;
             p.remainingBytes = 5;
             p.usedBytes = 2048;
             return p;
         }(),
         {"Used=2 KB"}},
        {"quota with left and resets",
         [expiry] {
             VektamorAccountPlan p;
             // A positive limit puts the bar first, followed by Left with 1024 bytes shown as "1
             // KB" and then Resets. No Used row appears.
             p.effectiveLimitBytes = 1e9;
             p.remainingBytes = 1024;
             p.quotaResetAt = expiry;
             return p;
         }(),
         {"[quota]", "Left=1 KB", "Resets=" + expiryText}},
        {"expiry with remaining days",
         [expiry] {
             VektamorAccountPlan p;
             p.expiresAt = expiry;
             p.remainingDays = 12;
             // Zero used bytes shows "0 bytes". The dash appears only when usedBytes is unset.
             p.usedBytes = 0;
             return p;
         }(),
         {"Used=0 bytes", "Time left=Until " + expiryText + " · 12 days"}},
        {"expiry without remaining days",
         [expiry] {
             VektamorAccountPlan p;
             p.expiresAt = expiry;
             // An expiry without remaining days gives just "Until <date>", and maxDevices adds a
             // Devices row.
             p.maxDevices = 3;
             return p;
         }(),
         {QString::fromUtf8("Used=—"), "Time left=Until " + expiryText, "Devices=3"}},
        {"never used with a duration",
         [] {
             VektamorAccountPlan p;
             // With a duration but no firstUsedAt and no expiry, the time row says the plan starts
             // on first connection.
             p.durationDays = 30;
             p.accountType = "unlimited";
             return p;
         }(),
         {QString::fromUtf8("Used=—"), "Time left=Starts on first connection"}},
        {"unlimited with neither expiry nor duration",
         [] {
             VektamorAccountPlan p;
             // The "unlimited" type with neither expiry nor duration gets its own time text.
             p.accountType = "unlimited";
             return p;
         }(),
         {QString::fromUtf8("Used=—"), "Time left=No expiry or data cap"}},
        {"used, limited type: no time row",
         [] {
             VektamorAccountPlan p;
             // A first use is recorded but the type is not "unlimited", so with no expiry no time
             // row appears.
             p.firstUsedAt = "2026-01-01T00:00:00Z";
             p.accountType = "limited";
             return p;
         }(),
         {QString::fromUtf8("Used=—")}},
    };
    // On failure the message also prints the actual rows joined with " | ".
    for (const auto& row : rows)
        EXPECT_EQ(labels(planRows(row.plan)), row.rows)
            << row.name << ": " << labels(planRows(row.plan)).join(" | ").toStdString();
}

TEST_F(AccountCardModelTest, QuotaBarFractionTintAndAmounts) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The fraction is used over limit, capped at 1. Exactly 900/1000 = 0.9 stays blue, and
    // 901/1000 = 0.901 turns red. Period use wins over total use, so 100 of 1000 gives 0.1. An
    // infinite use fills the bar and shows a dash for the amount.
    const struct {
        const char* name;
        std::optional<double> periodUsed;
        std::optional<double> used;
        double limit;
        double fraction;
        bool red;
        const char* amounts;
    } rows[] = {
        {"exactly 90 % is blue", std::nullopt, 900, 1000, 0.9, false, "900 bytes / 1,000 bytes"},
        {"above 90 % is red", std::nullopt, 901, 1000, 0.901, true, "901 bytes / 1,000 bytes"},
        {"over the limit is full and red", std::nullopt, 5000, 1000, 1.0, true, "5 KB / 1,000 bytes"},
        {"period use wins", 100, 900, 1000, 0.1, false, "100 bytes / 1,000 bytes"},
        {"no use at all is empty", std::nullopt, std::nullopt, 1000, 0.0, false, "0 bytes / 1,000 bytes"},
        {"infinite use is full with a placeholder", std::nullopt, inf, 1000, 1.0, true, "— / 1,000 bytes"},
        {"use beyond 64 bits saturates", std::nullopt, 1e30, 1e30, 1.0, true, nullptr},
    };
    for (const auto& row : rows) {
        VektamorAccountPlan plan;
        plan.periodUsedBytes = row.periodUsed;
        plan.usedBytes = row.used;
        plan.effectiveLimitBytes = row.limit;
        const QList<PlanRowModel> planned = planRows(plan);
        ASSERT_FALSE(planned.isEmpty()) << row.name;
        // With a positive limit, the quota bar has to be the first row.
        ASSERT_TRUE(planned.front().quota) << row.name;
        const QuotaBarModel& bar = *planned.front().quota;
        EXPECT_NEAR(bar.fraction, row.fraction, 1e-9) << row.name;
        EXPECT_EQ(bar.tint, row.red ? Theme::red() : Theme::blue()) << row.name;
        if (row.amounts)
            EXPECT_EQ(bar.amounts, QString::fromUtf8(row.amounts))
                << row.name << ": " << bar.amounts.toStdString();
        else
            EXPECT_EQ(bar.amounts.count(" / "), 1) << row.name;
    }
}

TEST_F(AccountCardModelTest, NameNoticeLoadingAndSignOut) {
    SessionSnapshot base;
    base.username = "alice";

    SessionSnapshot loading = base;
    // Only the account status is set, with no plan, so the model is still loading.
    loading.accountStatus =
        VektamorAccountStatus{"suspended", QString("Suspended"), std::nullopt, std::nullopt};
    // Judging by the checks, the middle argument is the connected flag: false here allows
    // sign-out, while true in the loop below hides it.
    AccountCardModel model = accountCardModel(loading, false, kNow);
    EXPECT_TRUE(model.loading) << "before the first account reply";
    EXPECT_EQ(model.name, "alice") << "without a label the user name shows";
    EXPECT_EQ(model.notice, AccountNotice::status) << "the status line shows while loading";
    EXPECT_EQ(model.noticeTitle, "Suspended");
    EXPECT_TRUE(model.showSignOut);

    const struct {
        const char* name;
        std::optional<bool> expired;
        std::optional<bool> exceeded;
        std::optional<VektamorAccountStatus> status;
        AccountNotice notice;
        const char* title;
    } rows[] = {
        {"expired and out of data", true, true, std::nullopt, AccountNotice::blocked, "Your plan has ended"},
        {"out of data", std::nullopt, true, std::nullopt, AccountNotice::blocked, "You're out of data"},
        {"active state", false, false, VektamorAccountStatus{"active", QString("t"), QString("m"), {}},
         AccountNotice::none, ""},
        {"other state, message first", false, false,
         VektamorAccountStatus{"paused", QString("t"), QString("m"), {}}, AccountNotice::status, "m"},
        {"other state, nothing to say", false, false, VektamorAccountStatus{"paused", {}, {}, {}},
         AccountNotice::status, ""},
    };
    for (const auto& row : rows) {
        SessionSnapshot s = base;
        VektamorAccountPlan plan;
        plan.expired = row.expired;
        plan.quotaExceeded = row.exceeded;
        s.account = plan;
        // Blocked is set whenever either plan flag is true, matching the rows' expected notices.
        s.accountBlocked = row.expired.value_or(false) || row.exceeded.value_or(false);
        s.accountStatus = row.status;
        // An empty label shows as an empty name instead of falling back to the user name.
        s.accountLabel = QString();
        model = accountCardModel(s, true, kNow);
        EXPECT_FALSE(model.loading) << row.name;
        EXPECT_EQ(model.name, "") << "an empty label shows an empty name";
        EXPECT_EQ(model.notice, row.notice) << row.name;
        EXPECT_EQ(model.noticeTitle, QString::fromUtf8(row.title)) << row.name;
        EXPECT_FALSE(model.showSignOut) << "no sign-out while connected";
    }
}

TEST_F(AccountCardModelTest, RefreshIsOffWhileSyncing) {
    SessionSnapshot s;
    s.accountSyncing = true;
    // While syncing, the refresh button takes the sync text and is disabled.
    AccountCardModel model = accountCardModel(s, false, kNow);
    EXPECT_EQ(model.refreshText, "Syncing…");
    EXPECT_FALSE(model.refreshEnabled);
    s.accountSyncing = false;
    model = accountCardModel(s, false, kNow);
    EXPECT_EQ(model.refreshText, "Refresh");
    EXPECT_TRUE(model.refreshEnabled);
}

} // namespace
