/*
 * Encodes and decodes each message exchanged over the VPN wire as one CBOR map, with "t" naming
 * the kind through the kindNames table that both directions share. Each kind carries its own
 * fields: start a record blob and options, message and reply a sequence number and optional data,
 * status a state number and optional connection time; hello and stop carry none. Decoding returns
 * nothing for any payload that is not a map, names an unknown kind or has a field of the wrong
 * type, and ignores keys it does not read.
 */
#include "platform/vpn/VpnWire.h"

#include <QCborMap>
#include <QCborValue>

namespace platform::vpn {

namespace {

struct KindName {
    VpnWireMessage::Kind kind;
    const char* name;
};

// The single mapping between kinds and their "t" names; encode and decode both scan it, so a kind
// without an entry is sent without "t" and rejected on arrival.
constexpr KindName kindNames[] = {
    {VpnWireMessage::Kind::hello, "hello"},   {VpnWireMessage::Kind::start, "start"},
    {VpnWireMessage::Kind::stop, "stop"},     {VpnWireMessage::Kind::message, "message"},
    {VpnWireMessage::Kind::status, "status"}, {VpnWireMessage::Kind::reply, "reply"},
};

} // namespace

QByteArray encodeVpnWireMessage(const VpnWireMessage& message) {
    QCborMap map;
    for (const auto& entry : kindNames) {
        if (entry.kind == message.kind)
            map.insert(QStringLiteral("t"), QLatin1String(entry.name));
    }
    switch (message.kind) {
    case VpnWireMessage::Kind::start:
        // The record travels as a byte string that this code does not look inside.
        map.insert(QStringLiteral("record"), message.record);
        map.insert(QStringLiteral("options"), QCborMap::fromVariantMap(message.options));
        break;
    case VpnWireMessage::Kind::message:
    case VpnWireMessage::Kind::reply:
        // Sequence numbers are written as signed CBOR integers, and decoding accepts only
        // non-negative ones.
        map.insert(QStringLiteral("n"), static_cast<qint64>(message.sequence));
        if (message.data)
            map.insert(QStringLiteral("data"), *message.data);
        break;
    case VpnWireMessage::Kind::status:
        map.insert(QStringLiteral("s"), message.status);
        if (message.connectedSinceMs)
            map.insert(QStringLiteral("since"), *message.connectedSinceMs);
        break;
    case VpnWireMessage::Kind::hello:
    case VpnWireMessage::Kind::stop:
        break;
    }
    return QCborValue(map).toCbor();
}

std::optional<VpnWireMessage> decodeVpnWireMessage(const QByteArray& payload) {
    QCborParserError error;
    const QCborValue root = QCborValue::fromCbor(payload, &error);
    if (error.error != QCborError::NoError || !root.isMap())
        return std::nullopt;
    const QCborMap map = root.toMap();
    const QCborValue type = map.value(QStringLiteral("t"));
    if (!type.isString())
        return std::nullopt;
    VpnWireMessage message;
    bool known = false;
    // Names in the table are distinct, so at most one entry matches even though the loop does not
    // stop early.
    for (const auto& entry : kindNames) {
        if (type.toString() == QLatin1String(entry.name)) {
            message.kind = entry.kind;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;

    switch (message.kind) {
    case VpnWireMessage::Kind::start: {
        const QCborValue record = map.value(QStringLiteral("record"));
        const QCborValue options = map.value(QStringLiteral("options"));
        // The record bytes are required; options may be absent, leaving the message's default
        // options.
        if (!record.isByteArray() || !(options.isMap() || options.isUndefined()))
            return std::nullopt;
        message.record = record.toByteArray();
        if (options.isMap()) {
            const QCborMap optionMap = options.toMap();
            for (auto it = optionMap.begin(); it != optionMap.end(); ++it) {
                // Only top-level option keys are checked for text; nested values go to
                // toVariantMap as they are.
                if (!it.key().isString())
                    return std::nullopt;
            }
            message.options = optionMap.toVariantMap();
        }
        break;
    }
    case VpnWireMessage::Kind::message:
    case VpnWireMessage::Kind::reply: {
        const QCborValue sequence = map.value(QStringLiteral("n"));
        if (!sequence.isInteger() || sequence.toInteger() < 0)
            return std::nullopt;
        message.sequence = static_cast<quint64>(sequence.toInteger());
        const QCborValue data = map.value(QStringLiteral("data"));
        if (data.isByteArray())
            message.data = data.toByteArray();
        else if (!data.isUndefined())
            return std::nullopt;
        break;
    }
    case VpnWireMessage::Kind::status: {
        const QCborValue status = map.value(QStringLiteral("s"));
        // The status must fit 0 to 65535 (3 passes, 70000 is refused); it may still lie outside
        // VpnStatus's named values.
        if (!status.isInteger() || status.toInteger() < 0 || status.toInteger() > 0xFFFF)
            return std::nullopt;
        message.status = static_cast<int>(status.toInteger());
        const QCborValue since = map.value(QStringLiteral("since"));
        // since is optional, but a present non-integer value rejects the whole message.
        if (since.isInteger())
            message.connectedSinceMs = since.toInteger();
        else if (!since.isUndefined())
            return std::nullopt;
        break;
    }
    case VpnWireMessage::Kind::hello:
    case VpnWireMessage::Kind::stop:
        break;
    }
    return message;
}

} // namespace platform::vpn
