#pragma once

#include "tunnel/TunnelsTracker.h"
#include "ui/manager/ManagerServices.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>

class TunnelContainer;
class TunnelsManager;

// One tunnel in the status menu: its name (with an on-demand suffix) and a check state that
// follows its status. Click starts, stops or toggles on-demand.
class TunnelMenuItem : public QAction {
    Q_OBJECT
public:
    TunnelMenuItem(TunnelContainer* tunnel, QObject* parent);
    TunnelContainer* tunnel() const { return m_tunnel; }
    // Qt::Checked, Qt::PartiallyChecked (on-demand on, tunnel not running) or Qt::Unchecked.
    Qt::CheckState state() const { return m_state; }
    void updateTitle();
    void updateStatus();

private:
    QPointer<TunnelContainer> m_tunnel;
    Qt::CheckState m_state = Qt::Unchecked;
};

// Shows the manager window and gives it (or nothing) to the completion.
class StatusMenuWindowDelegate {
public:
    virtual ~StatusMenuWindowDelegate() = default;
    virtual void showManageTunnelsWindow(std::function<void(QWidget* window)> completion) = 0;
};

// The tunnel manager's status menu: the current tunnel's status and networks, a deactivate item,
// one item per tunnel (inline up to 10 tunnels, in a submenu from 11), and items that open the
// manager window and the import panel. The tracker drives it through trackerAdapter().
class TunnelStatusMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int maxInlineTunnels = 10;

    TunnelStatusMenu(TunnelsManager* manager, const ManagerServices& services, QWidget* parent = nullptr);
    ~TunnelStatusMenu() override;

    std::shared_ptr<StatusMenu> trackerAdapter() const { return m_adapter; }
    void setWindowDelegate(std::weak_ptr<StatusMenuWindowDelegate> delegate) {
        m_windowDelegate = std::move(delegate);
    }

    void showTunnelStatus(TunnelContainer* tunnel);
    void insertTunnelItem(int index);
    void moveTunnelItem(int from, int to);
    void removeTunnelItem(int index);

    QAction* statusItem() const { return m_statusItem; }
    QAction* networksItem() const { return m_networksItem; }
    QAction* deactivateItem() const { return m_deactivateItem; }
    QAction* tunnelsItem() const { return m_tunnelsItem; }
    QAction* tunnelsSeparator() const { return m_tunnelsSeparator; }
    QMenu* tunnelsBreakdownMenu() const { return m_breakdown; }
    bool isSubmenuStyle() const { return m_submenu; }
    int numberOfTunnelItems() const { return m_count; }
    // The tunnel items in order, wherever they stand.
    QList<TunnelMenuItem*> tunnelItems() const;

    void tunnelClicked(TunnelMenuItem* item);
    void deactivateClicked();
    void manageTunnelsClicked();
    void importTunnelsClicked();

private:
    TunnelMenuItem* makeItem(TunnelContainer* tunnel);
    bool updatePresentationStyle(int count);
    void rebuildItems();
    void updateVisibility();
    QAction* inlineAnchor() const;

    QPointer<TunnelsManager> m_manager;
    ManagerServices m_services;
    QPointer<TunnelContainer> m_currentTunnel;
    QAction* m_statusItem;
    QAction* m_networksItem;
    QAction* m_deactivateItem;
    QAction* m_tunnelsSeparator;
    QAction* m_tunnelsItem;
    QMenu* m_breakdown;
    QList<TunnelMenuItem*> m_inlineItems;
    int m_count = 0;
    bool m_submenu = false;
    std::weak_ptr<StatusMenuWindowDelegate> m_windowDelegate;
    std::shared_ptr<StatusMenu> m_adapter;
};
