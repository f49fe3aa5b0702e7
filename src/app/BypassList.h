#pragma once

#include "app/Cidr.h"
#include "config/core/TunnelConfiguration.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>
#include <variant>
#include <vector>

namespace platform {
class Probes;
}

enum class BypassEntryError { Invalid, Duplicate };

// The English text shown for a refused entry; the caller passes it through translate.
QString bypassEntryErrorText(BypassEntryError error);

// Labels of a-z, 0-9 and "-" (1 to 63, not starting or ending with "-"), each followed by a dot,
// then a top-level label of at least two letters.
bool isBypassDomainName(QStringView name);

// The entry to store for a typed text (trimmed, lower-cased, a leading "*." kept), or why it is refused.
std::variant<QString, BypassEntryError> checkBypassEntry(const QString& typed, const QStringList& existing);

// Every element equal to `entry` removed, the others in order.
QStringList removingBypassEntry(const QStringList& entries, const QString& entry);

// Resolved addresses as host blocks (/32, /128), each once, in the given order.
std::vector<VektamorCIDR> hostBlocks(const std::vector<QHostAddress>& addresses);

// The entries as blocks: addresses and CIDR blocks as they are, names (without a leading "*.")
// resolved one after another through `probes`; a name that does not resolve adds nothing. After a
// stop the names left resolve to nothing, so the list is incomplete: its caller drops it.
QCoro::Task<std::vector<VektamorCIDR>> lookup(QStringList entries, platform::Probes& probes,
                                              std::stop_token stop = {});

// The configuration with every peer's catch-all allowed range ("0.0.0.0/0", "::/0") replaced by
// the complement of the bypassed blocks of that family; everything else of the peers is kept.
// Without blocks the configuration is returned as it is.
TunnelConfiguration liveConfigText(const std::vector<VektamorCIDR>& blocks,
                                   const TunnelConfiguration& configuration);

// Provider message 0x01: the kind byte followed by the conf text in UTF-8.
QByteArray liveUpdateMessage(const std::string& confText);
// Applied only when the reply is exactly the single byte 0x01.
bool liveUpdateApplied(const std::optional<QByteArray>& reply);
