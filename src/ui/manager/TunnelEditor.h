#pragma once

#include "ui/manager/ManagerServices.h"
#include "ui/manager/model/OnDemandViewModel.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class ConfTextView;
class KeyValueRow;
class OnDemandControlsRow;
class QCheckBox;
class QPushButton;
class TunnelContainer;
class TunnelsManager;

// The sheet in which a tunnel is created or edited. Save validates the name, parses the text and
// adds or modifies the tunnel; it closes itself after a successful save, on Discard and Escape.
class TunnelEditor : public QDialog {
    Q_OBJECT
public:
    // Nothing for a tunnel whose configuration cannot be read: there is no text to edit, and
    // saving an empty one would overwrite it.
    static TunnelEditor* create(TunnelsManager* manager, TunnelContainer* tunnel,
                                const ManagerServices& services, QWidget* parent);
    static bool canEdit(const TunnelContainer* tunnel);

    KeyValueRow* nameRow() const { return m_nameRow; }
    KeyValueRow* publicKeyRow() const { return m_publicKeyRow; }
    ConfTextView* textView() const { return m_textView; }
    OnDemandControlsRow* onDemandControlsRow() const { return m_onDemandRow; }
    QCheckBox* excludePrivateIPsCheckbox() const { return m_excludePrivateIPs; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* discardButton() const { return m_discardButton; }
    const std::optional<QString>& dnsServersAddedToAllowedIPs() const {
        return m_dnsServersAddedToAllowedIPs;
    }

    void save();
    void reject() override;

signals:
    void tunnelSaved(TunnelContainer* tunnel);
    void tunnelEditingCancelled();

private:
    TunnelEditor(TunnelsManager* manager, TunnelContainer* tunnel, const ManagerServices& services,
                 QWidget* parent);
    void populateFields();
    void setEditingEnabled(bool enabled);
    void applyExcludePrivateIPsRule(const std::optional<QStringList>& allowedIPs);
    void excludePrivateIPsToggled();

    QPointer<TunnelsManager> m_manager;
    QPointer<TunnelContainer> m_tunnel;
    ManagerServices m_services;
    ActivateOnDemandViewModel m_onDemandViewModel;
    KeyValueRow* m_nameRow;
    KeyValueRow* m_publicKeyRow;
    ConfTextView* m_textView;
    OnDemandControlsRow* m_onDemandRow;
    QCheckBox* m_excludePrivateIPs;
    QPushButton* m_discardButton;
    QPushButton* m_saveButton;
    std::optional<QString> m_dnsServersAddedToAllowedIPs;
    bool m_isSaving = false;
};
