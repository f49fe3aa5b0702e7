/*
 * Decodes panel JSON replies into records with the strict ObjectReader, builds a few derived
 * values, and hashes records field by field. decodeRecord parses the body, needs a top-level
 * object, and hands it to the record's decodeValue. Each decodeValue names its keys inside
 * decodeObject, so nested records and lists of records go through the same overloads, and keys
 * that are not named are ignored. The hashes pass the seed through each field in a fixed order, so
 * two records hash alike only when the fields compare alike in that order.
 */
#include "panel/PanelRecords.h"

#include "panel/PanelJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

using paneljson::ObjectReader;

namespace {

// Runs `fill` over the value's object into a fresh record; `out` changes only on success.
template <typename T, typename Fill> bool decodeObject(const QJsonValue& value, T& out, Fill fill) {
    // A non-object fails before any key is read, which is how a nested record that arrives as a
    // string or an array fails its parent.
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    ObjectReader reader(object);
    // A fresh record is filled, so `out` keeps its old value when any key fails; after the first
    // failure the reader skips the remaining keys.
    T decoded{};
    fill(reader, decoded);
    if (!reader.ok())
        return false;
    out = std::move(decoded);
    return true;
}

// The presence flag is folded in first: an absent host and a host of "" give different hashes.
template <typename T> size_t hashOptional(const std::optional<T>& value, size_t seed) {
    // Absent and present hash apart, so an absent field never collides with an empty text.
    seed = qHash(value.has_value(), seed);
    return value ? qHash(*value, seed) : seed;
}

// Blanks and tabs: the space separators plus the tab, never line breaks.
bool isBlank(QChar c) {
    // Separator_Space also covers the no-break space; line and paragraph separators are other
    // categories and are kept.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Unlike QString::trimmed, this keeps line breaks: "\t Name \n" becomes "Name \n".
QString trimBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// Both keys are optional, so {} decodes to a record with neither set.
bool decodeValue(const QJsonValue& value, VektamorWssInfo& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorWssInfo& v) {
        r.optional("host", v.host);
        r.optional("path", v.path);
    });
}

// A missing or null id or name fails the node, and because the list decoder stops at the first bad
// element, one bad node fails the whole nodes list and the reply that holds it.
bool decodeValue(const QJsonValue& value, VektamorNode& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorNode& v) {
        r.required("id", v.id);
        r.required("name", v.name);
        r.optional("country", v.country);
        r.optional("region", v.region);
        r.optional("publicIp", v.publicIp);
        r.optional("port", v.port);
        r.optional("loadPct", v.loadPct);
        r.optional("isLegacy", v.isLegacy);
        r.optional("tcpBridgePort", v.tcpBridgePort);
        r.optional("wss", v.wss);
    });
}

// Only the code is required; a missing name is handled by displayName.
bool decodeValue(const QJsonValue& value, VektamorOrderlessCountry& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorOrderlessCountry& v) {
        r.required("code", v.code);
        r.optional("name", v.name);
        r.optional("available", v.available);
    });
}

// One malformed entry in countries fails the whole access record, even though the key itself is
// optional.
bool decodeValue(const QJsonValue& value, VektamorOrderlessAccess& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorOrderlessAccess& v) {
        r.optional("entitled", v.entitled);
        r.optional("enabled", v.enabled);
        r.optional("country", v.country);
        r.optional("countries", v.countries);
        r.optional("error", v.error);
    });
}

// Every key is optional, but a key that is present and not null must decode; a malformed
// orderlessAccess object fails the whole plan.
bool decodeValue(const QJsonValue& value, VektamorAccountPlan& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorAccountPlan& v) {
        r.optional("accountType", v.accountType);
        r.optional("accountTypeLabel", v.accountTypeLabel);
        r.optional("planSummary", v.planSummary);
        r.optional("limitGB", v.limitGB);
        r.optional("volumeQuotaPeriod", v.volumeQuotaPeriod);
        r.optional("dailyLimitGB", v.dailyLimitGB);
        r.optional("monthlyLimitGB", v.monthlyLimitGB);
        r.optional("expiresAt", v.expiresAt);
        r.optional("durationDays", v.durationDays);
        r.optional("remainingDays", v.remainingDays);
        r.optional("firstUsedAt", v.firstUsedAt);
        r.optional("usedBytes", v.usedBytes);
        r.optional("remainingBytes", v.remainingBytes);
        r.optional("effectiveLimitBytes", v.effectiveLimitBytes);
        r.optional("periodUsedBytes", v.periodUsedBytes);
        r.optional("quotaPeriodLabel", v.quotaPeriodLabel);
        r.optional("quotaResetAt", v.quotaResetAt);
        r.optional("maxDevices", v.maxDevices);
        r.optional("expired", v.expired);
        r.optional("quotaExceeded", v.quotaExceeded);
        r.optional("connectionMode", v.connectionMode);
        r.optional("entitledConnectionModes", v.entitledConnectionModes);
        r.optional("connectionModeLocked", v.connectionModeLocked);
        r.optional("assignedPackageName", v.assignedPackageName);
        r.optional("orderlessAccess", v.orderlessAccess);
    });
}

bool decodeValue(const QJsonValue& value, VektamorAccountStatus& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorAccountStatus& v) {
        // state is required: a status without it fails, and so does any reply that nests it.
        r.required("state", v.state);
        r.optional("title", v.title);
        r.optional("message", v.message);
        r.optional("hint", v.hint);
    });
}

bool decodeValue(const QJsonValue& value, VektamorServerInfo& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorServerInfo& v) {
        r.optional("panelVersion", v.panelVersion);
        r.optional("maintenanceMode", v.maintenanceMode);
        r.optional("maintenanceMessage", v.maintenanceMessage);
        r.optional("maintenanceMessageEn", v.maintenanceMessageEn);
        r.optional("maintenanceKind", v.maintenanceKind);
        r.optional("maintenanceUpdatedAt", v.maintenanceUpdatedAt);
    });
}

// With every key optional, {} decodes to an empty response. A malformed nested account,
// accountStatus or serverInfo fails the whole response rather than being dropped.
bool decodeValue(const QJsonValue& value, VektamorConfigResponse& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorConfigResponse& v) {
        r.optional("config", v.config);
        r.optional("accountLabel", v.accountLabel);
        r.optional("tunnelIP", v.tunnelIP);
        r.optional("selectedNode", v.selectedNode);
        r.optional("account", v.account);
        r.optional("accountStatus", v.accountStatus);
        r.optional("serverInfo", v.serverInfo);
        r.optional("sessionToken", v.sessionToken);
        r.optional("sessionId", v.sessionId);
        r.optional("isAdmin", v.isAdmin);
        r.optional("error", v.error);
    });
}

// A single bad node fails this reply; see the node decoder.
bool decodeValue(const QJsonValue& value, VektamorNodesResponse& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorNodesResponse& v) {
        r.optional("nodes", v.nodes);
        r.optional("connectionMode", v.connectionMode);
        r.optional("serverInfo", v.serverInfo);
        r.optional("error", v.error);
    });
}

bool decodeValue(const QJsonValue& value, VektamorInboxItem& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorInboxItem& v) {
        // id is required, so an item without one fails the whole inbox reply.
        r.required("id", v.id);
        r.optional("typeKey", v.typeKey);
        r.optional("subject", v.subject);
        r.optional("body", v.body);
        r.optional("createdAt", v.createdAt);
        r.optional("read", v.read);
        r.optional("rtl", v.rtl);
        r.optional("linkUrl", v.linkUrl);
        r.optional("linkLabel", v.linkLabel);
        r.optional("persistent", v.persistent);
    });
}

// items is a list of inbox items; unread and error are read separately from it.
bool decodeValue(const QJsonValue& value, VektamorInboxResponse& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorInboxResponse& v) {
        r.optional("items", v.items);
        r.optional("unread", v.unread);
        r.optional("error", v.error);
    });
}

// Every key is optional, so a reply that carries only error still decodes.
bool decodeValue(const QJsonValue& value, VektamorConnectionModeResponse& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorConnectionModeResponse& v) {
        r.optional("connectionMode", v.connectionMode);
        r.optional("locked", v.locked);
        r.optional("selectable", v.selectable);
        r.optional("message", v.message);
        r.optional("assignedPackageName", v.assignedPackageName);
        r.optional("error", v.error);
    });
}

bool decodeValue(const QJsonValue& value, VektamorDeviceSession& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorDeviceSession& v) {
        // sessionId is required; a session without one fails the sessions list.
        r.required("sessionId", v.sessionId);
        r.optional("isAdmin", v.isAdmin);
        r.optional("deviceSlot", v.deviceSlot);
        r.optional("deviceType", v.deviceType);
        r.optional("hostname", v.hostname);
        r.optional("connectedAt", v.connectedAt);
        r.optional("lastActiveAt", v.lastActiveAt);
    });
}

// A single bad session fails the whole reply.
bool decodeValue(const QJsonValue& value, VektamorSessionsResponse& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorSessionsResponse& v) {
        r.optional("sessions", v.sessions);
        r.optional("error", v.error);
    });
}

// Both keys are optional, so {} decodes to a record with neither ok nor error.
bool decodeValue(const QJsonValue& value, VektamorOK& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorOK& v) {
        r.optional("ok", v.ok);
        r.optional("error", v.error);
    });
}

bool decodeValue(const QJsonValue& value, VektamorReleaseEntry& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorReleaseEntry& v) {
        // version is required, so a feed entry without it fails that feed.
        r.required("version", v.version);
        r.optional("date", v.date);
        r.optional("title", v.title);
        r.optional("notes", v.notes);
    });
}

// Each platform's list is optional and decoded with the entry decoder above.
bool decodeValue(const QJsonValue& value, VektamorReleaseFeed& out) {
    return decodeObject(value, out, [](ObjectReader& r, VektamorReleaseFeed& v) {
        r.optional("macos", v.macos);
        r.optional("ios", v.ios);
    });
}

// A parse error or a top-level array gives nothing: "[1]" fails here. "{}" passes the parse, and
// whether it decodes depends on the required keys: it does for VektamorConfigResponse but not for
// VektamorReleaseEntry, which needs version.
template <typename T> std::optional<T> decodeRecord(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    T record{};
    if (!decodeValue(QJsonValue(document.object()), record))
        return std::nullopt;
    return record;
}

// The template is defined only in this file, so these are the types it is instantiated for.
template std::optional<VektamorConfigResponse> decodeRecord<VektamorConfigResponse>(const QByteArray&);
template std::optional<VektamorNodesResponse> decodeRecord<VektamorNodesResponse>(const QByteArray&);
template std::optional<VektamorInboxResponse> decodeRecord<VektamorInboxResponse>(const QByteArray&);
template std::optional<VektamorConnectionModeResponse>
decodeRecord<VektamorConnectionModeResponse>(const QByteArray&);
template std::optional<VektamorSessionsResponse> decodeRecord<VektamorSessionsResponse>(const QByteArray&);
template std::optional<VektamorOK> decodeRecord<VektamorOK>(const QByteArray&);
template std::optional<VektamorOrderlessAccess> decodeRecord<VektamorOrderlessAccess>(const QByteArray&);
template std::optional<VektamorReleaseFeed> decodeRecord<VektamorReleaseFeed>(const QByteArray&);
template std::optional<VektamorReleaseEntry> decodeRecord<VektamorReleaseEntry>(const QByteArray&);

// The trimmed name wins unless it is empty or only repeats the code in another case. For code
// "ee", name " EE " gives "EE" and name "Estonia" gives "Estonia".
QString VektamorOrderlessCountry::displayName() const {
    if (name) {
        const QString trimmed = trimBlanks(*name);
        if (!trimmed.isEmpty() && trimmed.toUpper() != code.toUpper())
            return trimmed;
    }
    return code.toUpper();
}

QList<VektamorOrderlessCountry> VektamorOrderlessAccess::availableCountries() const {
    QList<VektamorOrderlessCountry> out;
    if (!countries)
        return out;
    for (const VektamorOrderlessCountry& country : *countries) {
        // A country with no available flag counts as available; without a countries list the
        // result is empty.
        if (country.available.value_or(true))
            out.append(country);
    }
    return out;
}

// Absent fields are left out instead of written as null, which the reader treats the same way.
QJsonObject VektamorReleaseEntry::encode() const {
    QJsonObject object;
    object.insert(QStringLiteral("version"), version);
    if (date)
        object.insert(QStringLiteral("date"), *date);
    if (title)
        object.insert(QStringLiteral("title"), *title);
    if (notes)
        object.insert(QStringLiteral("notes"), QJsonArray::fromStringList(*notes));
    return object;
}

size_t qHash(const VektamorWssInfo& value, size_t seed) noexcept {
    seed = hashOptional(value.host, seed);
    return hashOptional(value.path, seed);
}

// Every field is hashed in declaration order; wss goes through the VektamorWssInfo overload above.
size_t qHash(const VektamorNode& value, size_t seed) noexcept {
    seed = qHash(value.id, seed);
    seed = qHash(value.name, seed);
    seed = hashOptional(value.country, seed);
    seed = hashOptional(value.region, seed);
    seed = hashOptional(value.publicIp, seed);
    seed = hashOptional(value.port, seed);
    seed = hashOptional(value.loadPct, seed);
    seed = hashOptional(value.isLegacy, seed);
    seed = hashOptional(value.tcpBridgePort, seed);
    return hashOptional(value.wss, seed);
}

// Hashes the code, then the optional name and the availability flag, each keeping absent apart
// from present.
size_t qHash(const VektamorOrderlessCountry& value, size_t seed) noexcept {
    seed = qHash(value.code, seed);
    seed = hashOptional(value.name, seed);
    return hashOptional(value.available, seed);
}
