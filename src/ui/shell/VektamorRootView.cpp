/*
 * Hosts one page at a time in a vertical layout: the sign-in view or the signed-in page, chosen by
 * the store's signed-in flag, plus at most one error alert that mirrors the store's error message.
 * Sign-in and error changes from the store go through CoalescedRefresh, so a burst of them leads
 * to refresh calls. Each refresh rebuilds the page only when the flag no longer matches, then
 * brings the alert in line with the message. The sheet router gets its factories here too.
 */
#include "ui/shell/VektamorRootView.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/account/VektamorFooter.h"
#include "ui/account/VektamorSettingsSheet.h"
#include "ui/account/VektamorSignInView.h"
#include "ui/common/CoalescedRefresh.h"
#include "ui/common/Palette.h"
#include "ui/common/SheetRouter.h"
#include "ui/home/VektamorDashboard.h"
#include "ui/home/VektamorHeader.h"
#include "ui/home/VektamorLayoutView.h"
#include "ui/home/cards/CardBlocks.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Auto-fill makes the widget paint the Window colour itself instead of leaving its area unpainted.
void paintBackground(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Theme::background());
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

VektamorSignedInPage::VektamorSignedInPage(VektamorStore& store, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("signedInPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    BlockFactories blocks = cardBlockFactories();
    m_dashboard = new VektamorDashboard(&store, std::move(blocks), this);
    // The ring runs on the store's clock, like every other time the screens show.
    m_dashboard->ring()->setNow([owner = QPointer<VektamorStore>(&store)] {
        // The store is captured through a QPointer: once it is gone the ring falls back to the
        // current UTC time instead of using a dangling reference.
        return owner ? owner->screenNow() : QDateTime::currentDateTimeUtc();
    });
    m_dashboard->setHeader(new VektamorHeader(store));
    m_dashboard->setMaintenanceBanner(new VektamorMaintenanceBanner(store));
    m_dashboard->setFooter(new VektamorFooter(store));
    outer->addWidget(m_dashboard);
    // Both the viewport and the content widget get the background, so neither is left with the
    // default colour.
    paintBackground(m_dashboard->viewport());
    paintBackground(m_dashboard->widget());
}

VektamorRootView::VektamorRootView(VektamorStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_layout(new QVBoxLayout(this)),
      m_sheets(new SheetRouter(store, this)), m_refresh(new CoalescedRefresh([this] { refresh(); }, this)) {
    setObjectName(QStringLiteral("rootView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_sheets->setFactory(SheetView::layout, layoutSheetFactory());
    m_sheets->setFactory(SheetView::servers, serversSheetFactory());
    // Without probes there is nothing to diagnose with: that sheet opens empty.
    if (platform::Probes* probes = store.probes())
        installSettingsSheets(*m_sheets, *probes);
    else
        m_sheets->setFactory(SheetView::settings, settingsSheetFactory({}));
    // Dark throughout: the pages, and the alerts and sheets the view opens.
    useDarkAppearance(this);
    paintBackground(this);
    connect(&store, &VektamorStore::isSignedInChanged, m_refresh, &CoalescedRefresh::request);
    connect(&store, &VektamorStore::errorMessageChanged, m_refresh, &CoalescedRefresh::request);
    // The page is built at once, so page() is never null after construction; the queued request
    // then shows any error already present at start.
    showPage(store.isSignedIn());
    m_refresh->request();
}

void VektamorRootView::refresh() {
    // Otherwise the page is kept as it is, with whatever the user has entered or scrolled.
    if (!m_page || m_pageSignedIn != m_store.isSignedIn())
        showPage(m_store.isSignedIn());
    followError();
}

void VektamorRootView::showPage(bool signedIn) {
    if (m_page) {
        m_layout->removeWidget(m_page);
        // Deleted at once after leaving the layout; the QPointer then reads null until the new
        // page is assigned.
        delete m_page.data();
    }
    // Each switch makes the screen anew: the sign-in form starts from the remembered name.
    m_page = signedIn ? static_cast<QWidget*>(new VektamorSignedInPage(m_store, this))
                      : static_cast<QWidget*>(new VektamorSignInView(m_store, this));
    m_pageSignedIn = signedIn;
    m_layout->addWidget(m_page);
}

void VektamorRootView::followError() {
    const std::optional<QString>& message = m_store.errorMessage();
    if (!message) {
        if (m_alert) {
            QMessageBox* alert = m_alert;
            // m_alert is cleared and the alert disconnected before it closes, so its finished
            // handler cannot call dismissError for an error the store has already dropped.
            // WA_DeleteOnClose then frees it.
            m_alert = nullptr;
            alert->disconnect(this);
            alert->close();
        }
        return;
    }
    if (m_alert) {
        // A new message while an alert is open replaces its text instead of stacking a second
        // alert.
        m_alert->setText(*message);
        return;
    }
    // "Error" is shown as it is; the message is already in the user's language.
    auto* alert = new QMessageBox(QMessageBox::Warning, translate(QStringLiteral("Error")), *message,
                                  QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("errorAlert"));
    alert->setTextFormat(Qt::PlainText);
    useDarkAppearance(alert);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(translate(QStringLiteral("OK")), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("errorOk"));
    // Only the alert that is still current clears m_alert and asks the store to drop the error.
    // The resulting store change then triggers a refresh that finds no message and no alert.
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (m_alert != alert)
            return;
        m_alert = nullptr;
        m_store.dismissError();
    });
    m_alert = alert;
    // open() returns at once, and the alert stays modal to this window only.
    alert->open();
}
