#pragma once

#include "ui/home/cards/AccountCardViewModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class CoalescedRefresh;
class PlainLabel;
class QVBoxLayout;
class VektamorStore;
class VkPill;
class VkTextButton;

// The account block: who is signed in, the plan and quota, a notice when the account is paused,
// the sync line with Refresh, and Sign out behind a confirmation.
class VektamorAccountCard : public QWidget {
    Q_OBJECT
public:
    // `connected` reads whether the holder shows its connected screen.
    VektamorAccountCard(VektamorStore& store, std::function<bool()> connected, QWidget* parent = nullptr);

    void refresh();
    // The sign-out confirmation while it is shown.
    QMessageBox* confirmation() const { return m_confirm; }

private:
    void askSignOut();
    void setRows(const QList<PlanRowModel>& rows);

    VektamorStore& m_store;
    std::function<bool()> m_connected;
    VkPill* m_admin;
    PlainLabel* m_title;
    PlainLabel* m_name;
    PlainLabel* m_subtitle;
    VkTextButton* m_refreshButton;
    PlainLabel* m_loading;
    QWidget* m_rowsBox;
    QVBoxLayout* m_rowsLayout;
    QList<PlanRowModel> m_shownRows;
    PlainLabel* m_noticeTitle;
    PlainLabel* m_noticeText;
    PlainLabel* m_sync;
    VkTextButton* m_signOut;
    QPointer<QMessageBox> m_confirm;
    CoalescedRefresh* m_refresh;
};
