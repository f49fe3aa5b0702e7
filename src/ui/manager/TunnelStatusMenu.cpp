/*
 * Builds the status menu. Fixed items show the current tunnel's status and networks and offer a
 * deactivate command; then comes one checkable item per tunnel, and last the items that open the
 * manager window and the import panel. Tunnel items stand inline just above the tunnels submenu
 * entry while there are up to 10 of them, and move into that submenu from 11. Crossing that line
 * in either direction rebuilds every item from the manager's list. The tracker calls in through a
 * MenuAdapter, and m_count, m_submenu and m_inlineItems must change together on every insert, move
 * and remove.
 */
#include "ui/manager/TunnelStatusMenu.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/Strings.h"
#include "tunnel/TunnelsManager.h"
#include "ui/manager/ImportPanel.h"
#include "ui/manager/TunnelStatusTexts.h"

using platform::localizedFormat;
using platform::localizedString;

namespace {

// Forwards the tracker's calls through a QPointer, so calls that arrive after the menu is
// destroyed do nothing; the menu hands the tracker a shared pointer to this adapter.
class MenuAdapter : public StatusMenu {
public:
    explicit MenuAdapter(TunnelStatusMenu* menu) : m_menu(menu) {}
    void showTunnelStatus(TunnelContainer* tunnel) override {
        if (m_menu)
            m_menu->showTunnelStatus(tunnel);
    }
    void insertTunnelItem(int index) override {
        if (m_menu)
            m_menu->insertTunnelItem(index);
    }
    void moveTunnelItem(int from, int to) override {
        if (m_menu)
            m_menu->moveTunnelItem(from, to);
    }
    void removeTunnelItem(int index) override {
        if (m_menu)
            m_menu->removeTunnelItem(index);
    }

private:
    QPointer<TunnelStatusMenu> m_menu;
};

} // namespace

TunnelMenuItem::TunnelMenuItem(TunnelContainer* tunnel, QObject* parent) : QAction(parent), m_tunnel(tunnel) {
    setCheckable(true);
    updateStatus();
    updateTitle();
    connect(tunnel, &TunnelContainer::statusChanged, this, &TunnelMenuItem::updateStatus);
    connect(tunnel, &TunnelContainer::nameChanged, this, &TunnelMenuItem::updateTitle);
    // An on-demand change affects both the title suffix and, for a stopped tunnel, the partial
    // state.
    connect(tunnel, &TunnelContainer::isActivateOnDemandEnabledChanged, this, [this] {
        updateTitle();
        updateStatus();
    });
}

void TunnelMenuItem::updateTitle() {
    if (!m_tunnel)
        return;
    QString title = m_tunnel->name();
    if (m_tunnel->isActivateOnDemandEnabled())
        title += QStringLiteral(" (On-Demand)");
    setText(escapedMnemonicText(title));
}

void TunnelMenuItem::updateStatus() {
    if (!m_tunnel)
        return;
    // Deactivating counts as stopped, so a tunnel that is being stopped already shows unchecked,
    // or the on-demand icon.
    const bool stopped =
        m_tunnel->status() == TunnelStatus::inactive || m_tunnel->status() == TunnelStatus::deactivating;
    if (!stopped)
        m_state = Qt::Checked;
    else
        m_state = m_tunnel->isActivateOnDemandEnabled() ? Qt::PartiallyChecked : Qt::Unchecked;
    // A menu item has no mixed look of its own: the mixed state shows the on-demand icon.
    setChecked(m_state == Qt::Checked);
    setIcon(m_state == Qt::PartiallyChecked ? tunnelstatus::icon(tunnelstatus::Image::onDemandYellow)
                                            : QIcon());
}

TunnelStatusMenu::TunnelStatusMenu(TunnelsManager* manager, const ManagerServices& services, QWidget* parent)
    : QMenu(parent), m_manager(manager), m_services(services),
      m_adapter(std::make_shared<MenuAdapter>(this)) {
    // The status and networks lines are disabled items that only display text; showTunnelStatus
    // fills them.
    m_statusItem = addAction(QString());
    m_statusItem->setEnabled(false);
    m_networksItem = addAction(QString());
    m_networksItem->setEnabled(false);
    m_deactivateItem =
        addAction(escapedMnemonicText(localizedString(QStringLiteral("macToggleStatusButtonDeactivate"))));
    connect(m_deactivateItem, &QAction::triggered, this, &TunnelStatusMenu::deactivateClicked);
    addSeparator();
    // The submenu exists in both styles; m_tunnelsItem, its entry in this menu, is hidden while
    // the items are inline.
    m_breakdown = new QMenu(this);
    m_tunnelsItem = addMenu(m_breakdown);
    m_tunnelsItem->setText(escapedMnemonicText(localizedString(QStringLiteral("macTunnelsMenuTitle"))));
    m_tunnelsSeparator = addSeparator();
    QAction* manage = addAction(escapedMnemonicText(localizedString(QStringLiteral("macMenuManageTunnels"))));
    connect(manage, &QAction::triggered, this, &TunnelStatusMenu::manageTunnelsClicked);
    QAction* import = addAction(escapedMnemonicText(localizedString(QStringLiteral("macMenuImportTunnels"))));
    connect(import, &QAction::triggered, this, &TunnelStatusMenu::importTunnelsClicked);

    // Picks the starting style from the tunnel count: 10 tunnels stay inline and 11 go into the
    // submenu. showTunnelStatus(nullptr) then shows the inactive status with no networks or
    // deactivate item.
    const int count = manager ? manager->numberOfTunnels() : 0;
    m_submenu = count > maxInlineTunnels;
    rebuildItems();
    showTunnelStatus(nullptr);
}

TunnelStatusMenu::~TunnelStatusMenu() = default;

QAction* TunnelStatusMenu::inlineAnchor() const {
    // Inline tunnel items stand just before the tunnels item.
    return m_tunnelsItem;
}

TunnelMenuItem* TunnelStatusMenu::makeItem(TunnelContainer* tunnel) {
    auto* item = new TunnelMenuItem(tunnel, this);
    // Items for tunnels the current user does not own are hidden, but they are still counted in
    // m_count and kept in order, so indices keep matching the tracker's.
    item->setVisible(tunnel->isOwnedByCurrentUser());
    connect(item, &QAction::triggered, this, [this, item = QPointer<TunnelMenuItem>(item)] {
        if (item)
            tunnelClicked(item);
    });
    return item;
}

void TunnelStatusMenu::rebuildItems() {
    // deleteLater defers destruction to the event loop, so an item whose triggered handler is
    // still on the call stack is not destroyed under it.
    for (TunnelMenuItem* item : tunnelItems()) {
        removeAction(item);
        m_breakdown->removeAction(item);
        item->deleteLater();
    }
    m_inlineItems.clear();
    m_count = 0;
    if (m_manager) {
        for (TunnelContainer* tunnel : m_manager->tunnels()) {
            TunnelMenuItem* item = makeItem(tunnel);
            if (m_submenu) {
                m_breakdown->addAction(item);
            } else {
                // Inserting each item before the anchor keeps the items in manager order, between
                // the first separator and the tunnels entry.
                insertAction(inlineAnchor(), item);
                m_inlineItems.append(item);
            }
            ++m_count;
        }
    }
    updateVisibility();
}

// Inline items need their own list because this menu also holds the fixed actions; the cast
// filters the submenu's actions down to tunnel items.
QList<TunnelMenuItem*> TunnelStatusMenu::tunnelItems() const {
    if (!m_submenu)
        return m_inlineItems;
    QList<TunnelMenuItem*> items;
    for (QAction* action : m_breakdown->actions()) {
        if (auto* item = qobject_cast<TunnelMenuItem*>(action))
            items.append(item);
    }
    return items;
}

bool TunnelStatusMenu::updatePresentationStyle(int count) {
    // Example: with 10 items inline, an insert asks about 11 and switches to the submenu; with 11
    // in the submenu, a remove asks about 10 and switches back.
    const bool submenu = m_submenu ? count > maxInlineTunnels : count >= maxInlineTunnels + 1;
    if (submenu == m_submenu)
        return false;
    for (TunnelMenuItem* item : tunnelItems()) {
        removeAction(item);
        m_breakdown->removeAction(item);
        item->deleteLater();
    }
    m_inlineItems.clear();
    m_submenu = submenu;
    // rebuildItems rereads every tunnel from the manager, the same list insertTunnelItem looks the
    // new tunnel up in. A true result tells the caller the rebuild already did its work.
    rebuildItems();
    return true;
}

void TunnelStatusMenu::updateVisibility() {
    m_tunnelsItem->setVisible(m_submenu);
    m_tunnelsSeparator->setVisible(m_count != 0);
}

void TunnelStatusMenu::insertTunnelItem(int index) {
    // Passes the count after the insert; if the style switches, the rebuild has already made this
    // tunnel's item.
    if (updatePresentationStyle(m_count + 1))
        return;
    TunnelContainer* tunnel = m_manager ? m_manager->tunnel(index) : nullptr;
    if (!tunnel)
        return;
    TunnelMenuItem* item = makeItem(tunnel);
    QList<TunnelMenuItem*> items = tunnelItems();
    // Clamping lets an index past the end append: inline the item goes before the anchor, and in
    // the submenu a null "before" puts it last.
    index = qBound(0, index, static_cast<int>(items.size()));
    if (m_submenu) {
        m_breakdown->insertAction(index < items.size() ? items.at(index) : nullptr, item);
    } else {
        insertAction(index < items.size() ? items.at(index) : inlineAnchor(), item);
        m_inlineItems.insert(index, item);
    }
    ++m_count;
    updateVisibility();
}

void TunnelStatusMenu::moveTunnelItem(int from, int to) {
    QList<TunnelMenuItem*> items = tunnelItems();
    // The item is not moved but rebuilt for the tunnel the manager now has at `to`, and the old
    // item is deleted.
    TunnelContainer* tunnel = m_manager ? m_manager->tunnel(to) : nullptr;
    if (!tunnel || from < 0 || from >= items.size() || to < 0 || to >= items.size())
        return;
    TunnelMenuItem* old = items.takeAt(from);
    QMenu* menu = m_submenu ? m_breakdown : static_cast<QMenu*>(this);
    menu->removeAction(old);
    old->deleteLater();
    TunnelMenuItem* item = makeItem(tunnel);
    // items no longer holds the old item, so `to` indexes the shortened list. Example with five
    // items: moving 1 to 3 inserts before what was item 4, leaving the new item at index 3; `to` 4
    // appends.
    QAction* before = to < items.size() ? items.at(to) : (m_submenu ? nullptr : inlineAnchor());
    menu->insertAction(before, item);
    if (!m_submenu) {
        m_inlineItems.removeAt(from);
        m_inlineItems.insert(to, item);
    }
}

void TunnelStatusMenu::removeTunnelItem(int index) {
    // Passes the count after the remove: going from 11 to 10 rebuilds everything inline from the
    // manager's list instead of removing one item.
    if (updatePresentationStyle(m_count - 1))
        return;
    QList<TunnelMenuItem*> items = tunnelItems();
    if (index < 0 || index >= items.size())
        return;
    TunnelMenuItem* item = items.at(index);
    (m_submenu ? m_breakdown : static_cast<QMenu*>(this))->removeAction(item);
    if (!m_submenu)
        m_inlineItems.removeAt(index);
    item->deleteLater();
    --m_count;
    updateVisibility();
}

void TunnelStatusMenu::showTunnelStatus(TunnelContainer* tunnel) {
    // The tunnel is kept for deactivateClicked. A null tunnel shows the inactive status and hides
    // the networks and deactivate items.
    m_currentTunnel = tunnel;
    const auto statusTitle = [](TunnelStatus status) {
        return escapedMnemonicText(
            localizedFormat(QStringLiteral("macStatus (%@)"), {tunnelstatus::statusText(status)}));
    };
    if (!tunnel) {
        m_statusItem->setText(statusTitle(TunnelStatus::inactive));
        m_networksItem->setText(QString());
        m_networksItem->setVisible(false);
        m_deactivateItem->setVisible(false);
        return;
    }
    m_statusItem->setText(statusTitle(tunnel->status()));
    // Every status except inactive lists the allowed IP ranges of all peers in the stored
    // configuration, joined by commas. An unreadable configuration or no ranges shows the
    // localized none text.
    if (tunnel->status() != TunnelStatus::inactive) {
        QStringList networks;
        if (auto configuration = tunnel->storedConfiguration()) {
            for (const PeerConfiguration& peer : configuration->peers) {
                for (const IPAddressRange& range : peer.allowedIPs)
                    networks.append(QString::fromStdString(range.stringRepresentation()));
            }
        }
        m_networksItem->setText(
            escapedMnemonicText(networks.isEmpty() ? localizedString(QStringLiteral("macMenuNetworksNone"))
                                                   : localizedFormat(QStringLiteral("macMenuNetworks (%@)"),
                                                                     {networks.join(QStringLiteral(", "))})));
        m_networksItem->setVisible(true);
    } else {
        m_networksItem->setText(QString());
        m_networksItem->setVisible(false);
    }
    // Deactivate is offered only while the tunnel is fully active, not while it is activating or
    // in another transition.
    m_deactivateItem->setVisible(tunnel->status() == TunnelStatus::active);
}

void TunnelStatusMenu::deactivateClicked() {
    // Acts on the tunnel last passed to showTunnelStatus; the QPointer makes this do nothing if
    // that tunnel is gone.
    if (m_manager && m_currentTunnel)
        m_manager->startDeactivation(m_currentTunnel);
}

void TunnelStatusMenu::tunnelClicked(TunnelMenuItem* item) {
    if (m_manager && item && item->tunnel()) {
        tunnelstatus::toggle(*m_manager, item->tunnel());
        // Triggering a checkable action flips its check mark by itself; updateStatus resets the
        // mark to match the tunnel's real status, which changes later through statusChanged.
        item->updateStatus();
    }
}

void TunnelStatusMenu::manageTunnelsClicked() {
    // The delegate is held weakly, so nothing happens once it is gone; the empty completion only
    // shows the window.
    if (auto delegate = m_windowDelegate.lock())
        delegate->showManageTunnelsWindow({});
}

void TunnelStatusMenu::importTunnelsClicked() {
    auto delegate = m_windowDelegate.lock();
    if (!delegate)
        return;
    // The import panel opens on the manager window once that window is shown; the QPointer drops
    // the request if the menu was destroyed in the meantime.
    delegate->showManageTunnelsWindow([self = QPointer<TunnelStatusMenu>(this)](QWidget* window) {
        if (self && window)
            presentImportPanel(self->m_manager, window, self->m_services);
    });
}
