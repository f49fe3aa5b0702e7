/*
 * Turns one tunnel's stored configuration and on-demand settings into a flat two-column key/value
 * table. reload discards everything: it copies the stored configuration into a new
 * TunnelViewModel, and buildRows derives the row list from it. applyRuntimeConfiguration feeds a
 * newer configuration into that same TunnelViewModel, rebuilds the target rows, and turns m_rows
 * into them with single-row removes and inserts. It then emits dataChanged only for fields
 * reported as modified. Status-related tunnel signals refresh just the status and toggle rows,
 * whose text is read live from the tunnel by valueText.
 */
#include "ui/manager/TunnelDetailViewModel.h"

#include "platform/Strings.h"
#include "tunnel/TunnelContainer.h"
#include "ui/manager/TunnelStatusTexts.h"

#include <QFont>

using platform::localizedFormat;
using platform::localizedString;
using IF = TunnelViewModel::InterfaceField;
using PF = TunnelViewModel::PeerField;

// The order of this list is the order of the interface rows. The static list is built on first
// call and shared by every model.
const QList<IF>& TunnelDetailViewModel::shownInterfaceFields() {
    // The private key and the header protection key are key material and have no row.
    static const QList<IF> fields = {IF::name,
                                     IF::status,
                                     IF::publicKey,
                                     IF::addresses,
                                     IF::listenPort,
                                     IF::dns,
                                     IF::mtu,
                                     IF::toggleStatus,
                                     IF::junkPacketCount,
                                     IF::junkPacketMinSize,
                                     IF::junkPacketMaxSize,
                                     IF::initPacketJunkSize,
                                     IF::responsePacketJunkSize,
                                     IF::cookieReplyPacketJunkSize,
                                     IF::transportPacketJunkSize,
                                     IF::initPacketMagicHeader,
                                     IF::responsePacketMagicHeader,
                                     IF::underloadPacketMagicHeader,
                                     IF::transportPacketMagicHeader,
                                     IF::specialJunk1,
                                     IF::specialJunk2,
                                     IF::specialJunk3,
                                     IF::specialJunk4,
                                     IF::specialJunk5,
                                     IF::contentPaddingAddition,
                                     IF::rekeyAfterTime,
                                     IF::rekeyTimeout,
                                     IF::rejectAfterTime,
                                     IF::keepaliveTimeout,
                                     IF::maxHandshakeAttempts,
                                     IF::randomTrailers,
                                     IF::disableCookies};
    return fields;
}

// Row order within each peer block; the same list is walked once per peer.
const QList<PF>& TunnelDetailViewModel::shownPeerFields() {
    static const QList<PF> fields = {PF::publicKey,  PF::preSharedKey,        PF::endpoint,
                                     PF::allowedIPs, PF::persistentKeepAlive, PF::rxBytes,
                                     PF::txBytes,    PF::lastHandshakeTime};
    return fields;
}

TunnelDetailViewModel::TunnelDetailViewModel(TunnelContainer* tunnel, const platform::Clock* clock,
                                             QObject* parent)
    : QAbstractTableModel(parent), m_tunnel(tunnel), m_clock(clock) {
    // The rows exist before any signal is connected, so statusChanged always has rows to look up.
    reload();
    if (tunnel) {
        // All four signals route to statusChanged, which repaints only the status and toggle rows,
        // not the rest of the table.
        connect(tunnel, &TunnelContainer::statusChanged, this, &TunnelDetailViewModel::statusChanged);
        connect(tunnel, &TunnelContainer::isActivateOnDemandEnabledChanged, this,
                &TunnelDetailViewModel::statusChanged);
        connect(tunnel, &TunnelContainer::hasOnDemandRulesChanged, this,
                &TunnelDetailViewModel::statusChanged);
        connect(tunnel, &TunnelContainer::nameChanged, this, &TunnelDetailViewModel::statusChanged);
    }
}

void TunnelDetailViewModel::reload() {
    // The whole rebuild sits inside one reset, so views drop every index and re-query all rows
    // afterwards.
    beginResetModel();
    // Stays empty when there is no tunnel or no stored configuration. The TunnelViewModel is then
    // built from nullopt and only the always-present rows remain.
    std::optional<TunnelConfiguration> configuration;
    if (m_tunnel) {
        if (auto stored = m_tunnel->storedConfiguration())
            configuration = *stored;
        m_onDemand = ActivateOnDemandViewModel(*m_tunnel);
    }
    // Replacing the view model throws away any runtime data applied earlier, so the table shows
    // the stored configuration again.
    m_viewModel = std::make_unique<TunnelViewModel>(configuration, m_clock);
    m_rows = buildRows();
    endResetModel();
}

QString TunnelDetailViewModel::fieldText(const Row& row) const {
    // Interface rows read interfaceData by field. Peer rows map their section to a peer index, so
    // section 2 reads peersData[1]. Any other kind, or a peer past the end, yields an empty
    // string.
    if (row.kind == Row::Kind::interfaceField)
        return m_viewModel->interfaceData[static_cast<IF>(row.field)];
    if (row.kind == Row::Kind::peerField) {
        const auto peer = static_cast<std::size_t>(row.section - 1);
        if (peer < m_viewModel->peersData.size())
            return m_viewModel->peersData[peer][static_cast<PF>(row.field)];
    }
    return {};
}

// With one peer holding a key, endpoint and allowed IPs, the rows are: the non-empty interface
// fields, spacer(0), the three peer rows in section 1, spacer(1), onDemand(2), and onDemandSSID(2)
// if Wi-Fi is enabled. Sections make every spacer unique, which contains and indexOf in
// applyRuntimeConfiguration rely on.
QList<TunnelDetailViewModel::Row> TunnelDetailViewModel::buildRows() const {
    QList<Row> rows;
    for (IF field : shownInterfaceFields()) {
        Row row{Row::Kind::interfaceField, static_cast<int>(field), 0};
        // Status and toggle have no configuration text (valueText fills them from the tunnel), so
        // they are kept unconditionally; every other field needs non-empty text.
        if (field == IF::status || field == IF::toggleStatus || !fieldText(row).isEmpty())
            rows.append(row);
    }
    rows.append(Row{Row::Kind::spacer, 0, 0});
    const int peers = static_cast<int>(m_viewModel->peersData.size());
    for (int p = 0; p < peers; ++p) {
        for (PF field : shownPeerFields()) {
            Row row{Row::Kind::peerField, static_cast<int>(field), p + 1};
            if (!fieldText(row).isEmpty())
                rows.append(row);
        }
        rows.append(Row{Row::Kind::spacer, 0, p + 1});
    }
    // The on-demand section is peers + 1. A change in peer count therefore gives these rows a new
    // identity, and applyRuntimeConfiguration removes and reinserts them.
    rows.append(Row{Row::Kind::onDemand, 0, peers + 1});
    if (m_onDemand.isWiFiInterfaceEnabled)
        rows.append(Row{Row::Kind::onDemandSSID, 0, peers + 1});
    return rows;
}

void TunnelDetailViewModel::applyRuntimeConfiguration(const TunnelConfiguration& configuration) {
    const TunnelViewModel::Changes changes = m_viewModel->applyConfiguration(configuration);
    const QList<Row> target = buildRows();
    // Rows that went away, from the bottom up, then new rows from the top down: what stays is in
    // the same order in both lists, so this turns one into the other.
    for (int i = static_cast<int>(m_rows.size()) - 1; i >= 0; --i) {
        if (!target.contains(m_rows[i])) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    // A row is inserted wherever the current list runs short or differs from the target at the
    // same position.
    for (int i = 0; i < target.size(); ++i) {
        if (i >= m_rows.size() || m_rows[i] != target[i]) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, target[i]);
            endInsertRows();
        }
    }
    // When a peer was added or removed, a row with the same field and section may now show another
    // peer's data. So every peer row is flagged.
    const bool peersShifted =
        !changes.peersRemovedIndices.isEmpty() || !changes.peersInsertedIndices.isEmpty();
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        bool modified = peersShifted && row.kind == Row::Kind::peerField;
        if (row.kind == Row::Kind::interfaceField) {
            auto it = changes.interfaceChanges.find(static_cast<IF>(row.field));
            // Only in-place modifications count here: added or removed fields already changed row
            // membership above.
            modified = it != changes.interfaceChanges.end() &&
                       it->kind == TunnelViewModel::FieldChange::Kind::modified;
        } else if (row.kind == Row::Kind::peerField && !modified) {
            for (const auto& [peerIndex, peerChanges] : changes.peerChanges) {
                auto it = peerChanges.find(static_cast<PF>(row.field));
                // peerChanges is keyed by peer index, and the row's section is that index plus
                // one.
                if (peerIndex + 1 == row.section && it != peerChanges.end() &&
                    it->kind == TunnelViewModel::FieldChange::Kind::modified)
                    modified = true;
            }
        }
        if (modified)
            emit dataChanged(index(i, 0), index(i, 1));
    }
}

int TunnelDetailViewModel::toggleRow() const {
    // Returns -1 only if the row is absent. buildRows always includes the toggle row, and
    // applyRuntimeConfiguration converges on its output.
    return rowOf(Row{Row::Kind::interfaceField, static_cast<int>(IF::toggleStatus), 0});
}

void TunnelDetailViewModel::statusChanged() {
    for (IF field : {IF::status, IF::toggleStatus}) {
        const int row = rowOf(Row{Row::Kind::interfaceField, static_cast<int>(field), 0});
        // Guards against the index -1 that rowOf returns for a row that is not listed.
        if (row >= 0)
            emit dataChanged(index(row, 0), index(row, 1));
    }
}

QString TunnelDetailViewModel::keyText(int rowIndex) const {
    // at() expects a valid row index; callers go through data, which bounds-checks first.
    const Row& row = m_rows.at(rowIndex);
    auto key = [](const QString& text) {
        return localizedFormat(QStringLiteral("macFieldKey (%@)"), {text});
    };
    switch (row.kind) {
    case Row::Kind::interfaceField: {
        const auto field = static_cast<IF>(row.field);
        // The toggle row has no key text; only its value carries the button title.
        if (field == IF::toggleStatus)
            return {};
        // The status, name and first peer row use section titles instead of field labels, so each
        // block is headed by its title.
        if (field == IF::status)
            return key(localizedString(QStringLiteral("tunnelInterfaceStatus")));
        if (field == IF::name)
            return key(localizedString(QStringLiteral("tunnelSectionTitleInterface")));
        return key(TunnelViewModel::label(field));
    }
    case Row::Kind::peerField: {
        const auto field = static_cast<PF>(row.field);
        if (field == PF::publicKey)
            return key(localizedString(QStringLiteral("tunnelSectionTitlePeer")));
        return key(TunnelViewModel::label(field));
    }
    case Row::Kind::onDemand:
        return localizedString(QStringLiteral("macFieldOnDemand"));
    case Row::Kind::onDemandSSID:
        return localizedString(QStringLiteral("macFieldOnDemandSSIDs"));
    case Row::Kind::spacer:
        return {};
    }
    return {};
}

QString TunnelDetailViewModel::valueText(int rowIndex) const {
    const Row& row = m_rows.at(rowIndex);
    switch (row.kind) {
    case Row::Kind::interfaceField: {
        const auto field = static_cast<IF>(row.field);
        // Status and toggle text come from the tunnel's current state, not from the configuration,
        // and are empty without a tunnel.
        if (field == IF::status)
            return m_tunnel ? tunnelstatus::detailStatusText(*m_tunnel) : QString();
        if (field == IF::toggleStatus)
            return m_tunnel ? tunnelstatus::toggleTitle(*m_tunnel) : QString();
        return fieldText(row);
    }
    case Row::Kind::peerField: {
        const auto field = static_cast<PF>(row.field);
        if (field == PF::preSharedKey) // the key itself is never shown
            return localizedString(QStringLiteral("tunnelPeerPresharedKeyEnabled"));
        // The keepalive field text is passed as the single argument of a localized format.
        if (field == PF::persistentKeepAlive)
            return localizedFormat(QStringLiteral("tunnelPeerPersistentKeepaliveValue (%@)"),
                                   {fieldText(row)});
        return fieldText(row);
    }
    case Row::Kind::onDemand:
        return m_onDemand.localizedInterfaceDescription();
    case Row::Kind::onDemandSSID:
        // The any-SSID option has its own text; otherwise the option's title and the comma-joined
        // SSIDs fill the two-slot format.
        if (m_onDemand.ssidOption == ActivateOnDemandViewModel::OnDemandSSIDOption::anySSID)
            return localizedString(QStringLiteral("tunnelOnDemandAnySSID"));
        return localizedFormat(QStringLiteral("tunnelOnDemandSSIDOptionDescriptionMac (%1$@: %2$@)"),
                               {ActivateOnDemandViewModel::localizedTitle(m_onDemand.ssidOption),
                                m_onDemand.selectedSSIDs.join(QStringLiteral(", "))});
    case Row::Kind::spacer:
        return {};
    }
    return {};
}

int TunnelDetailViewModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows, and a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TunnelDetailViewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TunnelDetailViewModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes past the current rows, which can be stale while inserts and removes are in
    // progress.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    const bool isStatus = row.kind == Row::Kind::interfaceField && row.field == static_cast<int>(IF::status);
    // The name row, each peer's public-key row and the on-demand row head their blocks, so their
    // keys are bold.
    const bool bold = (row.kind == Row::Kind::interfaceField && row.field == static_cast<int>(IF::name)) ||
                      (row.kind == Row::Kind::peerField && row.field == static_cast<int>(PF::publicKey)) ||
                      row.kind == Row::Kind::onDemand;
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? keyText(index.row()) : valueText(index.row());
    case Qt::DecorationRole:
        // The status icon appears only in the value column of the status row, and only while the
        // tunnel exists.
        if (index.column() == 1 && isStatus && m_tunnel)
            return tunnelstatus::icon(tunnelstatus::statusImage(*m_tunnel));
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == 0 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole:
        if (index.column() == 0 && bold) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case BoldKeyRole:
        // The same bold flag is exposed as a custom role so it can be read without inspecting the
        // font.
        return bold;
    case ToggleRole:
        return row.kind == Row::Kind::interfaceField && row.field == static_cast<int>(IF::toggleStatus);
    default:
        return {};
    }
}
