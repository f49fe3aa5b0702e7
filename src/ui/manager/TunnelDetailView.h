#pragma once

#include "tunnel/TunnelContainer.h"
#include "ui/manager/ManagerServices.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

#include <QPushButton>
#include <QTableView>
class TunnelDetailViewModel;
#include "ui/manager/TunnelEditor.h"
class TunnelsManager;

// The right-hand pane for one tunnel: a read-only key/value table with the live status, a button
// that starts, stops or switches on-demand, and Edit. While the tunnel is active and the pane is
// shown, the tunnel's runtime configuration is fetched every second.
class TunnelDetailView : public QWidget {
    Q_OBJECT
public:
    TunnelDetailView(TunnelsManager* manager, TunnelContainer* tunnel, const ManagerServices& services,
                     QWidget* parent = nullptr);
    ~TunnelDetailView() override;

    TunnelContainer* tunnel() const { return m_tunnel; }
    TunnelDetailViewModel* model() const { return m_model; }
    QTableView* tableView() const { return m_table; }
    QPushButton* editButton() const { return m_editButton; }
    QPushButton* toggleButton() const { return m_toggleButton; }
    TunnelEditor* editor() const { return m_editor; }
    bool isUpdatingRuntimeConfiguration() const { return m_timer.isActive(); }

    void handleEditTunnelAction();
    void handleToggleActiveStatusAction();
    void applyRuntimeConfiguration(const std::shared_ptr<TunnelConfiguration>& configuration);

    void setRuntimeUpdateInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fetchRuntimeConfiguration();
    void startRuntimeConfigurationUpdates();
    void stopRuntimeConfigurationUpdates();
    void placeToggleButton();
    void updateToggleButton();
    void statusChanged();

    QPointer<TunnelsManager> m_manager;
    QPointer<TunnelContainer> m_tunnel;
    ManagerServices m_services;
    TunnelDetailViewModel* m_model;
    QTableView* m_table;
    QPushButton* m_editButton;
    QPointer<QPushButton> m_toggleButton;
    QPointer<TunnelEditor> m_editor;
    QTimer m_timer;
    // Hands fetched configurations to this view while it exists.
    std::shared_ptr<TunnelDetailTableViewController> m_runtimeSink;
};
