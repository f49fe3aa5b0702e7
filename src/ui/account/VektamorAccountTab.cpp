/*
 * Builds the Account tab: a user information card, the home screen's account card, and a devices
 * card with a Refresh action and a Sign out button on each row. Functions in accounttab turn store
 * values into plain InfoRow and DevicesBlock values, which refresh() compares with what it last
 * showed and rebuilds only on a difference. Signing a device out goes askToRevoke(), then a
 * window-modal QMessageBox, then confirmRevoke() or cancelRevoke(). The pending device is held in
 * m_revokeTarget and the dialog in a QPointer. Showing the tab starts a device load, and hiding it
 * cancels that load.
 */
#include "ui/account/VektamorAccountTab.h"

#include "app/VektamorStore.h"
#include "config/Formatters.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/account/VektamorSettingsSheetWidgets.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/QVCard.h"
#include "ui/home/cards/VektamorAccountCard.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace accounttab {

// Rows come in a fixed order: Username, Account name, Plan, Devices. For example, a plan with no
// summary, the type label "Family" and a device allowance of 5 gives a Plan row of "Family" and a
// Devices row of "5".
std::vector<InfoRow> userInformation(const QString& username, const std::optional<QString>& accountLabel,
                                     const std::optional<VektamorAccountPlan>& plan) {
    std::vector<InfoRow> rows;
    rows.push_back({translate(QStringLiteral("Username")), username});
    if (accountLabel)
        rows.push_back({translate(QStringLiteral("Account name")), *accountLabel});
    if (plan) {
        // The ternary picks one of the two optionals; the condition then tests whether the chosen
        // one holds a value, so no Plan row appears when the summary and the type label are both
        // unset.
        if (const std::optional<QString> text =
                plan->planSummary ? plan->planSummary : plan->accountTypeLabel)
            rows.push_back({translate(QStringLiteral("Plan")), *text});
        if (plan->maxDevices)
            rows.push_back({translate(QStringLiteral("Devices")), QString::number(*plan->maxDevices)});
    }
    return rows;
}

// Only whether the host name is set is tested, so a set but empty host name still wins over the
// device type.
QString deviceName(const VektamorDeviceSession& device) {
    if (device.hostname)
        return *device.hostname;
    if (device.deviceType)
        return *device.deviceType;
    return QStringLiteral("Device");
}

// With type "phone" and a date, the result is "phone · " and the date. With only one of them, that
// one appears alone with no separator; with neither, the result is an empty string.
QString deviceDetails(const VektamorDeviceSession& device) {
    QStringList parts;
    if (device.deviceType)
        parts.append(*device.deviceType);
    if (const std::optional<QString> date = panelDateText(device.lastActiveAt))
        parts.append(*date);
    return parts.join(QStringLiteral(" · "));
}

// Loading wins over an error, and an error wins over an empty list. A non-admin gets a fixed
// message in place of the error text. Only the last branch adds rows, and each row's canSignOut
// equals isAdmin.
DevicesBlock devicesBlock(bool loading, const std::optional<QString>& error, bool isAdmin,
                          const QList<VektamorDeviceSession>& devices) {
    DevicesBlock block;
    if (loading) {
        block.message = translate(QStringLiteral("Loading devices…"));
    } else if (error) {
        block.message =
            isAdmin ? *error : translate(QStringLiteral("Devices are visible to the account admin."));
    } else if (devices.isEmpty()) {
        block.message = translate(QStringLiteral("No other devices are signed in."));
    } else {
        for (const VektamorDeviceSession& device : devices)
            block.rows.push_back({device.sessionId, deviceName(device), deviceDetails(device), isAdmin});
    }
    return block;
}

} // namespace accounttab

VektamorAccountTab::VektamorAccountTab(VektamorStore& store, QWidget* parent)
    : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("accountTab"));
    auto* cards = new QVBoxLayout(this);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);

    QVBoxLayout* info = nullptr;
    cards->addWidget(accountui::card(8, &info));
    m_infoTitle = addCardHeading(info, accountui::titleLook()).title;
    m_info = accountui::addRowStack(info, 8);

    // The account card of the home screen; its own "Sign out" lives there. It is never shown as
    // connected here.
    cards->addWidget(new VektamorAccountCard(store, [] { return false; }));

    QVBoxLayout* devices = nullptr;
    cards->addWidget(accountui::card(8, &devices));
    // The heading gives a title, a subtitle and an action button; the action button becomes
    // Refresh.
    const accountui::Heading heading = accountui::addHeading(devices);
    m_devicesTitle = heading.title;
    m_devicesSubtitle = heading.subtitle;
    m_refresh = heading.action;
    m_refresh->setObjectName(QStringLiteral("devicesRefresh"));
    m_devices = accountui::addRowStack(devices, 8);

    // The handle this returns is dropped, so hideEvent() does not cancel a load that Refresh
    // started.
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_store.requestDevices(); });
    connect(&m_store, &VektamorStore::changed, this, &VektamorAccountTab::refresh);
    connect(&m_store, &VektamorStore::languageChanged, this, &VektamorAccountTab::retranslate,
            Qt::QueuedConnection); // after the store has saved the choice
    retranslate();
}

void VektamorAccountTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each non-spontaneous show replaces the held handle with the new load's handle.
    if (!event->spontaneous())
        m_load = m_store.requestDevices();
}

void VektamorAccountTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // m_load is tested first because no load has started before the first show. Spontaneous hides,
    // such as minimising, leave the load running.
    if (!event->spontaneous() && m_load)
        m_load->cancel();
}

// Non-admins get no effect, even though this method is public. If a dialog is already open, a
// second call only replaces the target, so the open dialog acts on the device chosen last and no
// second dialog opens.
void VektamorAccountTab::askToRevoke(const VektamorDeviceSession& device) {
    if (!m_store.isAdmin())
        return;
    m_revokeTarget = device;
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("revokeConfirmation"));
    useDarkAppearance(box);
    // Once the box is deleted on close, the QPointer in m_confirmation reads null, which lets a
    // later askToRevoke() open a new dialog.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and blocks only this window; the answer arrives through finished.
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(translate(QStringLiteral("Sign out device")));
    box->setTextFormat(Qt::PlainText);
    box->setText(translate(QStringLiteral("Sign out device")));
    QPushButton* signOut =
        box->addButton(translate(QStringLiteral("Sign out")), QMessageBox::DestructiveRole);
    signOut->setObjectName(QStringLiteral("confirmSignOut"));
    QPushButton* cancel = box->addButton(translate(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelSignOut"));
    // Enter and Esc both pick Cancel, so only an explicit click signs a device out.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // However the dialog closes, the target goes with it; only "Sign out" signs the device out.
    connect(box, &QMessageBox::finished, this, [this, box, signOut] {
        if (box->clickedButton() == signOut)
            confirmRevoke();
        else
            cancelRevoke();
    });
    m_confirmation = box;
    box->open();
}

void VektamorAccountTab::confirmRevoke() {
    // std::exchange clears the target before the request is sent, so one confirmation sends at
    // most one revoke, and a second call finds no target.
    if (const std::optional<VektamorDeviceSession> target = std::exchange(m_revokeTarget, std::nullopt))
        m_store.requestRevokeDevice(*target);
    if (m_confirmation)
        m_confirmation->close();
}

void VektamorAccountTab::cancelRevoke() {
    m_revokeTarget.reset();
    if (m_confirmation)
        m_confirmation->close();
}

// After the new texts are set, the caches are cleared so that refresh() rebuilds the translated
// device messages and Sign out buttons.
void VektamorAccountTab::retranslate() {
    m_infoTitle->setText(translate(QStringLiteral("User information")));
    m_devicesTitle->setText(translate(QStringLiteral("Connected devices")));
    m_devicesSubtitle->setText(translate(QStringLiteral("Signed-in devices on this account")));
    m_refresh->setText(translate(QStringLiteral("Refresh")));
    m_shownInfo.reset();
    m_shownDevices.reset();
    refresh();
}

void VektamorAccountTab::refresh() {
    std::vector<accounttab::InfoRow> info =
        accounttab::userInformation(m_store.username(), m_store.accountLabel(), m_store.account());
    if (info != m_shownInfo) {
        accountui::showInfoRows(m_info, info);
        m_shownInfo = std::move(info);
    }

    accounttab::DevicesBlock block = accounttab::devicesBlock(
        m_store.devicesLoading(), m_store.devicesError(), m_store.isAdmin(), m_store.devices());
    // Returning early leaves the rows and their buttons untouched when nothing changed.
    if (block == m_shownDevices)
        return;
    // Made again on the store's change signal, never inside a row button's own click.
    accountui::clearLayout(m_devices);
    if (block.message) {
        QLabel* message = accountui::label(*block.message, 12, QFont::Normal, Theme::textDim());
        message->setObjectName(QStringLiteral("devicesMessage"));
        m_devices->addWidget(message);
    }
    for (const accounttab::DeviceRow& device : block.rows) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("deviceRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = accountui::label(device.name, 14, QFont::Normal, Theme::text());
        name->setObjectName(QStringLiteral("deviceName"));
        QLabel* details = accountui::label(device.details, 11, QFont::Normal, Theme::textDim());
        details->setObjectName(QStringLiteral("deviceDetails"));
        texts->addWidget(name);
        texts->addWidget(details);
        layout->addLayout(texts, 1);
        if (device.canSignOut) {
            QAbstractButton* signOut =
                accountui::textButton(translate(QStringLiteral("Sign out")), 12, QFont::Normal, Theme::red());
            signOut->setObjectName(QStringLiteral("deviceSignOut"));
            // Only the session ID is captured. On a click, the lambda looks up the store's current
            // record for that session, and a session that has gone since the list was built makes
            // the click do nothing.
            const QString sessionId = device.sessionId;
            connect(signOut, &QAbstractButton::clicked, this, [this, sessionId] {
                for (const VektamorDeviceSession& session : m_store.devices()) {
                    if (session.sessionId == sessionId) {
                        askToRevoke(session);
                        return;
                    }
                }
            });
            layout->addWidget(signOut);
        }
        m_devices->addWidget(row);
    }
    // The block is stored whether it holds a message or rows, so later refreshes compare against
    // either.
    m_shownDevices = std::move(block);
}
