/*
 * Builds the Advanced tab: the protection switches, Pelorin routing, the Local sites card, the
 * speed test card, a diagnostics card and the English/Estonian language segments. Each switch
 * comes from a static Toggle that holds pointers to the store's getter and setter member
 * functions. The constructor pairs each Toggle with a VkSwitch and an explanation label in
 * m_toggles. A click calls write(), and refresh() copies the store's values back onto every
 * control. The store's changed signal drives refresh(). languageChanged drives retranslate(),
 * which sets the texts again from their English keys and then refreshes.
 */
#include "ui/account/VektamorAdvancedTab.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/account/VektamorSettingsSheetServices.h"
#include "ui/account/VektamorSettingsSheetWidgets.h"
#include "ui/account/VektamorSpeedTestCard.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Controls.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/QVCard.h"
#include "ui/home/cards/VektamorOrderlessCard.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace advancedtab {

// A function-local static is built on the first call and lives for the whole program, so m_toggles
// can keep pointers into it. The array order is the order on screen.
const std::array<Toggle, 4>& protectionToggles() {
    static const std::array<Toggle, 4> toggles{{
        {"killSwitch", QStringLiteral("Kill switch"),
         QStringLiteral(
             "While the VPN is on, all traffic stays inside the tunnel. If the connection drops, internet "
             "access is blocked until Vektamor reconnects or you turn the VPN off. Local network devices "
             "stay reachable. Changing it while connected reconnects the VPN."),
         &VektamorStore::killSwitch, &VektamorStore::chooseKillSwitch},
        {"disconnectAlert", QStringLiteral("Disconnect alert"),
         QStringLiteral("Shows a notification with a sound when the VPN drops without you turning it off."),
         &VektamorStore::disconnectAlert, &VektamorStore::chooseDisconnectAlert},
        {"httpsTransport", QStringLiteral("HTTPS transport (beta)"),
         QStringLiteral(
             "Sends the VPN through HTTPS on port 443 when your network blocks or slows normal VPN "
             "traffic. It can be slower. On: tried first. Off: tried by itself only when the normal path "
             "fails. Applies from the next connect."),
         &VektamorStore::httpsTransport, &VektamorStore::chooseHttpsTransport},
        {"openAtLogin", QStringLiteral("Open at login"),
         QStringLiteral("Starts Vektamor in the system tray when you log in."), &VektamorStore::openAtLogin,
         &VektamorStore::chooseOpenAtLogin},
    }};
    return toggles;
}

const Toggle& pelorinToggle() {
    static const Toggle toggle{
        "pelorinRouting", QStringLiteral("Pelorin routing"),
        QStringLiteral("Learns which server works best on each network and tries it first. If a server stops "
                       "working, the app switches to the next one by itself. Stays on this computer."),
        &VektamorStore::pelorinRouting, &VektamorStore::choosePelorinRouting};
    return toggle;
}

// Only the openAtLogin switch, and only without a tray, gets the wording that does not mention the
// tray. The switch is matched by comparing its objectName string. The text returned is English;
// callers translate it.
QString explanation(const Toggle& toggle, bool trayAvailable) {
    if (!trayAvailable && qstrcmp(toggle.objectName, "openAtLogin") == 0)
        return QStringLiteral("Starts Vektamor when you log in.");
    return toggle.explanation;
}

// The button is disabled only while the tunnel is active; every other status enables it.
bool runDiagnosticsEnabled(TunnelStatus status) {
    return status != TunnelStatus::active;
}

} // namespace advancedtab

// A trayAvailable function in services, when given, replaces Qt's own check. The answer is asked
// for once, so a tray that appears later does not change the explanation.
VektamorAdvancedTab::VektamorAdvancedTab(VektamorStore& store, const VektamorSettingsServices& services,
                                         QWidget* parent)
    : QWidget(parent), m_store(store),
      m_trayAvailable(services.trayAvailable ? services.trayAvailable()
                                             : QSystemTrayIcon::isSystemTrayAvailable()) {
    setObjectName(QStringLiteral("advancedTab"));
    auto* cards = new QVBoxLayout(this);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);

    // Each heading is stored with its English text, so retranslate() can set it again.
    const auto title = [this](QVBoxLayout* stack, const QString& english) {
        m_titles.emplace_back(addCardHeading(stack, accountui::titleLook()).title, english);
    };
    const auto bind = [this](QVBoxLayout* stack, const advancedtab::Toggle& toggle, int labelSize) {
        auto* box = new VkSwitch;
        box->setObjectName(QString::fromLatin1(toggle.objectName));
        box->setFont(accountui::font(labelSize, QFont::DemiBold));
        box->setTint(Theme::blue());
        stack->addWidget(box);
        QLabel* explanation = accountui::label(QString(), 12, QFont::Normal, Theme::textDim());
        stack->addWidget(explanation);
        // Only the user's clicks write the store; the store's value is shown by refresh().
        const std::size_t index = m_toggles.size();
        m_toggles.push_back({&toggle, box, explanation});
        // clicked is emitted for user activation but not for setChecked(), so the setChecked()
        // calls in refresh() never reach write().
        connect(box, &QAbstractButton::clicked, this, [this, index] { write(index); });
    };

    QVBoxLayout* protection = nullptr;
    cards->addWidget(accountui::card(10, &protection));
    title(protection, QStringLiteral("Protection"));
    for (const advancedtab::Toggle& toggle : advancedtab::protectionToggles())
        bind(protection, toggle, 14);

    // Shown while the account is entitled to Local sites; nothing takes its place otherwise.
    m_orderlessCard = makeOrderlessCard(&store);
    cards->addWidget(m_orderlessCard);

    QVBoxLayout* pelorin = nullptr;
    cards->addWidget(accountui::card(8, &pelorin));
    // Pelorin's label is one size larger (15) than the protection switches (14).
    bind(pelorin, advancedtab::pelorinToggle(), 15);

    m_speedTest = new VektamorSpeedTestCard(store, services.speedTest);
    cards->addWidget(m_speedTest);

    QVBoxLayout* diagnostics = nullptr;
    cards->addWidget(accountui::card(8, &diagnostics));
    title(diagnostics, QStringLiteral("Diagnostics"));
    m_diagnosticsText = accountui::label(QString(), 12, QFont::Normal, Theme::textDim());
    diagnostics->addWidget(m_diagnosticsText);
    m_runDiagnostics = accountui::textButton(QString(), 14, QFont::DemiBold, Theme::blue());
    m_runDiagnostics->setObjectName(QStringLiteral("openDiagnostics"));
    diagnostics->addWidget(m_runDiagnostics);
    // The sheet routing shows one sheet at a time: this replaces the settings sheet.
    connect(m_runDiagnostics, &QAbstractButton::clicked, this,
            [this] { m_store.presentSheet(VektamorSheet::diagnostics); });

    QVBoxLayout* language = nullptr;
    cards->addWidget(accountui::card(8, &language));
    title(language, QStringLiteral("Language"));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    // A QButtonGroup is exclusive by default, so checking one language segment unchecks the other.
    auto* group = new QButtonGroup(this);
    // The checked segment takes the theme's blue with white text; the unchecked one takes the
    // raised background.
    const QString segmentStyle =
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: 5px 14px; }"
                       "QPushButton:checked { background: %3; color: white; }")
            .arg(Theme::raised().name(), Theme::text().name(), Theme::blue().name());
    // The language names are shown as they are, in every language.
    m_english = new QPushButton(QStringLiteral("English"));
    m_estonian = new QPushButton(QStringLiteral("Eesti"));
    m_english->setObjectName(QStringLiteral("languageEnglish"));
    m_estonian->setObjectName(QStringLiteral("languageEstonian"));
    for (QPushButton* segment : {m_english, m_estonian}) {
        segment->setCheckable(true);
        segment->setFont(accountui::font(13, QFont::DemiBold));
        segment->setStyleSheet(segmentStyle);
        group->addButton(segment);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    language->addLayout(segments);
    // The click only asks the store. The store's queued languageChanged then brings retranslate(),
    // and changed brings refresh() to set the segments.
    connect(m_english, &QAbstractButton::clicked, this,
            [this] { m_store.chooseLanguage(VektamorLanguage::en); });
    connect(m_estonian, &QAbstractButton::clicked, this,
            [this] { m_store.chooseLanguage(VektamorLanguage::et); });

    connect(&m_store, &VektamorStore::changed, this, &VektamorAdvancedTab::refresh);
    connect(&m_store, &VektamorStore::languageChanged, this, &VektamorAdvancedTab::retranslate,
            Qt::QueuedConnection); // after the store has saved the choice
    retranslate();
}

// at() throws on an index out of range; indices only come from bind(). The setter is called
// through its member-function pointer with the switch's state after the click.
void VektamorAdvancedTab::write(std::size_t index) {
    const BoundToggle& bound = m_toggles.at(index);
    (m_store.*bound.toggle->set)(bound.button->isChecked());
}

void VektamorAdvancedTab::retranslate() {
    for (const auto& [label, english] : m_titles)
        label->setText(translate(english));
    for (const BoundToggle& bound : m_toggles) {
        bound.button->setText(translate(bound.toggle->label));
        bound.explanation->setText(translate(advancedtab::explanation(*bound.toggle, m_trayAvailable)));
    }
    m_diagnosticsText->setText(translate(QStringLiteral(
        "Checks your internet, the Vektamor servers and each VPN server from this computer.")));
    m_runDiagnostics->setText(translate(QStringLiteral("Run diagnostics")));
    // Called last, so the controls show the store's current values once their texts are in place.
    refresh();
}

void VektamorAdvancedTab::refresh() {
    for (const BoundToggle& bound : m_toggles) {
        const bool on = (m_store.*bound.toggle->get)();
        // Only a real difference is set, which avoids needless toggled signals on every store
        // change.
        if (bound.button->isChecked() != on)
            bound.button->setChecked(on);
    }
    // The QPointer reads null if the card was not made or has been deleted.
    if (m_orderlessCard)
        m_orderlessCard->setVisible(m_store.orderlessEntitled());
    // The button is re-enabled on every refresh, following the tunnel status.
    m_runDiagnostics->setEnabled(advancedtab::runDiagnosticsEnabled(m_store.status()));
    m_english->setChecked(m_store.language() == VektamorLanguage::en);
    m_estonian->setChecked(m_store.language() == VektamorLanguage::et);
}
