#pragma once

#include "app/StoreSnapshots.h"
#include "panel/PanelRecords.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The quota bar: the used and limit amounts and how full it is.
struct QuotaBarModel {
    QString amounts;     // "used / limit"
    double fraction = 0; // 0 to 1
    QColor tint;
    bool operator==(const QuotaBarModel&) const = default;
};

// One plan row, or the quota bar in its place (its label is the bar's caption).
struct PlanRowModel {
    QString label;
    QString value;
    std::optional<QuotaBarModel> quota;
    bool operator==(const PlanRowModel&) const = default;
};

enum class AccountNotice { none, blocked, status };

struct AccountCardModel {
    QString title;
    bool showAdmin = false;
    QString adminText;
    QString name;
    QString subtitle;
    QString refreshText;
    bool refreshEnabled = true;
    bool loading = false; // no plan yet: the loading line instead of rows
    QString loadingText;
    QList<PlanRowModel> rows;
    AccountNotice notice = AccountNotice::none;
    QString noticeTitle; // blocked: the red title; status: the amber line
    QString noticeText;  // blocked: the explanation
    QString syncText;
    bool showSignOut = false;
    QString signOutText;
    QString confirmTitle;
    QString confirmMessage;
    QString confirmSignOut;
    QString confirmCancel;
};
// connectedScreen: the dashboard shows its connected screen (no sign-out there).
AccountCardModel accountCardModel(const SessionSnapshot& session, bool connectedScreen, const QDateTime& now);

// The plan rows alone, in their order.
QList<PlanRowModel> planRows(const VektamorAccountPlan& plan);

// The sync line: syncing, waiting, just now, or whole seconds ago.
QString syncStatusText(bool syncing, const std::optional<QDateTime>& lastSyncAt, const QDateTime& now);
