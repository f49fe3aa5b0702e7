/*
 * Presents tunnels as rows of a flat list model. The row order is the model's own copy of the
 * tunnels: it is filled from the manager at construction and afterwards changed only by
 * insertTunnelRow, removeTunnelRow and moveTunnelRow, while reloadTunnelRow only repaints a row.
 * Each row shows the tunnel's name and a status icon from tunnelstatus. Every tunnel the model has
 * seen is watched for name, status and on-demand changes, and each such change repaints just that
 * tunnel's row.
 */
#include "ui/manager/TunnelListModel.h"

#include "tunnel/TunnelsManager.h"
#include "ui/manager/TunnelStatusTexts.h"

TunnelListModel::TunnelListModel(TunnelsManager* manager, QObject* parent)
    : QAbstractListModel(parent), m_manager(manager) {
    // A null manager leaves the model empty, and insertTunnelRow then adds nothing either, since
    // it looks each new tunnel up in the manager.
    if (!manager)
        return;
    for (TunnelContainer* tunnel : manager->tunnels()) {
        m_tunnels.append(tunnel);
        observe(tunnel);
    }
}

void TunnelListModel::observe(TunnelContainer* tunnel) {
    // m_observed keeps a tunnel from being connected twice, so one change emits one dataChanged
    // even after the same tunnel is removed and inserted again.
    if (!tunnel || m_observed.contains(tunnel))
        return;
    m_observed.insert(tunnel);
    auto changed = [this, tunnel] { tunnelChanged(tunnel); };
    connect(tunnel, &TunnelContainer::nameChanged, this, changed);
    connect(tunnel, &TunnelContainer::statusChanged, this, changed);
    connect(tunnel, &TunnelContainer::isActivateOnDemandEnabledChanged, this, changed);
    // Dropping the address on destruction lets a later tunnel that happens to get the same address
    // be observed again.
    connect(tunnel, &QObject::destroyed, this, [this, tunnel] { m_observed.remove(tunnel); });
}

void TunnelListModel::tunnelChanged(TunnelContainer* tunnel) {
    // A tunnel that was removed from the rows but still emits changes finds no row, and the change
    // is ignored.
    const int row = rowOf(tunnel);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

TunnelContainer* TunnelListModel::tunnelAt(int row) const {
    return row >= 0 && row < m_tunnels.size() ? m_tunnels.at(row).data() : nullptr;
}

int TunnelListModel::rowOf(const TunnelContainer* tunnel) const {
    for (int i = 0; i < m_tunnels.size(); ++i) {
        if (m_tunnels.at(i) == tunnel)
            return i;
    }
    return -1;
}

void TunnelListModel::insertTunnelRow(int index) {
    TunnelContainer* tunnel = m_manager ? m_manager->tunnel(index) : nullptr;
    // index may equal the row count, which appends the tunnel after the last row.
    if (!tunnel || index < 0 || index > m_tunnels.size())
        return;
    beginInsertRows({}, index, index);
    m_tunnels.insert(index, tunnel);
    endInsertRows();
    observe(tunnel);
}

void TunnelListModel::removeTunnelRow(int index) {
    if (index < 0 || index >= m_tunnels.size())
        return;
    beginRemoveRows({}, index, index);
    m_tunnels.removeAt(index);
    endRemoveRows();
}

void TunnelListModel::reloadTunnelRow(int index) {
    if (index >= 0 && index < m_tunnels.size())
        emit dataChanged(this->index(index), this->index(index));
}

void TunnelListModel::moveTunnelRow(int from, int to) {
    if (from < 0 || from >= m_tunnels.size() || to < 0 || to >= m_tunnels.size() || from == to)
        return;
    // Qt counts the destination before the move: moving down lands before the row after `to`.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // QList::move takes the final position, so for from 1 and to 3 (given to Qt as 4) the tunnel
    // ends at row 3.
    m_tunnels.move(from, to);
    endMoveRows();
}

int TunnelListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_tunnels.size());
}

QVariant TunnelListModel::data(const QModelIndex& index, int role) const {
    TunnelContainer* tunnel = tunnelAt(index.row());
    // A destroyed tunnel leaves a null QPointer in its row until the tracker removes it, and that
    // row returns no data.
    if (!index.isValid() || !tunnel)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return tunnel->name();
    case Qt::DecorationRole:
        return tunnelstatus::icon(tunnelstatus::statusImage(*tunnel));
    default:
        return {};
    }
}
