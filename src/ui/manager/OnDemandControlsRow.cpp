/*
 * Edits an ActivateOnDemandViewModel through one row of widgets. The check boxes and the option
 * menu write into the model as the user changes them. updateControls copies the model into the
 * widgets, and saveToViewModel copies every widget back. setViewModel only stores the pointer, so
 * the caller runs updateControls afterwards, and while no model is set the handlers do nothing.
 */
#include "ui/manager/OnDemandControlsRow.h"

#include "platform/Strings.h"
#include "ui/manager/ManagerServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStringListModel>

using platform::localizedString;

OnDemandControlsRow::OnDemandControlsRow(QStringList currentSSIDs, QWidget* parent)
    : QWidget(parent), m_currentSSIDs(std::move(currentSSIDs)) {
    m_keyLabel = new QLabel(localizedString(QStringLiteral("macFieldOnDemand")), this);
    m_keyLabel->setTextFormat(Qt::PlainText);
    m_keyLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_keyLabel->setMinimumWidth(150);
    m_ethernet =
        new QCheckBox(escapedMnemonicText(localizedString(QStringLiteral("tunnelOnDemandEthernet"))), this);
    m_wiFi = new QCheckBox(escapedMnemonicText(localizedString(QStringLiteral("tunnelOnDemandWiFi"))), this);
    m_ssidOptions = new QComboBox(this);
    for (auto option : ActivateOnDemandViewModel::allSSIDOptions)
        m_ssidOptions->addItem(ActivateOnDemandViewModel::localizedTitle(option));
    m_ssids = new QLineEdit(this);
    m_ssids->setMinimumWidth(180);
    // The list is replaced with already-matched names on each edit, so the unfiltered popup shows
    // it exactly as given.
    m_completer = new QCompleter(new QStringListModel(this), this);
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    m_completer->setWidget(m_ssids);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_keyLabel);
    layout->addSpacing(5);
    layout->addWidget(m_ethernet);
    layout->addWidget(m_wiFi);
    layout->addWidget(m_ssidOptions);
    layout->addWidget(m_ssids, 1);
    layout->addStretch(0);

    connect(m_ethernet, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model)
            m_model->isNonWiFiInterfaceEnabled = on;
    });
    // Unlike Ethernet, a Wi-Fi change also runs updateControls to refresh which SSID controls are
    // visible.
    connect(m_wiFi, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_model)
            return;
        m_model->isWiFiInterfaceEnabled = on;
        updateControls();
    });
    // activated fires only when the user picks an item, not on setCurrentIndex, so it needs no
    // blocker. The index is clamped to 0..2, so -1 maps to the first option. The field's SSIDs are
    // stored first because updateControls rewrites the field from the model.
    connect(m_ssidOptions, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (!m_model)
            return;
        m_model->ssidOption =
            ActivateOnDemandViewModel::allSSIDOptions[qBound(0, m_ssidOptions->currentIndex(), 2)];
        m_model->selectedSSIDs = fieldSSIDs();
        updateControls();
        if (!m_ssids->isHidden())
            m_ssids->setFocus();
    });
    // textEdited fires only for typing, not for setText, so filling the field does not reopen the
    // popup.
    connect(m_ssids, &QLineEdit::textEdited, this, [this] {
        const QStringList completions = completionsForField();
        static_cast<QStringListModel*>(m_completer->model())->setStringList(completions);
        if (!completions.isEmpty())
            m_completer->complete();
    });
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& ssid) {
                QString text = m_ssids->text();
                const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
                // Replaces the text after the last comma with the chosen name, so "Home, Of" and
                // "Office" give "Home, Office". Without a comma, the whole text is replaced.
                text = comma < 0 ? ssid : text.left(comma + 1) + QLatin1Char(' ') + ssid;
                m_ssids->setText(text);
            });
    updateControls();
}

QStringList OnDemandControlsRow::completionsForField() const {
    const QString text = m_ssids->text();
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    const QString typed = (comma < 0 ? text : text.mid(comma + 1)).trimmed();
    return onDemandSSIDCompletions(m_currentSSIDs, typed);
}

QStringList OnDemandControlsRow::fieldSSIDs() const {
    QStringList ssids;
    for (const QString& piece : m_ssids->text().split(QLatin1Char(',')))
        ssids.append(piece.trimmed());
    // An empty field splits into a single empty piece, which counts as no SSIDs. Otherwise "a , b"
    // gives "a" and "b".
    if (ssids.size() == 1 && ssids.first().isEmpty())
        return {};
    return ssids;
}

void OnDemandControlsRow::setViewModel(ActivateOnDemandViewModel* model) {
    m_model = model;
}

void OnDemandControlsRow::updateControls() {
    if (!m_model)
        return;
    // Blocked so that setting the boxes does not re-run their toggled handlers, whose Wi-Fi branch
    // calls this method again.
    const QSignalBlocker blockEthernet(m_ethernet);
    const QSignalBlocker blockWiFi(m_wiFi);
    m_ethernet->setChecked(m_model->isNonWiFiInterfaceEnabled);
    m_wiFi->setChecked(m_model->isWiFiInterfaceEnabled);
    // The option's integer value is used directly as the combo index.
    m_ssidOptions->setCurrentIndex(static_cast<int>(m_model->ssidOption));
    m_ssids->setText(m_model->selectedSSIDs.join(QStringLiteral(", ")));
    m_ssidOptions->setVisible(m_model->isSSIDOptionMenuVisible());
    m_ssids->setVisible(m_model->isSSIDsFieldVisible());
}

void OnDemandControlsRow::saveToViewModel() {
    if (!m_model)
        return;
    m_model->isNonWiFiInterfaceEnabled = m_ethernet->isChecked();
    m_model->isWiFiInterfaceEnabled = m_wiFi->isChecked();
    m_model->ssidOption =
        ActivateOnDemandViewModel::allSSIDOptions[qBound(0, m_ssidOptions->currentIndex(), 2)];
    m_model->selectedSSIDs = fieldSSIDs();
}

void OnDemandControlsRow::setEditingEnabled(bool enabled) {
    m_ssids->setEnabled(enabled);
}
