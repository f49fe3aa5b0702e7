/*
 * Merges a freshly read tunnel configuration into the view model's per-field text scratchpads and
 * reports, field by field, what was added, removed or modified. The interface and each peer build
 * a new scratchpad from the configuration, compare it with the one they hold, then keep the new
 * one. The tunnel-level merge matches peers by public key. Matched peers are updated in place,
 * peers whose key has gone are erased, and configuration peers with no match are appended. Then
 * every peer is renumbered.
 */
#include "ui/manager/model/TunnelViewModel.h"

// Merging a running tunnel's fresh configuration into the texts, reporting what changed per field
// so the detail table can reload single rows.

namespace {

// Only field numbers 0 to fieldCount-1 are compared. A field missing from a map reads as an empty
// string, so empty to text counts as added and text to empty as removed. Only a modified change
// carries the new text; for example "51820" then "51821" yields modified with "51821".
template <class Field>
QMap<Field, TunnelViewModel::FieldChange>
compareScratchpads(const QMap<Field, QString>& before, const QMap<Field, QString>& after, int fieldCount) {
    using Kind = TunnelViewModel::FieldChange::Kind;
    QMap<Field, TunnelViewModel::FieldChange> changes;
    for (int i = 0; i < fieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        const QString old = before.value(field);
        const QString fresh = after.value(field);
        if (old == fresh)
            continue;
        if (old.isEmpty())
            changes.insert(field, {Kind::added, {}});
        else if (fresh.isEmpty())
            changes.insert(field, {Kind::removed, {}});
        else
            changes.insert(field, {Kind::modified, fresh});
    }
    return changes;
}

} // namespace

TunnelViewModel::InterfaceChanges
TunnelViewModel::InterfaceData::applyConfiguration(const InterfaceConfiguration& interface,
                                                   const QString& name) {
    // An empty scratchpad is refreshed before comparing; otherwise every non-empty field of the
    // new one would be reported as added.
    if (scratchpad.isEmpty())
        refreshScratchpad();
    Scratchpad fresh = makeScratchpad(interface, name);
    InterfaceChanges changes = compareScratchpads(scratchpad, fresh, interfaceFieldCount);
    scratchpad = std::move(fresh);
    return changes;
}

TunnelViewModel::PeerChanges TunnelViewModel::PeerData::applyConfiguration(const PeerConfiguration& peer) {
    if (scratchpad.isEmpty())
        refreshScratchpad();
    Scratchpad fresh = makeScratchpad(peer);
    PeerChanges changes = compareScratchpads(scratchpad, fresh, peerFieldCount);
    scratchpad = std::move(fresh);
    return changes;
}

TunnelViewModel::Changes TunnelViewModel::applyConfiguration(const TunnelConfiguration& configuration) {
    Changes changes;
    changes.interfaceChanges = interfaceData.applyConfiguration(
        configuration.interface, QString::fromStdString(configuration.name.value_or(std::string())));

    // Linear search returning the first peer whose current key exists and equals the given one;
    // peers with no current key never match.
    auto partWithKey = [this](const PublicKey& key) -> PeerData* {
        for (PeerData& part : peersData) {
            const std::optional<PublicKey> current = part.currentPublicKey();
            if (current && keyDataEqual(*current, key))
                return &part;
        }
        return nullptr;
    };

    for (const PeerConfiguration& peer : configuration.peers) {
        if (PeerData* part = partWithKey(peer.publicKey)) {
            PeerChanges peerChanges = part->applyConfiguration(peer);
            // Peers with no changed field are left out. The recorded index is the peer's position
            // before the removals below.
            if (!peerChanges.isEmpty())
                changes.peerChanges.append(
                    {static_cast<int>(part - peersData.data()), std::move(peerChanges)});
        }
    }

    // Walks backwards so each erase leaves the lower indices still to be visited in place; removed
    // indices are thus recorded in descending order. Peers without a current key are always kept.
    for (int i = static_cast<int>(peersData.size()) - 1; i >= 0; --i) {
        const std::optional<PublicKey> current = peersData[static_cast<std::size_t>(i)].currentPublicKey();
        if (!current)
            continue;
        const bool stillThere =
            std::any_of(configuration.peers.begin(), configuration.peers.end(),
                        [&](const PeerConfiguration& p) { return keyDataEqual(p.publicKey, *current); });
        if (!stillThere) {
            peersData.erase(peersData.begin() + i);
            changes.peersRemovedIndices.append(i);
        }
    }

    // Runs after the removals, so the inserted indices count from the shortened list.
    for (const PeerConfiguration& peer : configuration.peers) {
        if (partWithKey(peer.publicKey) != nullptr)
            continue;
        const int index = static_cast<int>(peersData.size());
        changes.peersInsertedIndices.append(index);
        PeerData part(index, m_clock);
        part.validatedConfiguration = peer;
        peersData.push_back(std::move(part));
    }

    // After removals and insertions every peer's index and peer count must match its new position,
    // and the exclude-private-IPs state is refreshed with those values set.
    for (std::size_t i = 0; i < peersData.size(); ++i) {
        peersData[i].index = static_cast<int>(i);
        peersData[i].numberOfPeers = static_cast<int>(peersData.size());
        peersData[i].refreshExcludePrivateIPsState();
    }
    return changes;
}
