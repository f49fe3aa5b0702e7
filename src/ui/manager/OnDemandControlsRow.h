#pragma once

#include "ui/manager/model/OnDemandViewModel.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;

// The editor's on-demand controls: Ethernet and Wi-Fi check boxes, the SSID option and the SSIDs
// (separated by commas), completed from the current Wi-Fi names.
class OnDemandControlsRow : public QWidget {
    Q_OBJECT
public:
    explicit OnDemandControlsRow(QStringList currentSSIDs, QWidget* parent = nullptr);

    void setViewModel(ActivateOnDemandViewModel* model);
    ActivateOnDemandViewModel* viewModel() const { return m_model; }
    void updateControls();
    void saveToViewModel();
    void setEditingEnabled(bool enabled);

    QCheckBox* ethernetCheckbox() const { return m_ethernet; }
    QCheckBox* wiFiCheckbox() const { return m_wiFi; }
    QComboBox* ssidOptionsPopup() const { return m_ssidOptions; }
    QLineEdit* ssidsField() const { return m_ssids; }
    const QStringList& currentSSIDs() const { return m_currentSSIDs; }
    // The completions for what is typed after the last comma.
    QStringList completionsForField() const;

private:
    QStringList fieldSSIDs() const;

    QLabel* m_keyLabel;
    QCheckBox* m_ethernet;
    QCheckBox* m_wiFi;
    QComboBox* m_ssidOptions;
    QLineEdit* m_ssids;
    QCompleter* m_completer;
    ActivateOnDemandViewModel* m_model = nullptr;
    QStringList m_currentSSIDs;
};
