#pragma once

#include <QByteArray>
#include <QVariantMap>
#include <optional>

namespace platform::vpn {

// Messages between a session and the tunnel extension, one CBOR map per frame.
struct VpnWireMessage {
    enum class Kind {
        hello,   // session -> extension: report your status
        start,   // session -> extension: record (stored form) and start options
        stop,    // session -> extension
        message, // session -> extension: provider message `data`, answered by a reply with `sequence`
        // extension -> session: `status` raw value, `connectedSinceMs` while connected. The extension
        // answers a start with a running status (connecting, or where a running tunnel stands)
        // before it reports a stopped one; the session takes stopped reports before that as stale.
        status,
        reply, // extension -> session: answer to the message `sequence`; `data` absent = no data
    };

    Kind kind = Kind::hello;
    QByteArray record;
    QVariantMap options;
    quint64 sequence = 0;
    std::optional<QByteArray> data;
    int status = 0;
    std::optional<qint64> connectedSinceMs;

    friend bool operator==(const VpnWireMessage&, const VpnWireMessage&) = default;
};

QByteArray encodeVpnWireMessage(const VpnWireMessage& message);
// Nothing for anything malformed; the receiver then drops the connection.
std::optional<VpnWireMessage> decodeVpnWireMessage(const QByteArray& payload);

} // namespace platform::vpn
