#pragma once

#include "panel/PanelRecords.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class VektamorStore;

// What the account card reads of the store, with the clock's now.
struct AccountCardSnapshot {
    std::optional<VektamorAccountPlan> account;
    std::optional<VektamorAccountStatus> accountStatus;
    std::optional<QString> accountLabel;
    QString username;
    bool isAdmin = false;
    bool accountSyncing = false;
    std::optional<QDateTime> lastSyncAt;
    bool accountBlocked = false;
    bool connected = false; // the dashboard shows its connected screen
    QDateTime now;

    static AccountCardSnapshot of(const VektamorStore& store, bool connected, const QDateTime& now);
};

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
AccountCardModel accountCardModel(const AccountCardSnapshot& snapshot);

// The plan rows alone, in their order.
QList<PlanRowModel> planRows(const VektamorAccountPlan& plan);

// The sync line: syncing, waiting, just now, or whole seconds ago.
QString syncStatusText(bool syncing, const std::optional<QDateTime>& lastSyncAt, const QDateTime& now);
