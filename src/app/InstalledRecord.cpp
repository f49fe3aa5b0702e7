/*
 * Reads and writes the tunnel record's provider configuration. readInstalledRecord pulls the start
 * settings and the store's notes out of the map, accepting each note only at its expected type.
 * recordNotes builds the note map in the other direction, storing the server node as compact JSON
 * text that decodeNode reads back. serverEndpoint writes a node's address and port in Endpoint's
 * own form so the result can be compared with a conf text's endpoint.
 */
#include "app/InstalledRecord.h"

#include "app/StoreDefaults.h"
#include "config/core/Endpoint.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kProfileNote = QStringLiteral("VektamorProfile");
const QString kBypassNote = QStringLiteral("VektamorBypassHosts");
const QString kHttpsNote = QStringLiteral("VektamorHttpsTransport");
const QString kLastResortNote = QStringLiteral("VektamorLastResort");
const QString kServerNote = QStringLiteral("VektamorServer");

QJsonObject encodeNode(const VektamorNode& node) {
    QJsonObject object{{QStringLiteral("id"), node.id}, {QStringLiteral("name"), node.name}};
    // Inserts an optional field only when it holds a value, so absent fields are left out of the
    // JSON rather than written as null.
    const auto put = [&object](const char* key, const auto& value) {
        if (value)
            object.insert(QLatin1String(key), *value);
    };
    put("country", node.country);
    put("region", node.region);
    put("publicIp", node.publicIp);
    put("port", node.port);
    put("loadPct", node.loadPct);
    put("isLegacy", node.isLegacy);
    put("tcpBridgePort", node.tcpBridgePort);
    // The wss object is written even when both host and path are absent, as an empty object.
    if (node.wss) {
        QJsonObject wss;
        if (node.wss->host)
            wss.insert(QStringLiteral("host"), *node.wss->host);
        if (node.wss->path)
            wss.insert(QStringLiteral("path"), *node.wss->path);
        object.insert(QStringLiteral("wss"), wss);
    }
    return object;
}

std::optional<VektamorNode> decodeNode(const QVariant& value) {
    // Anything but a string, text that is not a JSON object, or an object that decodeValue rejects
    // gives no server.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    VektamorNode node;
    if (!document.isObject() || !decodeValue(QJsonValue(document.object()), node))
        return std::nullopt;
    return node;
}

} // namespace

InstalledRecord readInstalledRecord(const platform::vpn::TunnelProviderProtocol& protocol) {
    const QVariantMap& map = protocol.providerConfiguration;
    InstalledRecord record;
    record.killSwitch = protocol.includeAllNetworks;
    record.front = VektamorWssFront::fromProviderConfiguration(map);
    record.serverAddress = protocol.serverAddress;
    record.confText = map.value(kConfTextKey).toString();
    // A note of the wrong type leaves the profile absent, the same as a record written without
    // notes.
    if (const QVariant profile = map.value(kProfileNote); profile.typeId() == QMetaType::QString)
        record.profile = profile.toString();
    record.bypassHosts = storedetail::textList(map.value(kBypassNote));
    if (const QVariant https = map.value(kHttpsNote); https.typeId() == QMetaType::Bool)
        record.httpsTransport = https.toBool();
    // Reads false both when the note is missing and when it is not a Bool.
    record.lastResort =
        map.value(kLastResortNote).typeId() == QMetaType::Bool && map.value(kLastResortNote).toBool();
    record.server = decodeNode(map.value(kServerNote));
    return record;
}

RecordNotes recordNotes(const InstalledRecordNotes& notes) {
    // The two flags are always written; profile, bypass list and server only when present.
    RecordNotes map{{kHttpsNote, notes.httpsTransport}, {kLastResortNote, notes.lastResort}};
    if (notes.profile)
        map.insert(kProfileNote, *notes.profile);
    if (notes.bypassHosts)
        map.insert(kBypassNote, *notes.bypassHosts);
    if (notes.server)
        map.insert(kServerNote, QString::fromUtf8(
                                    QJsonDocument(encodeNode(*notes.server)).toJson(QJsonDocument::Compact)));
    return map;
}

// An empty address or a missing port gives nothing. Example: address 2001:db8::1 with port 443 is
// written "[2001:db8::1]:443" before parsing.
std::optional<QString> serverEndpoint(const VektamorNode& node) {
    if (!node.publicIp || node.publicIp->isEmpty() || !node.port)
        return std::nullopt;
    // An IPv6 address is bracketed in an endpoint.
    const QString host = node.publicIp->contains(QLatin1Char(':'))
                             ? QStringLiteral("[%1]").arg(*node.publicIp)
                             : *node.publicIp;
    // Written as a conf text's endpoint is, so that the two compare as texts.
    const std::string text = QStringLiteral("%1:%2").arg(host).arg(*node.port).toStdString();
    // The text is parsed and printed again through Endpoint, so the result takes Endpoint's form;
    // text it cannot parse gives nothing.
    const std::optional<Endpoint> endpoint = Endpoint::parse(text);
    if (!endpoint)
        return std::nullopt;
    return QString::fromStdString(endpoint->stringRepresentation());
}
