/*
 * Turns a session snapshot into the texts and flags of the account card. The plan rows come first:
 * plan, then the quota bar or the used amount, then time left and devices. After them come a
 * blocked or status notice, the sync line and the sign-out confirmation texts. Every shown string
 * goes through translate, and those with placeholders then go through platform::formatLocalized.
 * accountCardModel composes planRows and syncStatusText, and none of the functions keeps state.
 */
#include "ui/home/cards/AccountCardViewModel.h"

#include "config/Formatters.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "platform/Strings.h"
#include "ui/common/WholeNumber.h"

#include <cmath>

namespace {

QString format(const char* english, const QStringList& arguments) {
    // The English template is translated first, then its placeholders are filled with the
    // arguments in order.
    return platform::formatLocalized(translate(QString::fromUtf8(english)), arguments);
}

// A byte count taken as a whole 64-bit number; the placeholder when it is none.
QString wholeByteText(double bytes) {
    const std::optional<qint64> count = saturatingInt64(bytes);
    // When saturatingInt64 yields no count, the placeholder dash is shown instead of a size.
    return count ? byteCountText(*count, isEstonian()) : QString::fromUtf16(kPlaceholderDash);
}

QuotaBarModel quotaBar(const VektamorAccountPlan& plan, double limit) {
    // Usage for the period is preferred, then overall usage, then 0 when neither is known.
    const double used = plan.periodUsedBytes.value_or(plan.usedBytes.value_or(0));
    const double ratio = used / limit;
    QuotaBarModel bar;
    bar.amounts = wholeByteText(used) + QStringLiteral(" / ") + wholeByteText(limit);
    // Example: 950 used of 1000 gives 0.95, painted red because it is above 0.9; 1500 used gives a
    // fraction clamped to 1. A non-finite ratio becomes 1 when positive and 0 otherwise, which is
    // where NaN lands.
    bar.fraction = std::isfinite(ratio) ? std::clamp(ratio, 0.0, 1.0) : (ratio > 0 ? 1.0 : 0.0);
    bar.tint = ratio > 0.9 ? Theme::red() : Theme::blue();
    return bar;
}

} // namespace

QList<PlanRowModel> planRows(const VektamorAccountPlan& plan) {
    QList<PlanRowModel> rows;
    // The plan summary wins over the account type label; the row is left out when both are absent.
    if (plan.planSummary || plan.accountTypeLabel)
        rows.append({translate(QStringLiteral("Plan")),
                     plan.planSummary ? *plan.planSummary : *plan.accountTypeLabel,
                     {}});
    // The quota bar and its Left and Resets rows need a positive limit; otherwise only a Used row
    // appears.
    const bool hasQuota = plan.effectiveLimitBytes && *plan.effectiveLimitBytes > 0;
    if (hasQuota) {
        rows.append({translate(QStringLiteral("Data quota")), {}, quotaBar(plan, *plan.effectiveLimitBytes)});
        if (plan.remainingBytes)
            rows.append({translate(QStringLiteral("Left")), byteCountText(plan.remainingBytes), {}});
        if (const std::optional<QString> resets = panelDateText(plan.quotaResetAt))
            rows.append({translate(QStringLiteral("Resets")), *resets, {}});
    } else {
        rows.append({translate(QStringLiteral("Used")), byteCountText(plan.usedBytes), {}});
    }
    const QString timeLeft = translate(QStringLiteral("Time left"));
    // An expiry date wins. Failing that, an unlimited account that has been used or has no
    // duration shows "no expiry". An account not yet used but with a duration starts on first
    // connection. Any other case adds no Time left row.
    if (const std::optional<QString> until = panelDateText(plan.expiresAt)) {
        QString value = format("Until %@", {*until});
        if (plan.remainingDays)
            value += QStringLiteral(" · ") + format("%d days", {QString::number(*plan.remainingDays)});
        rows.append({timeLeft, value, {}});
    } else if ((plan.firstUsedAt || !plan.durationDays) && plan.accountType == QStringLiteral("unlimited")) {
        rows.append({timeLeft, translate(QStringLiteral("No expiry or data cap")), {}});
    } else if (!plan.firstUsedAt && plan.durationDays) {
        rows.append({timeLeft, translate(QStringLiteral("Starts on first connection")), {}});
    }
    if (plan.maxDevices)
        rows.append({translate(QStringLiteral("Devices")), QString::number(*plan.maxDevices), {}});
    return rows;
}

QString syncStatusText(bool syncing, const std::optional<QDateTime>& lastSyncAt, const QDateTime& now) {
    if (syncing)
        return translate(QStringLiteral("Syncing…"));
    if (!lastSyncAt)
        return translate(QStringLiteral("Waiting for sync…"));
    // Whole seconds, the fraction dropped; a sync time ahead of the clock counts as just now.
    const qint64 seconds = lastSyncAt->msecsTo(now) / 1000;
    if (seconds <= 4)
        return translate(QStringLiteral("Synced just now"));
    return format("Synced %@ ago", {QString::number(seconds) + QLatin1Char('s')});
}

AccountCardModel accountCardModel(const SessionSnapshot& s, bool connectedScreen, const QDateTime& now) {
    AccountCardModel model;
    model.title = translate(QStringLiteral("Your account"));
    model.showAdmin = s.isAdmin;
    model.adminText = translate(QStringLiteral("Admin"));
    // Falls back to the username when there is no account label.
    model.name = s.accountLabel ? *s.accountLabel : s.username;
    model.subtitle = translate(QStringLiteral("Signed-in account · this device"));
    model.refreshText = translate(s.accountSyncing ? QStringLiteral("Syncing…") : QStringLiteral("Refresh"));
    model.refreshEnabled = !s.accountSyncing;
    // While no plan has arrived the rows stay empty and the card shows the loading line.
    model.loading = !s.account;
    model.loadingText = translate(QStringLiteral("Loading account…"));
    if (s.account)
        model.rows = planRows(*s.account);
    // The blocked notice needs the plan present, and an expired plan picks the "ended" texts over
    // the "out of data" ones.
    if (s.accountBlocked && s.account) {
        model.notice = AccountNotice::blocked;
        if (s.account->expired.value_or(false)) {
            model.noticeTitle = translate(QStringLiteral("Your plan has ended"));
            model.noticeText = translate(QStringLiteral("VPN is paused until your plan is renewed."));
        } else {
            model.noticeTitle = translate(QStringLiteral("You're out of data"));
            model.noticeText =
                translate(QStringLiteral("VPN is paused until quota renews or an admin adds data."));
        }
    } else if (s.accountStatus && s.accountStatus->state != QStringLiteral("active")) {
        model.notice = AccountNotice::status;
        model.noticeTitle = s.accountStatus->message.value_or(s.accountStatus->title.value_or(QString()));
    }
    model.syncText = syncStatusText(s.accountSyncing, s.lastSyncAt, now);
    model.showSignOut = !connectedScreen;
    model.signOutText = translate(QStringLiteral("Sign out"));
    model.confirmTitle = translate(QStringLiteral("Sign out?"));
    model.confirmMessage =
        translate(QStringLiteral("This disconnects and removes the VPN configuration from this computer."));
    // The confirm button reuses the sign-out label.
    model.confirmSignOut = model.signOutText;
    model.confirmCancel = translate(QStringLiteral("Cancel"));
    return model;
}
