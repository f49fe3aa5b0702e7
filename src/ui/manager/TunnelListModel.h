#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>

class TunnelContainer;
class TunnelsManager;

// The tunnel list's rows. It keeps its own list of the tunnels it shows and changes it only
// through the tracker's echoes (insert, remove, move, reload), so the rows always match what the
// views were told, even while the manager's list is ahead of them.
class TunnelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TunnelListModel(TunnelsManager* manager, QObject* parent = nullptr);

    TunnelContainer* tunnelAt(int row) const;
    int rowOf(const TunnelContainer* tunnel) const;

    void insertTunnelRow(int index);
    void removeTunnelRow(int index);
    void reloadTunnelRow(int index);
    void moveTunnelRow(int from, int to);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void observe(TunnelContainer* tunnel);
    void tunnelChanged(TunnelContainer* tunnel);

    QPointer<TunnelsManager> m_manager;
    QList<QPointer<TunnelContainer>> m_tunnels;
    QSet<const TunnelContainer*> m_observed;
};
