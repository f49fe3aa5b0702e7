/*
 * TunnelsTracker is both the list delegate and the activation delegate of one TunnelsManager. It
 * keeps one status connection per tunnel, in the same order as the manager's list, and a current
 * tunnel that it pushes to the status menu and the status item. Add, move and remove calls from
 * the manager are applied to that connection list, the menu and the tunnels list view in the same
 * order. Activation failures become alerts: a sheet on the visible manage-tunnels window, else the
 * modal presenter, else only a log line.
 */
#include "tunnel/TunnelsTracker.h"

#include "config/Log.h"

namespace {

// Any status other than inactive or deactivating, for example waiting or restarting, makes a
// tunnel the one shown.
bool isShown(TunnelStatus status) {
    return status != TunnelStatus::inactive && status != TunnelStatus::deactivating;
}

} // namespace

// Built into a shared_ptr because the manager holds both delegates as weak_ptr, which can only be
// made from a shared owner. A null manager gives a tracker that is registered nowhere.
std::shared_ptr<TunnelsTracker> TunnelsTracker::create(TunnelsManager* tunnelsManager) {
    std::shared_ptr<TunnelsTracker> tracker(new TunnelsTracker(tunnelsManager));
    if (tunnelsManager) {
        tunnelsManager->setTunnelsListDelegate(tracker);
        tunnelsManager->setActivationDelegate(tracker);
    }
    return tracker;
}

TunnelsTracker::TunnelsTracker(TunnelsManager* tunnelsManager) : m_tunnelsManager(tunnelsManager) {
    if (!tunnelsManager)
        return;
    // The first current tunnel is not passed on: nothing is listening yet.
    m_currentTunnel = tunnelsManager->operatingTunnel();
    // Connection i belongs to the tunnel at index i, and the list delegate calls keep it that way.
    for (TunnelContainer* tunnel : tunnelsManager->tunnels())
        m_tunnelStatusObservers.append(observe(tunnel));
}

TunnelsTracker::~TunnelsTracker() {
    for (const QMetaObject::Connection& connection : std::as_const(m_tunnelStatusObservers))
        disconnect(connection);
}

QMetaObject::Connection TunnelsTracker::observe(TunnelContainer* tunnel) {
    QPointer<TunnelContainer> weakTunnel(tunnel);
    // The QPointer lets a signal that arrives after the tunnel is destroyed do nothing.
    return connect(tunnel, &TunnelContainer::statusChanged, this, [this, weakTunnel]() {
        if (weakTunnel)
            statusDidChange(weakTunnel);
    });
}

// A tunnel that becomes shown is always made current. When the current tunnel stops being shown,
// the manager's operating tunnel, or none, takes its place.
void TunnelsTracker::statusDidChange(TunnelContainer* tunnel) {
    if (isShown(tunnel->status())) {
        setCurrentTunnel(tunnel);
    } else if (tunnel == m_currentTunnel) {
        setCurrentTunnel(m_tunnelsManager ? m_tunnelsManager->operatingTunnel() : nullptr);
    }
}

void TunnelsTracker::setCurrentTunnel(TunnelContainer* tunnel) {
    m_currentTunnel = tunnel;
    if (auto menu = m_statusMenu.lock())
        menu->showTunnelStatus(tunnel);
    if (auto item = m_statusItemController.lock()) {
        item->setCurrentTunnel(tunnel);
        item->updateImage();
    }
}

void TunnelsTracker::setStatusItemController(std::weak_ptr<TrackedStatusItem> controller) {
    m_statusItemController = std::move(controller);
    if (auto item = m_statusItemController.lock()) {
        item->setCurrentTunnel(m_currentTunnel);
        item->updateImage();
    }
}

TunnelsListTableViewController* TunnelsTracker::tunnelsList() const {
    auto root = m_manageTunnelsRootVC.lock();
    return root ? root->tunnelsListViewController() : nullptr;
}

void TunnelsTracker::didAddTunnel(int index) {
    if (!m_tunnelsManager)
        return;
    TunnelContainer* tunnel = m_tunnelsManager->tunnel(index);
    if (!tunnel)
        return;
    if (isShown(tunnel->status()))
        setCurrentTunnel(tunnel);
    // The position is clamped so an index beyond the list appends: with 3 connections, index 5
    // inserts at 3.
    m_tunnelStatusObservers.insert(qBound(0, index, static_cast<int>(m_tunnelStatusObservers.size())),
                                   observe(tunnel));
    if (auto menu = m_statusMenu.lock())
        menu->insertTunnelItem(index);
    if (auto* list = tunnelsList())
        list->insertTunnelRow(index);
}

void TunnelsTracker::didModifyTunnel(int index) {
    if (auto* list = tunnelsList())
        list->reloadTunnelRow(index);
}

void TunnelsTracker::didMoveTunnel(int oldIndex, int newIndex) {
    const int count = static_cast<int>(m_tunnelStatusObservers.size());
    // A move that is out of range for the connection list is not applied there, but it is still
    // passed on to the menu and the list view.
    if (oldIndex >= 0 && oldIndex < count && newIndex >= 0 && newIndex < count)
        m_tunnelStatusObservers.move(oldIndex, newIndex);
    if (auto menu = m_statusMenu.lock())
        menu->moveTunnelItem(oldIndex, newIndex);
    if (auto* list = tunnelsList())
        list->moveTunnelRow(oldIndex, newIndex);
}

void TunnelsTracker::didRemoveTunnel(int index) {
    if (index >= 0 && index < m_tunnelStatusObservers.size())
        disconnect(m_tunnelStatusObservers.takeAt(index));
    if (auto menu = m_statusMenu.lock())
        menu->removeTunnelItem(index);
    if (auto* list = tunnelsList())
        list->removeTunnelRow(index);
    // The tunnel the menu bar shows is gone, perhaps before it had stopped; its status is no longer
    // heard, so the menu bar moves on to the tunnel that operates now, if any.
    if (m_currentTunnel && m_tunnelsManager && m_tunnelsManager->indexOf(m_currentTunnel) < 0)
        setCurrentTunnel(m_tunnelsManager->operatingTunnel());
}

void TunnelsTracker::activationAttemptFailed(TunnelContainer*, const ActivationAttemptError& error) {
    showAlert(error.alertText());
}

void TunnelsTracker::activationFailed(TunnelContainer*, const ActivationError& error) {
    showAlert(error.alertText());
}

// Order of choice: a sheet on the visible manage-tunnels window first, then the modal presenter,
// then only a log line.
void TunnelsTracker::showAlert(const AlertText& alert) {
    if (auto root = m_manageTunnelsRootVC.lock(); root && root->isWindowVisible()) {
        root->presentAlertSheet(alert);
        return;
    }
    if (m_modalAlertPresenter) {
        m_modalAlertPresenter(alert);
        return;
    }
    logEvent(LogLevel::error, QStringLiteral("Activation alert with no presenter: ") + alert.title);
}
