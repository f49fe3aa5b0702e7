/*
 * Builds the account card and keeps it in step with the store. The constructor lays out the
 * heading, loading line, plan rows, notice, sync line and sign-out button once and leaves their
 * texts empty. After that, refresh recomputes an AccountCardModel from the session snapshot, the
 * connected callback and the store's screen time, and pushes it into those widgets. Store change
 * signals reach refresh through a CoalescedRefresh rather than directly. Plan rows are rebuilt
 * only when their list changes, and sign-out first asks for confirmation in a window-modal box.
 */
#include "ui/home/cards/VektamorAccountCard.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "ui/common/CardHeading.h"
#include "ui/common/CoalescedRefresh.h"
#include "ui/common/Controls.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/QVCard.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Quota rows get a label and amounts line above a progress bar filled to the quota's fraction and
// tint. All other rows get a label and a right-aligned value that wraps. The returned widget is
// parented to the given parent.
QWidget* planRowWidget(const PlanRowModel& row, QWidget* parent) {
    auto* widget = new QWidget(parent);
    if (row.quota) {
        auto* column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* line = new QHBoxLayout;
        auto* label = new PlainLabel(12, QFont::Normal, Theme::textDim(), widget);
        label->setText(row.label);
        auto* amounts = new PlainLabel(12, QFont::Medium, Theme::text(), widget);
        amounts->setObjectName(QStringLiteral("quotaAmounts"));
        amounts->setText(row.quota->amounts);
        line->addWidget(label);
        line->addStretch(1);
        line->addWidget(amounts);
        column->addLayout(line);
        auto* bar = new VkProgressBar(widget);
        bar->setObjectName(QStringLiteral("quotaBar"));
        bar->setValue(row.quota->fraction, row.quota->tint);
        column->addWidget(bar);
        return widget;
    }
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new PlainLabel(13, QFont::Normal, Theme::textDim(), widget);
    label->setText(row.label);
    auto* value = new PlainLabel(13, QFont::Normal, Theme::text(), widget);
    value->setText(row.value);
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The value takes the room the label leaves and wraps only when that is not enough.
    value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    line->addWidget(label, 0, Qt::AlignVCenter);
    line->addWidget(value, 1, Qt::AlignVCenter);
    return widget;
}

} // namespace

VektamorAccountCard::VektamorAccountCard(VektamorStore& store, std::function<bool()> connected,
                                         QWidget* parent)
    : QWidget(parent), m_store(store), m_connected(std::move(connected)),
      m_refresh(new CoalescedRefresh([this] { refresh(); }, this)) {
    setObjectName(QStringLiteral("accountCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The kit's heading, with the admin badge beside the title and the account's name on a line
    // of its own between the title and the subtitle.
    CardHeadingLook look;
    look.titleWeight = QFont::DemiBold;
    look.titlePoints = 13;
    look.titleColour = Theme::textDim();
    look.subtitle = Theme::textDim();
    const CardHeading heading = addCardHeading(column, look);
    m_title = heading.title;
    m_subtitle = heading.subtitle;
    // The title is taken out of the heading's titles column so it can sit beside the badge. After
    // the removal the subtitle is at index 0; inserting the title row at 0 moves the subtitle to
    // 1, and inserting the name at 1 places the name between the two.
    heading.titles->removeWidget(m_title);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(m_title);
    m_admin = new VkPill(content);
    m_admin->setObjectName(QStringLiteral("adminBadge"));
    m_admin->setDotDiameter(0);
    m_admin->setPadding(6, 2);
    m_admin->setTextLook(10, QFont::DemiBold, Theme::lavender());
    titleRow->addWidget(m_admin);
    titleRow->addStretch(1);
    heading.titles->insertLayout(0, titleRow);
    m_name = new PlainLabel(16, QFont::DemiBold, Theme::text(), content);
    m_name->setObjectName(QStringLiteral("accountName"));
    heading.titles->insertWidget(1, m_name);
    // Created with empty text; refresh sets the button's label.
    m_refreshButton = new VkTextButton(QString(), 12, QFont::Medium, Theme::blue(), content);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    // Refresh only asks the store to sync. The card shows the outcome only once the store emits
    // changed.
    connect(m_refreshButton, &QAbstractButton::clicked, this, [this] { m_store.requestSync(); });
    heading.row->addWidget(m_refreshButton, 0, Qt::AlignVCenter);

    m_loading = new PlainLabel(13, QFont::Normal, Theme::textDim(), content);
    m_loading->setObjectName(QStringLiteral("loadingAccount"));
    column->addWidget(m_loading);
    m_rowsBox = new QWidget(content);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);
    column->addWidget(m_rowsBox);

    auto* notice = new QVBoxLayout;
    notice->setSpacing(2);
    m_noticeTitle = new PlainLabel(content);
    m_noticeTitle->setObjectName(QStringLiteral("noticeTitle"));
    m_noticeTitle->setWordWrap(true);
    m_noticeText = new PlainLabel(12, QFont::Normal, Theme::textDim(), content);
    m_noticeText->setObjectName(QStringLiteral("noticeText"));
    m_noticeText->setWordWrap(true);
    notice->addWidget(m_noticeTitle);
    notice->addWidget(m_noticeText);
    column->addLayout(notice);

    auto* bottom = new QHBoxLayout;
    m_sync = new PlainLabel(11, QFont::Normal, Theme::textDim(), content);
    m_sync->setObjectName(QStringLiteral("syncStatus"));
    bottom->addWidget(m_sync);
    bottom->addStretch(1);
    m_signOut = new VkTextButton(QString(), 12, QFont::Medium, Theme::red(), content);
    m_signOut->setObjectName(QStringLiteral("signOutButton"));
    connect(m_signOut, &QAbstractButton::clicked, this, &VektamorAccountCard::askSignOut);
    bottom->addWidget(m_signOut);
    column->addLayout(bottom);

    // The whole content is wrapped in a QVCard parented to this card.
    outer->addWidget(new QVCard(content, this));
    connect(&store, &VektamorStore::changed, m_refresh, &CoalescedRefresh::request);
    // Fills the empty widgets once, before any store change arrives.
    refresh();
}

void VektamorAccountCard::setRows(const QList<PlanRowModel>& rows) {
    // Rows hold no view state: a changed plan replaces them, an unchanged one keeps them.
    if (rows == m_shownRows)
        return;
    m_shownRows = rows;
    // Taking index 0 until the layout returns null empties it. Each row widget is deleted along
    // with its layout item.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PlanRowModel& row : rows)
        m_rowsLayout->addWidget(planRowWidget(row, m_rowsBox));
}

void VektamorAccountCard::refresh() {
    const AccountCardModel model =
        accountCardModel(sessionSnapshot(m_store), m_connected ? m_connected() : false, m_store.screenNow());
    m_title->setTextIfChanged(model.title);
    m_admin->setVisible(model.showAdmin);
    QColor adminFill = Theme::violet();
    // Tints the badge fill with violet at 15 percent opacity.
    adminFill.setAlphaF(0.15f);
    m_admin->setContent(model.adminText, QColor(), adminFill);
    m_name->setTextIfChanged(model.name);
    m_subtitle->setTextIfChanged(model.subtitle);
    m_refreshButton->setText(model.refreshText);
    // Updates geometry after the text changes so the layout reads the button's new size.
    m_refreshButton->updateGeometry();
    m_refreshButton->setEnabled(model.refreshEnabled);
    m_loading->setVisible(model.loading);
    m_loading->setTextIfChanged(model.loadingText);
    // Rows are hidden while loading or when there are none. setRows still runs in both cases, so
    // m_shownRows keeps up with the model.
    m_rowsBox->setVisible(!model.loading && !model.rows.isEmpty());
    setRows(model.rows);
    // A blocked notice shows a red bold title with its text. A status notice shows only an amber
    // title, and none hides both labels.
    switch (model.notice) {
    case AccountNotice::none:
        m_noticeTitle->hide();
        m_noticeText->hide();
        break;
    case AccountNotice::blocked:
        m_noticeTitle->setLook(13, QFont::DemiBold, Theme::red());
        m_noticeTitle->setTextIfChanged(model.noticeTitle);
        m_noticeText->setTextIfChanged(model.noticeText);
        m_noticeTitle->show();
        m_noticeText->show();
        break;
    case AccountNotice::status:
        m_noticeTitle->setLook(12, QFont::Normal, Theme::amber());
        m_noticeTitle->setTextIfChanged(model.noticeTitle);
        m_noticeTitle->show();
        m_noticeText->hide();
        break;
    }
    m_sync->setTextIfChanged(model.syncText);
    m_signOut->setText(model.signOutText);
    m_signOut->updateGeometry();
    m_signOut->setVisible(model.showSignOut);
}

void VektamorAccountCard::askSignOut() {
    // While a confirmation is open, m_confirm is non-null and further clicks do nothing.
    if (m_confirm)
        return;
    // The model is rebuilt here so the dialog texts match the current state.
    const AccountCardModel model =
        accountCardModel(sessionSnapshot(m_store), m_connected ? m_connected() : false, m_store.screenNow());
    auto* box = new QMessageBox(QMessageBox::Warning, model.confirmTitle, model.confirmMessage,
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("signOutConfirmation"));
    box->setTextFormat(Qt::PlainText);
    useDarkAppearance(box);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself on close; the QPointer then becomes null, which allows a new prompt.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* signOut = box->addButton(model.confirmSignOut, QMessageBox::DestructiveRole);
    signOut->setObjectName(QStringLiteral("confirmSignOut"));
    box->addButton(model.confirmCancel, QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelSignOut"));
    // Only the destructive button asks the store to sign out; cancel simply closes the box.
    connect(signOut, &QAbstractButton::clicked, this, [this] { m_store.requestSignOut(); });
    m_confirm = box;
    // open() returns at once instead of running a nested event loop.
    box->open();
}
