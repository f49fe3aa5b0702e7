#pragma once

#include "tunnel/TunnelsTracker.h"
#include "ui/manager/ManagerServices.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
#include "ui/manager/TunnelDetailView.h"
class TunnelsListView;
class TunnelsManager;

// A pane with one centred button: delete the selected tunnels, or import tunnels.
class ButtonedDetailPane : public QWidget {
    Q_OBJECT
public:
    explicit ButtonedDetailPane(QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }
    std::function<void()> onButtonClicked;

private:
    QPushButton* m_button;
};

// The pane for a tunnel another user of the computer installed.
class UnusableTunnelDetailPane : public QWidget {
    Q_OBJECT
public:
    explicit UnusableTunnelDetailPane(QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }
    std::function<void()> onButtonClicked;

private:
    QPushButton* m_button;
};

// The tunnel manager window's content: the list on the left, the detail pane for the selection on
// the right, and the routing of the main menu's tunnel commands.
class ManageTunnelsRoot : public QWidget {
    Q_OBJECT
public:
    ManageTunnelsRoot(TunnelsManager* manager, const ManagerServices& services, QWidget* parent = nullptr);
    ~ManageTunnelsRoot() override;

    // For TunnelsTracker::setManageTunnelsRootViewController.
    std::shared_ptr<ManageTunnelsRootViewController> trackerAdapter() const { return m_adapter; }

    TunnelsListView* tunnelsList() const { return m_list; }
    TunnelDetailView* tunnelDetail() const { return m_detail; }
    QWidget* detailContent() const { return m_content; }

    void tunnelsSelected(const QList<int>& rows);
    void tunnelsListEmpty();

    // Main-menu commands; false when nothing handles the command now.
    bool handleViewLogAction();
    bool handleAddEmptyTunnelAction();
    bool handleImportTunnelAction();
    bool handleExportTunnelsAction();
    bool handleRemoveTunnelAction();
    bool handleToggleActiveStatusAction();
    bool handleEditTunnelAction();

private:
    void setDetailContent(QWidget* content);

    QPointer<TunnelsManager> m_manager;
    ManagerServices m_services;
    TunnelsListView* m_list;
    QWidget* m_container;
    QPointer<QWidget> m_content;
    QPointer<TunnelDetailView> m_detail;
    std::shared_ptr<ManageTunnelsRootViewController> m_adapter;
};
