/*
 * Converts manager records to and from a single CBOR map with short fixed keys and a version
 * number that decoding requires to equal 1. Encoding writes optional fields only when present, so
 * decoding can tell an absent optional from an empty one. Decoding walks the map field by field
 * through Reader and the rule and protocol helpers, stops at the first wrong type, and returns a
 * reason instead of a partly filled record. normalizedVpnRecord sends the provider configuration
 * through the same CBOR conversion, so an in-memory record carries the value types a stored and
 * reloaded one would.
 */
#include "platform/vpn/VpnRecordCodec.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

namespace platform::vpn {

namespace {

// Written as "v" by encodeVpnRecord; decodeVpnRecord rejects any file whose "v" is not exactly
// this integer, so a change to the stored layout needs a new value here.
constexpr qint64 formatVersion = 1;

// Every value other than connect is written as disconnect; decodeRule accepts only these two texts
// back.
QString actionName(OnDemandRuleAction action) {
    return action == OnDemandRuleAction::connect ? QStringLiteral("connect") : QStringLiteral("disconnect");
}

QString interfaceName(OnDemandInterfaceType type) {
    switch (type) {
    case OnDemandInterfaceType::ethernet:
        return QStringLiteral("ethernet");
    case OnDemandInterfaceType::wiFi:
        return QStringLiteral("wifi");
    // any shares the fallback return below, so any value outside the listed cases is also stored
    // as "any".
    case OnDemandInterfaceType::any:
        break;
    }
    return QStringLiteral("any");
}

QCborMap encodeRule(const OnDemandRule& rule) {
    QCborMap map;
    map.insert(QStringLiteral("action"), actionName(rule.action));
    map.insert(QStringLiteral("iface"), interfaceName(rule.interfaceType));
    // ssids is written only when a match list exists; an empty list becomes an empty array, which
    // decodeRule reads back as a present but empty match, keeping the two cases apart.
    if (rule.ssidMatch)
        map.insert(QStringLiteral("ssids"), QCborArray::fromStringList(*rule.ssidMatch));
    return map;
}

QCborMap encodeProtocol(const TunnelProviderProtocol& protocol) {
    QCborMap map;
    map.insert(QStringLiteral("bundle"), protocol.providerBundleIdentifier);
    // Integers stored here come back as qlonglong after decoding; normalizedVpnRecord applies the
    // same conversion in memory.
    map.insert(QStringLiteral("config"), QCborMap::fromVariantMap(protocol.providerConfiguration));
    map.insert(QStringLiteral("server"), protocol.serverAddress);
    map.insert(QStringLiteral("includeAll"), protocol.includeAllNetworks);
    map.insert(QStringLiteral("excludeLocal"), protocol.excludeLocalNetworks);
    if (protocol.passwordReference)
        map.insert(QStringLiteral("passwordRef"), *protocol.passwordReference);
    return map;
}

// Decoding helpers: each returns false on a value of the wrong type.
struct Reader {
    // Held by reference, so the map must outlive the Reader; every use here builds both in the
    // same scope.
    const QCborMap& map;
    // Set by fail() to the first key whose value had the wrong type; the || chains in callers stop
    // at that first failure, so later keys are not read.
    QString error;

    bool has(const char* key) const { return map.contains(QLatin1String(key)); }
    QCborValue at(const char* key) const { return map.value(QLatin1String(key)); }

    // When the key is missing and not required, out keeps its prior value; when required, a
    // missing key reads as undefined, fails isString and is reported as a wrong type.
    bool text(const char* key, QString& out, bool required) {
        const QCborValue v = at(key);
        if (v.isUndefined() && !required)
            return true;
        if (!v.isString())
            return fail(key);
        out = v.toString();
        return true;
    }
    // A missing key leaves out at its prior value, so a file without "enabled" decodes with the
    // record's default.
    bool boolean(const char* key, bool& out) {
        const QCborValue v = at(key);
        if (v.isUndefined())
            return true;
        if (!v.isBool())
            return fail(key);
        out = v.toBool();
        return true;
    }
    bool fail(const char* key) {
        error = QStringLiteral("field '%1' has the wrong type").arg(QLatin1String(key));
        return false;
    }
};

// Nested maps must have text keys only, so that the variant form loses nothing.
bool textKeysOnly(const QCborValue& value) {
    // Maps and arrays recurse, so a non-text key at any depth rejects the whole value.
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!it.key().isString() || !textKeysOnly(it.value()))
                return false;
        }
    } else if (value.isArray()) {
        for (const QCborValue& item : value.toArray()) {
            if (!textKeysOnly(item))
                return false;
        }
    } else if (value.isTag() || value.isInvalid() || value.isUndefined()) {
        // Tagged, invalid and undefined values are refused anywhere in the tree; text, bytes,
        // numbers, bool and null fall through to true.
        return false;
    } else if (value.isSimpleType() && !value.isBool() && !value.isNull()) {
        // Of the simple values, only false, true and null are accepted.
        return false;
    }
    return true;
}

std::optional<QString> decodeRule(const QCborValue& value, OnDemandRule& rule) {
    if (!value.isMap())
        return QStringLiteral("on-demand rule is not a map");
    const QCborMap map = value.toMap();
    // A missing or non-text action reads as empty text and so falls to the unknown-action reason;
    // action and iface are thus required in every rule.
    const QString action = map.value(QStringLiteral("action")).toString();
    if (action == QLatin1String("connect"))
        rule.action = OnDemandRuleAction::connect;
    else if (action == QLatin1String("disconnect"))
        rule.action = OnDemandRuleAction::disconnect;
    else
        return QStringLiteral("on-demand rule has an unknown action");
    const QString iface = map.value(QStringLiteral("iface")).toString();
    if (iface == QLatin1String("any"))
        rule.interfaceType = OnDemandInterfaceType::any;
    else if (iface == QLatin1String("ethernet"))
        rule.interfaceType = OnDemandInterfaceType::ethernet;
    else if (iface == QLatin1String("wifi"))
        rule.interfaceType = OnDemandInterfaceType::wiFi;
    else
        return QStringLiteral("on-demand rule has an unknown interface type");
    // Absent ssids leave ssidMatch unset (no network-name check); present ones must all be text,
    // and one bad entry rejects the whole rule.
    const QCborValue ssids = map.value(QStringLiteral("ssids"));
    if (!ssids.isUndefined()) {
        if (!ssids.isArray())
            return QStringLiteral("on-demand rule SSIDs are not a list");
        QStringList list;
        for (const QCborValue& ssid : ssids.toArray()) {
            if (!ssid.isString())
                return QStringLiteral("on-demand rule SSID is not text");
            list.append(ssid.toString());
        }
        rule.ssidMatch = list;
    }
    return std::nullopt;
}

std::optional<QString> decodeProtocol(const QCborValue& value, TunnelProviderProtocol& protocol) {
    if (!value.isMap())
        return QStringLiteral("protocol is not a map");
    const QCborMap map = value.toMap();
    Reader r{map, {}};
    // bundle and server are optional text and the two flags optional booleans; a missing one keeps
    // the TunnelProviderProtocol default.
    if (!r.text("bundle", protocol.providerBundleIdentifier, false) ||
        !r.text("server", protocol.serverAddress, false) ||
        !r.boolean("includeAll", protocol.includeAllNetworks) ||
        !r.boolean("excludeLocal", protocol.excludeLocalNetworks))
        return r.error;
    const QCborValue config = r.at("config");
    if (!config.isUndefined()) {
        // A config that is not a map, or has a non-text key at any depth, rejects the whole record
        // instead of being converted.
        if (!config.isMap() || !textKeysOnly(config))
            return QStringLiteral("provider configuration is malformed");
        protocol.providerConfiguration = config.toMap().toVariantMap();
    }
    const QCborValue ref = r.at("passwordRef");
    if (!ref.isUndefined()) {
        // The reference is kept only as raw bytes; text or any other type is refused.
        if (!ref.isByteArray())
            return QStringLiteral("password reference is not bytes");
        protocol.passwordReference = ref.toByteArray();
    }
    return std::nullopt;
}

} // namespace

QByteArray encodeVpnRecord(const VpnManagerRecord& record) {
    QCborMap map;
    map.insert(QStringLiteral("v"), formatVersion);
    map.insert(QStringLiteral("id"), record.identifier);
    if (record.localizedDescription)
        map.insert(QStringLiteral("name"), *record.localizedDescription);
    map.insert(QStringLiteral("enabled"), record.enabled);
    map.insert(QStringLiteral("onDemand"), record.onDemandEnabled);
    // A present but empty rule list is written as an empty array, which decodes back to a present
    // empty list rather than to no list.
    if (record.onDemandRules) {
        QCborArray rules;
        for (const OnDemandRule& rule : *record.onDemandRules)
            rules.append(encodeRule(rule));
        map.insert(QStringLiteral("rules"), rules);
    }
    if (record.protocolConfiguration)
        map.insert(QStringLiteral("protocol"), encodeProtocol(*record.protocolConfiguration));
    // Stored as a signed CBOR integer; decodeVpnRecord refuses a negative value as a bad revision.
    map.insert(QStringLiteral("rev"), static_cast<qint64>(record.revision));
    map.insert(QStringLiteral("created"), record.createdMs);
    return map.toCborValue().toCbor();
}

std::variant<VpnManagerRecord, QString> decodeVpnRecord(const QByteArray& bytes) {
    QCborParserError parseError;
    const QCborValue root = QCborValue::fromCbor(bytes, &parseError);
    // Truncated or otherwise malformed bytes stop here with the parser's message; no record
    // content goes into the reason.
    if (parseError.error != QCborError::NoError)
        return QStringLiteral("not CBOR: %1").arg(parseError.errorString());
    if (!root.isMap())
        return QStringLiteral("not a map");
    const QCborMap map = root.toMap();
    const QCborValue version = map.value(QStringLiteral("v"));
    // A missing, non-integer or different "v" all give the same reason; a file with v = 2 is
    // unreadable here.
    if (!version.isInteger() || version.toInteger() != formatVersion)
        return QStringLiteral("unknown format version");

    VpnManagerRecord record;
    Reader r{map, {}};
    // The identifier is the only required field; it must also be non-empty, though its form is not
    // checked here.
    if (!r.text("id", record.identifier, true))
        return r.error;
    if (record.identifier.isEmpty())
        return QStringLiteral("empty identifier");
    // name is optional, but when present it must be text: has() separates absent from wrong, since
    // text() with required=true fails on a missing key.
    if (r.has("name")) {
        QString name;
        if (!r.text("name", name, true))
            return r.error;
        record.localizedDescription = name;
    }
    // Both flags are optional; a wrong type in the first stops before the second is read.
    if (!r.boolean("enabled", record.enabled) || !r.boolean("onDemand", record.onDemandEnabled))
        return r.error;
    const QCborValue rules = r.at("rules");
    if (!rules.isUndefined()) {
        if (!rules.isArray())
            return QStringLiteral("on-demand rules are not a list");
        QList<OnDemandRule> list;
        for (const QCborValue& item : rules.toArray()) {
            OnDemandRule rule;
            // The first bad rule rejects the whole record, so a rule list is never half loaded.
            if (auto error = decodeRule(item, rule))
                return *error;
            list.append(rule);
        }
        record.onDemandRules = list;
    }
    const QCborValue protocol = r.at("protocol");
    if (!protocol.isUndefined()) {
        TunnelProviderProtocol decoded;
        if (auto error = decodeProtocol(protocol, decoded))
            return *error;
        record.protocolConfiguration = decoded;
    }
    // rev and created are optional and keep the record's defaults when absent; rev must be a
    // non-negative integer (3 decodes to 3, -1 is refused), while created may be any integer.
    const QCborValue revision = r.at("rev");
    if (!revision.isUndefined()) {
        if (!revision.isInteger() || revision.toInteger() < 0)
            return QStringLiteral("bad revision");
        record.revision = static_cast<quint64>(revision.toInteger());
    }
    const QCborValue created = r.at("created");
    if (!created.isUndefined()) {
        if (!created.isInteger())
            return QStringLiteral("bad creation time");
        record.createdMs = created.toInteger();
    }
    return record;
}

VpnManagerRecord normalizedVpnRecord(const VpnManagerRecord& record) {
    // Only providerConfiguration changes: it passes through the same CBOR map conversion as encode
    // and decode, so an int 5 becomes a qlonglong 5, as after a save and load.
    VpnManagerRecord copy = record;
    if (copy.protocolConfiguration) {
        copy.protocolConfiguration->providerConfiguration =
            QCborMap::fromVariantMap(copy.protocolConfiguration->providerConfiguration).toVariantMap();
    }
    return copy;
}

} // namespace platform::vpn
