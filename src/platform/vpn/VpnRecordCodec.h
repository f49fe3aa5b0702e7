#pragma once

#include "platform/vpn/VpnBackend.h"

#include <QByteArray>
#include <QString>
#include <variant>

namespace platform::vpn {

// The stored form of a manager record: one CBOR map. Decoding checks every field's type and
// rejects anything unexpected, so a damaged file is skipped rather than half read.
QByteArray encodeVpnRecord(const VpnManagerRecord& record);
// The record, or a short reason (no record content) why it is unreadable.
std::variant<VpnManagerRecord, QString> decodeVpnRecord(const QByteArray& bytes);

// The record as it comes back after being stored (whole numbers as qlonglong, and so on).
VpnManagerRecord normalizedVpnRecord(const VpnManagerRecord& record);

} // namespace platform::vpn
