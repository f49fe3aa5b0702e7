#pragma once

#include "tunnel/TunnelErrors.h"
#include "tunnel/TunnelsManager.h"
#include "tunnel/TunnelsManagerDelegates.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

// The menu-bar status item as the tracker drives it.
class TrackedStatusItem {
public:
    virtual ~TrackedStatusItem() = default;
    virtual void setCurrentTunnel(TunnelContainer* tunnel) = 0;
    virtual void updateImage() = 0;
};

// The tunnel-manager window's status menu. Nothing in the running application creates one.
class StatusMenu {
public:
    virtual ~StatusMenu() = default;
    virtual void showTunnelStatus(TunnelContainer* tunnel) = 0;
    virtual void insertTunnelItem(int index) = 0;
    virtual void moveTunnelItem(int from, int to) = 0;
    virtual void removeTunnelItem(int index) = 0;
};

// The tunnel-manager window's tunnel list.
class TunnelsListTableViewController {
public:
    virtual ~TunnelsListTableViewController() = default;
    virtual void insertTunnelRow(int index) = 0;
    virtual void removeTunnelRow(int index) = 0;
    virtual void reloadTunnelRow(int index) = 0;
    virtual void moveTunnelRow(int from, int to) = 0;
};

// The tunnel-manager window's root controller. Nothing in the running application creates one.
class ManageTunnelsRootViewController {
public:
    virtual ~ManageTunnelsRootViewController() = default;
    virtual TunnelsListTableViewController* tunnelsListViewController() = 0;
    virtual bool isWindowVisible() const = 0;
    // Activates the application, brings the window forward and shows the alert as its sheet.
    virtual void presentAlertSheet(const AlertText& alert) = 0;
};

// Follows the status of every tunnel and keeps the current one, the tunnel the menu bar shows:
// the tunnel that is starting, running or waiting, else none. It is the manager's list delegate
// and, until the store takes over, its activation delegate, showing failed activations as
// alerts. Main thread only.
class TunnelsTracker : public QObject,
                       public TunnelsManagerListDelegate,
                       public TunnelsManagerActivationDelegate,
                       public std::enable_shared_from_this<TunnelsTracker> {
    Q_OBJECT
public:
    // Shows an alert modally; the application installs one that uses a message box.
    using ModalAlertPresenter = std::function<void(const AlertText&)>;

    static std::shared_ptr<TunnelsTracker> create(TunnelsManager* tunnelsManager);
    ~TunnelsTracker() override;

    TunnelContainer* currentTunnel() const { return m_currentTunnel; }

    std::weak_ptr<TrackedStatusItem> statusItemController() const { return m_statusItemController; }
    void setStatusItemController(std::weak_ptr<TrackedStatusItem> controller);
    void setStatusMenu(std::weak_ptr<StatusMenu> menu) { m_statusMenu = std::move(menu); }
    void setManageTunnelsRootViewController(std::weak_ptr<ManageTunnelsRootViewController> controller) {
        m_manageTunnelsRootVC = std::move(controller);
    }
    void setModalAlertPresenter(ModalAlertPresenter presenter) {
        m_modalAlertPresenter = std::move(presenter);
    }

    int observationCount() const { return static_cast<int>(m_tunnelStatusObservers.size()); }

    void didAddTunnel(int index) override;
    void didModifyTunnel(int index) override;
    void didMoveTunnel(int oldIndex, int newIndex) override;
    void didRemoveTunnel(int index) override;

    void activationAttemptFailed(TunnelContainer* tunnel, const ActivationAttemptError& error) override;
    void activationAttemptSucceeded(TunnelContainer*) override {}
    void activationFailed(TunnelContainer* tunnel, const ActivationError& error) override;
    void activationSucceeded(TunnelContainer*) override {}

private:
    explicit TunnelsTracker(TunnelsManager* tunnelsManager);
    QMetaObject::Connection observe(TunnelContainer* tunnel);
    void statusDidChange(TunnelContainer* tunnel);
    void setCurrentTunnel(TunnelContainer* tunnel);
    void showAlert(const AlertText& alert);
    TunnelsListTableViewController* tunnelsList() const;

    std::weak_ptr<StatusMenu> m_statusMenu;
    std::weak_ptr<TrackedStatusItem> m_statusItemController;
    std::weak_ptr<ManageTunnelsRootViewController> m_manageTunnelsRootVC;
    QPointer<TunnelsManager> m_tunnelsManager;
    QList<QMetaObject::Connection> m_tunnelStatusObservers;
    QPointer<TunnelContainer> m_currentTunnel;
    ModalAlertPresenter m_modalAlertPresenter;
};
