#pragma once

#include "ui/manager/model/OnDemandViewModel.h"
#include "ui/manager/model/TunnelViewModel.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <memory>

class TunnelContainer;

// The detail table's rows for one tunnel: the interface fields with the live status and toggle
// rows, a block per peer and the on-demand rows; two columns, key and value. A fresh runtime
// configuration updates only the rows that changed, inserting and removing the rest.
class TunnelDetailViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        enum class Kind { interfaceField, peerField, onDemand, onDemandSSID, spacer };
        Kind kind;
        int field = 0;   // an InterfaceField or PeerField
        int section = 0; // 0 the interface, 1.. the peers, then on-demand
        friend bool operator==(const Row&, const Row&) = default;
    };
    enum Roles { BoldKeyRole = Qt::UserRole + 1, ToggleRole };

    static const QList<TunnelViewModel::InterfaceField>& shownInterfaceFields();
    static const QList<TunnelViewModel::PeerField>& shownPeerFields();

    explicit TunnelDetailViewModel(TunnelContainer* tunnel,
                                   const platform::Clock* clock = &platform::Clock::system(),
                                   QObject* parent = nullptr);

    // From the tunnel's stored configuration and on-demand rules again.
    void reload();
    void applyRuntimeConfiguration(const TunnelConfiguration& configuration);

    const QList<Row>& rows() const { return m_rows; }
    int rowOf(const Row& row) const { return static_cast<int>(m_rows.indexOf(row)); }
    int toggleRow() const;
    QString keyText(int row) const;
    QString valueText(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Row> buildRows() const;
    QString fieldText(const Row& row) const;
    void statusChanged();

    QPointer<TunnelContainer> m_tunnel;
    const platform::Clock* m_clock;
    std::unique_ptr<TunnelViewModel> m_viewModel;
    ActivateOnDemandViewModel m_onDemand;
    QList<Row> m_rows;
};
