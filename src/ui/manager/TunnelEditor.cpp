/*
 * A modal dialog that creates a new tunnel or edits an existing one. It has a name row, a derived
 * public-key row, on-demand controls, a conf text editor and an exclude-private-IPs checkbox.
 * populateFields fills these from the stored configuration, or from a new key, and wires the text
 * editor's observables that keep the public key, Save's enabled state and the checkbox in sync.
 * save validates and parses the text, then hands the configuration to the manager's modify or add.
 * Its completion callback re-enables editing and either shows an alert or emits tunnelSaved and
 * accepts. m_dnsServersAddedToAllowedIPs remembers which DNS text was merged into the single
 * peer's allowed IPs, so that text can later be swapped out.
 */
#include "ui/manager/TunnelEditor.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/Strings.h"
#include "tunnel/TunnelContainer.h"
#include "tunnel/TunnelsManager.h"
#include "ui/manager/ConfTextView.h"
#include "ui/manager/KeyValueRow.h"
#include "ui/manager/OnDemandControlsRow.h"
#include "ui/manager/model/TunnelViewModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using platform::localizedFormat;
using platform::localizedString;

namespace {

// The key name is localized first, then wrapped by the key-label format.
QString fieldKey(const char* key) {
    return localizedFormat(QStringLiteral("macFieldKey (%@)"), {localizedString(QString::fromLatin1(key))});
}

QString publicKeyText(const QString& privateKeyText) {
    const auto key = PrivateKey::fromBase64(privateKeyText.toStdString());
    // Text that does not parse as a private key gives an empty public key rather than an error.
    return key ? QString::fromStdString(key->publicKey().base64Key()) : QString();
}

struct ExcludeState {
    bool visible = false;
    bool on = false;
};

// Shown and off over the whole IPv4 space; shown and on when every range of the private-IPs
// exclusion is there; hidden otherwise.
ExcludeState excludeStateFor(const QStringList& allowedIPs) {
    const QStringList normalized = TunnelViewModel::PeerData::normalizedRangeTexts(allowedIPs);
    // The full-IPv4 check runs first, so such a list shows the box unchecked even if the private
    // ranges are also present.
    if (normalized.contains(TunnelViewModel::allIPv4Range()))
        return {true, false};
    for (const QString& range : TunnelViewModel::excludePrivateIPsRanges()) {
        // A single missing range hides the checkbox.
        if (!normalized.contains(range))
            return {};
    }
    return {true, true};
}

QStringList rangeTexts(const std::vector<IPAddressRange>& ranges) {
    QStringList texts;
    for (const IPAddressRange& range : ranges)
        texts.append(QString::fromStdString(range.stringRepresentation()));
    return texts;
}

} // namespace

bool TunnelEditor::canEdit(const TunnelContainer* tunnel) {
    // A null tunnel means a new tunnel and is always editable. An existing one is editable only
    // with a stored configuration, which populateFields dereferences.
    return !tunnel || tunnel->storedConfiguration() != nullptr;
}

TunnelEditor* TunnelEditor::create(TunnelsManager* manager, TunnelContainer* tunnel,
                                   const ManagerServices& services, QWidget* parent) {
    // Returns nullptr instead of a dialog when there is no manager or the tunnel cannot be edited.
    if (!manager || !canEdit(tunnel))
        return nullptr;
    return new TunnelEditor(manager, tunnel, services, parent);
}

TunnelEditor::TunnelEditor(TunnelsManager* manager, TunnelContainer* tunnel, const ManagerServices& services,
                           QWidget* parent)
    : QDialog(parent), m_manager(manager), m_tunnel(tunnel), m_services(services) {
    // A new tunnel keeps the default-constructed on-demand view model.
    if (tunnel)
        m_onDemandViewModel = ActivateOnDemandViewModel(*tunnel);
    m_nameRow = new KeyValueRow(true, this);
    m_nameRow->setKey(fieldKey("tunnelInterfaceName"));
    m_publicKeyRow = new KeyValueRow(false, this);
    m_publicKeyRow->setKey(fieldKey("tunnelInterfacePublicKey"));
    m_textView = new ConfTextView(this);
    m_onDemandRow =
        new OnDemandControlsRow(services.wifi ? services.wifi->currentSSIDs() : QStringList(), this);
    m_excludePrivateIPs = new QCheckBox(
        escapedMnemonicText(localizedString(QStringLiteral("tunnelPeerExcludePrivateIPs"))), this);
    m_discardButton =
        new QPushButton(escapedMnemonicText(localizedString(QStringLiteral("macEditDiscard"))), this);
    m_saveButton = new QPushButton(escapedMnemonicText(localizedString(QStringLiteral("macEditSave"))), this);
    m_saveButton->setShortcut(QKeySequence::Save);
    // Neither button is auto-default, so pressing Return in a field does not trigger Save or
    // Discard.
    m_saveButton->setAutoDefault(false);
    m_discardButton->setAutoDefault(false);

    // Fields are filled before the view model is attached and updateControls runs, so the controls
    // reflect the tunnel's current on-demand state.
    populateFields();

    connect(m_saveButton, &QPushButton::clicked, this, &TunnelEditor::save);
    connect(m_discardButton, &QPushButton::clicked, this, &TunnelEditor::reject);
    connect(m_excludePrivateIPs, &QCheckBox::clicked, this, &TunnelEditor::excludePrivateIPsToggled);
    m_onDemandRow->setViewModel(&m_onDemandViewModel);
    m_onDemandRow->updateControls();

    auto* fields = new QVBoxLayout;
    fields->setSpacing(10);
    fields->addWidget(m_nameRow);
    fields->addWidget(m_publicKeyRow);
    fields->addWidget(m_onDemandRow);
    fields->addWidget(m_textView, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_excludePrivateIPs);
    buttons->addStretch(1);
    buttons->addWidget(m_discardButton);
    buttons->addWidget(m_saveButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);
    setMinimumSize(180, 240);
    resize(600, 480);
    // Window-modal blocks only the parent window while the dialog is open.
    setWindowModality(Qt::WindowModal);
}

void TunnelEditor::populateFields() {
    // The checkbox and the remembered DNS text are reset first; they are set again only when the
    // configuration calls for it.
    m_excludePrivateIPs->setVisible(false);
    m_excludePrivateIPs->setChecked(false);
    m_dnsServersAddedToAllowedIPs.reset();
    if (m_tunnel) {
        const auto configuration = m_tunnel->storedConfiguration();
        m_nameRow->setValue(m_tunnel->name());
        m_textView->setPlainText(QString::fromStdString(configuration->confText()));
        m_publicKeyRow->setValue(
            QString::fromStdString(configuration->interface.privateKey.publicKey().base64Key()));
        // The exclude option is offered only for a configuration with exactly one peer.
        if (configuration->peers.size() == 1) {
            const ExcludeState state = excludeStateFor(rangeTexts(configuration->peers.front().allowedIPs));
            m_excludePrivateIPs->setVisible(state.visible);
            m_excludePrivateIPs->setChecked(state.on);
            // When the ranges already match the exclusion, the current DNS servers are taken to be
            // the ones merged into the allowed IPs. A later save or toggle can then replace them.
            if (state.on) {
                QStringList dns;
                for (const DNSServer& server : configuration->interface.dns)
                    dns.append(QString::fromStdString(server.stringRepresentation()));
                m_dnsServersAddedToAllowedIPs = dns.join(QStringLiteral(", "));
            }
        }
    } else {
        // A new tunnel starts from a minimal text holding a default-constructed PrivateKey's
        // base64 and shows that key's public key.
        const PrivateKey key;
        m_textView->setPlainText(QStringLiteral("[Interface]\nPrivateKey = ") +
                                 QString::fromStdString(key.base64Key()) + QLatin1Char('\n'));
        m_publicKeyRow->setValue(QString::fromStdString(key.publicKey().base64Key()));
    }
    // Later changes only: Save starts enabled even over a text that holds an error.
    const ConfTextObservables* observables = &m_textView->observables();
    connect(observables, &ConfTextObservables::privateKeyStringChanged, m_publicKeyRow, [this] {
        const auto& key = m_textView->privateKeyString();
        // The public key is cleared whenever the private key text is missing or cannot be parsed.
        m_publicKeyRow->setValue(key ? publicKeyText(*key) : QString());
    });
    connect(observables, &ConfTextObservables::hasErrorChanged, m_saveButton,
            [this] { m_saveButton->setEnabled(!m_textView->hasError()); });
    // Editing the peer's allowed IPs re-evaluates the checkbox; nullopt, when there is not exactly
    // one peer, hides it.
    connect(observables, &ConfTextObservables::singlePeerAllowedIPsChanged, this,
            [this] { applyExcludePrivateIPsRule(m_textView->singlePeerAllowedIPs()); });
}

void TunnelEditor::applyExcludePrivateIPsRule(const std::optional<QStringList>& allowedIPs) {
    // Without a single peer's allowed IPs the state defaults to hidden and unchecked.
    const ExcludeState state = allowedIPs ? excludeStateFor(*allowedIPs) : ExcludeState{};
    m_excludePrivateIPs->setVisible(state.visible);
    m_excludePrivateIPs->setChecked(state.on);
}

void TunnelEditor::setEditingEnabled(bool enabled) {
    m_nameRow->setEnabled(enabled);
    m_textView->setEnabled(enabled);
    m_onDemandRow->setEditingEnabled(enabled);
    // Re-enabling leaves Save disabled while the text still holds an error.
    m_saveButton->setEnabled(enabled && !m_textView->hasError());
    m_discardButton->setEnabled(enabled);
    m_excludePrivateIPs->setEnabled(enabled);
}

void TunnelEditor::save() {
    // Returns early if a save is already in flight, so a second click or shortcut press does
    // nothing.
    if (m_isSaving || !m_manager)
        return;
    const QString name = m_nameRow->value();
    if (name.isEmpty()) {
        m_services.alerts->presentAlert(localizedString(QStringLiteral("macAlertNameIsEmpty")), QString(),
                                        this);
        return;
    }
    // The on-demand controls are written back before anything can fail, so onDemandOption reflects
    // what is on screen.
    m_onDemandRow->saveToViewModel();
    const OnDemandOption onDemandOption = m_onDemandViewModel.toOnDemandOption();
    // The duplicate lookup is skipped when an existing tunnel keeps its name. Renaming to another
    // tunnel's name, or adding a new tunnel under one, raises the alert.
    if ((!m_tunnel || m_tunnel->name() != name) && m_manager->tunnelNamed(name)) {
        m_services.alerts->presentAlert(localizedFormat(QStringLiteral("macAlertDuplicateName (%@)"), {name}),
                                        QString(), this);
        return;
    }
    auto parsed =
        TunnelConfiguration::parseConfText(m_textView->confText().toStdString(), name.toStdString());
    if (!parsed) {
        m_services.alerts->presentErrorAlert(ConfParseAppError(parsed.error()), this);
        return;
    }
    auto configuration = std::make_shared<TunnelConfiguration>(std::move(parsed).value());
    // Swaps the remembered DNS entries for the current ones in the single peer's allowed IPs.
    // Example: allowed [R1, D1], remembered D1, current DNS D2 gives [R1, D2]. If the model cannot
    // be saved, the parsed configuration is used unchanged.
    if (m_excludePrivateIPs->isChecked() && configuration->peers.size() == 1 &&
        m_dnsServersAddedToAllowedIPs) {
        TunnelViewModel model(*configuration);
        auto& peer = model.peersData.front();
        const QStringList oldDns =
            TunnelViewModel::PeerData::normalizedRangeTexts(splitListText(*m_dnsServersAddedToAllowedIPs));
        const QStringList newDns = TunnelViewModel::PeerData::normalizedRangeTexts(
            splitListText(model.interfaceData[TunnelViewModel::InterfaceField::dns]));
        QStringList allowedIPs;
        for (const QString& entry : splitListText(peer[TunnelViewModel::PeerField::allowedIPs])) {
            if (!oldDns.contains(entry))
                allowedIPs.append(entry);
        }
        allowedIPs += newDns;
        peer.setField(TunnelViewModel::PeerField::allowedIPs, allowedIPs.join(QStringLiteral(", ")));
        auto saved = model.save();
        if (saved.isSaved())
            configuration = std::make_shared<TunnelConfiguration>(saved.value());
    }

    // m_isSaving also blocks reject, so the dialog cannot close while the manager is working.
    m_isSaving = true;
    setEditingEnabled(false);
    // The callback may run after the dialog is gone; the guarded pointer makes it do nothing then.
    QPointer<TunnelEditor> self(this);
    auto finish = [self](TunnelContainer* tunnel, std::optional<TunnelsManagerError> error) {
        if (!self)
            return;
        self->m_isSaving = false;
        self->setEditingEnabled(true);
        if (error) {
            self->m_services.alerts->presentErrorAlert(*error, self);
            return;
        }
        emit self->tunnelSaved(tunnel);
        self->accept();
    };
    if (m_tunnel) {
        TunnelContainer* tunnel = m_tunnel;
        // The tunnel is captured as a guarded pointer, so tunnelSaved receives null if the tunnel
        // was destroyed during the modify.
        m_manager->modify(tunnel, configuration, onDemandOption, false, true,
                          [finish, tunnel = QPointer<TunnelContainer>(tunnel)](
                              const std::optional<TunnelsManagerError>& error) { finish(tunnel, error); });
    } else {
        m_manager->add(configuration, onDemandOption, [finish](TunnelsManager::AddResult result) {
            // The add result holds either an error or the new tunnel, and each is passed on to
            // finish.
            if (auto* error = std::get_if<TunnelsManagerError>(&result))
                return finish(nullptr, *error);
            finish(std::get<TunnelContainer*>(result), std::nullopt);
        });
    }
}

void TunnelEditor::reject() {
    // Discard and Escape are ignored while a save is pending.
    if (m_isSaving)
        return;
    emit tunnelEditingCancelled();
    QDialog::reject();
}

void TunnelEditor::excludePrivateIPsToggled() {
    // Works on the current text. If the text does not parse, or the edited model cannot be saved,
    // the text is left untouched.
    auto parsed = TunnelConfiguration::parseConfText(m_textView->confText().toStdString(),
                                                     m_nameRow->value().toStdString());
    if (!parsed)
        return;
    TunnelViewModel model(parsed.value());
    const bool on = m_excludePrivateIPs->isChecked();
    const QString dns = model.interfaceData[TunnelViewModel::InterfaceField::dns];
    if (!model.peersData.empty())
        model.peersData.front().setExcludePrivateIPs(on, dns, m_dnsServersAddedToAllowedIPs);
    auto saved = model.save();
    if (!saved.isSaved())
        return;
    m_textView->setConfText(QString::fromStdString(saved.value().confText()));
    // When turned on, the current DNS text is remembered as the merged entries; when turned off,
    // that memory is cleared.
    if (on)
        m_dnsServersAddedToAllowedIPs = dns;
    else
        m_dnsServersAddedToAllowedIPs.reset();
    // The click's state is set again after the text is replaced, in case the text change
    // re-evaluated the checkbox.
    m_excludePrivateIPs->setChecked(on);
}
