/*
 * Client calls to the account panel and the release-notes feed, sent as JSON over one shared
 * pinned session. Each endpoint function puts together its own keys. post lays these keys over
 * identityBody, addresses baseURL plus the path and sets the post time-out. send runs the exchange
 * and maps an oversized body or a transport failure to an error. interpretReply then parses the
 * body once, checks for a revoked session, then for an error text, and only then decodes the
 * record. sendDiagnosticsReport and fetchReleaseNotes build their own requests instead of going
 * through post. Because the templates are defined in this file, each record used with them is
 * instantiated explicitly.
 */
#include "panel/VektamorAPI.h"

#include "panel/VektamorPinning.h"

#include "config/Translate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace VektamorAPI {
namespace {

// Content-Type is always JSON because every body sent through here comes from compact. Accept is
// added only on request, and sendDiagnosticsReport asks for none.
QNetworkRequest jsonRequest(const QUrl& url, bool acceptJson) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (acceptJson)
        request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    return request;
}

// Compact output carries no indentation or newlines, so the body holds only the JSON itself.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Revocation and server errors as the raw reply states them, before any decoding.
std::optional<VektamorAPIError> replyError(const QJsonObject& reply) {
    // An accountStatus that is missing or not an object is treated as an empty object. The lookups
    // of state and message below then give undefined values instead of needing their own checks.
    const QJsonValue statusValue = reply.value(QLatin1String("accountStatus"));
    const QJsonObject accountStatus = statusValue.isObject() ? statusValue.toObject() : QJsonObject();
    const QJsonValue revokedFlag = reply.value(QLatin1String("sessionRevoked"));
    const QJsonValue code = reply.value(QLatin1String("code"));
    const QJsonValue error = reply.value(QLatin1String("error"));

    // The flag counts only as the boolean true or the number 1. For example "sessionRevoked": 1
    // revokes, while 2 or the string "true" do not.
    const bool revokedByFlag = (revokedFlag.isBool() && revokedFlag.toBool()) ||
                               (revokedFlag.isDouble() && revokedFlag.toDouble() == 1.0);
    const bool revokedByCode = code.isString() && code.toString() == QLatin1String("session_revoked");
    const QJsonValue state = accountStatus.value(QLatin1String("state"));
    const bool revokedByState =
        statusValue.isObject() && state.isString() && state.toString() == QLatin1String("session_revoked");

    // Revocation wins over an error text. {"sessionRevoked":true,"error":"x"} gives
    // sessionRevoked("x"), not server("x").
    if (revokedByFlag || revokedByCode || revokedByState) {
        // Any string qualifies here, even "". An empty error therefore gives sessionRevoked("")
        // and hides accountStatus.message.
        if (error.isString())
            return VektamorAPIError::sessionRevoked(error.toString());
        const QJsonValue message = accountStatus.value(QLatin1String("message"));
        if (message.isString())
            return VektamorAPIError::sessionRevoked(message.toString());
        return VektamorAPIError::sessionRevoked(QString());
    }
    // An empty error string is not an error, and such a reply goes on to be decoded.
    if (error.isString() && !error.toString().isEmpty())
        return VektamorAPIError::server(error.toString());
    return std::nullopt;
}

// A session id that cannot stand as one path segment of its own.
bool isUnusableSegment(const QString& id) {
    // Percent-encoding leaves "." unencoded, and URL resolution treats "." and ".." as the current
    // and parent path. An empty id would give "/api/client/sessions//revoke".
    return id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..");
}

} // namespace

template <typename Record> PanelResult<Record> interpretReply(const QByteArray& body) {
    // One parse serves both the error check and the record.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A body that is not JSON, or whose top level is an array or a scalar, counts as an unexpected
    // response. The HTTP status is never read on this path.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return VektamorAPIError::badResponse();
    const QJsonObject reply = document.object();
    if (std::optional<VektamorAPIError> error = replyError(reply))
        return *error;
    // The record starts value-initialised, with every optional empty. If decoding fails it is
    // thrown away, so a half-filled record never escapes.
    Record record{};
    if (!decodeValue(QJsonValue(reply), record))
        return VektamorAPIError::badResponse();
    return record;
}

template <typename Record> QCoro::Task<PanelResult<Record>> send(PanelRequest request, std::stop_token stop) {
    // Every call shares the one pinned session, and the method is always POST.
    const PinnedExchange exchange = co_await PinnedSession::shared().perform(
        request.request, QByteArrayLiteral("POST"), request.body, request.timeout, std::move(stop));
    // A body too large to read says nothing the client can use.
    if (exchange.tooLarge)
        co_return VektamorAPIError::badResponse();
    // Checked after tooLarge, so an oversized body is a bad response whatever failure holds.
    if (exchange.failure)
        co_return VektamorAPIError::network(*exchange.failure);
    co_return interpretReply<Record>(exchange.body);
}

template <typename Record>
QCoro::Task<PanelResult<Record>> post(QString path, VektamorCredentials credentials, QJsonObject endpointKeys,
                                      std::stop_token stop) {
    // QJsonObject::insert replaces an existing key, so an endpoint key with the same name as an
    // identity key wins.
    QJsonObject body = identityBody(credentials);
    for (auto it = endpointKeys.constBegin(); it != endpointKeys.constEnd(); ++it)
        body.insert(it.key(), it.value());
    PanelRequest request;
    // Every panel post asks for JSON back and waits at most timeouts().post, which is 30 s unless
    // a test shortens it.
    request.request = jsonRequest(urlWithPath(baseURL(), path), true);
    request.body = compact(body);
    request.timeout = timeouts().post;
    co_return co_await send<Record>(std::move(request), std::move(stop));
}

// The templates are defined only in this file, so a record used with post, send or interpretReply
// links only if it appears in this list.
#define VK_PANEL_RECORD(Record)                                                                              \
    template PanelResult<Record> interpretReply<Record>(const QByteArray&);                                  \
    template QCoro::Task<PanelResult<Record>> send<Record>(PanelRequest, std::stop_token);                   \
    template QCoro::Task<PanelResult<Record>> post<Record>(QString, VektamorCredentials, QJsonObject,        \
                                                           std::stop_token);
VK_PANEL_RECORD(VektamorConfigResponse)
VK_PANEL_RECORD(VektamorNodesResponse)
VK_PANEL_RECORD(VektamorInboxResponse)
VK_PANEL_RECORD(VektamorConnectionModeResponse)
VK_PANEL_RECORD(VektamorSessionsResponse)
VK_PANEL_RECORD(VektamorOK)
VK_PANEL_RECORD(VektamorOrderlessAccess)
#undef VK_PANEL_RECORD

QCoro::Task<PanelResult<VektamorConfigResponse>> fetchConfig(VektamorCredentials credentials,
                                                             std::optional<QString> nodeId, bool signIn,
                                                             std::stop_token stop) {
    // forceConfig and slot 1 are always sent. signIn and nodeId are sent only when set, and are
    // left out entirely rather than sent as false or null.
    QJsonObject keys{{QStringLiteral("forceConfig"), true}, {QStringLiteral("slot"), 1}};
    if (signIn)
        keys.insert(QStringLiteral("signIn"), true);
    if (nodeId)
        keys.insert(QStringLiteral("nodeId"), *nodeId);
    PanelResult<VektamorConfigResponse> result = co_await post<VektamorConfigResponse>(
        QStringLiteral("/api/client/config"), std::move(credentials), keys, std::move(stop));
    // Transport, revocation and server errors pass through unchanged.
    if (!result)
        co_return result;
    const VektamorConfigResponse& reply = result.value();
    // Only a non-empty config counts as success.
    // {"config":"","accountStatus":{"state":"x","message":"Plan expired"}} gives server("Plan
    // expired"). Without a message, the translated generic text is used.
    if (reply.config && !reply.config->isEmpty())
        co_return result;
    if (reply.accountStatus && reply.accountStatus->message)
        co_return VektamorAPIError::server(*reply.accountStatus->message);
    co_return VektamorAPIError::server(
        translate(QStringLiteral("Vektamor returned an unexpected response.")));
}

QCoro::Task<PanelResult<VektamorNodesResponse>> fetchNodes(VektamorCredentials credentials,
                                                           std::stop_token stop) {
    co_return co_await post<VektamorNodesResponse>(QStringLiteral("/api/client/nodes"),
                                                   std::move(credentials), {}, std::move(stop));
}

QCoro::Task<PanelResult<VektamorInboxResponse>> fetchInbox(VektamorCredentials credentials, bool markAll,
                                                           QStringList eventIds, std::stop_token stop) {
    // limit is always 50. markAll is sent only when true, and eventIds only when the list is
    // non-empty.
    QJsonObject keys{{QStringLiteral("limit"), 50}};
    if (markAll)
        keys.insert(QStringLiteral("markAll"), true);
    if (!eventIds.isEmpty())
        keys.insert(QStringLiteral("eventIds"), QJsonArray::fromStringList(eventIds));
    co_return co_await post<VektamorInboxResponse>(QStringLiteral("/api/client/notifications"),
                                                   std::move(credentials), keys, std::move(stop));
}

QCoro::Task<PanelResult<VektamorConnectionModeResponse>>
setConnectionMode(VektamorCredentials credentials, std::optional<QString> mode, std::stop_token stop) {
    // With no mode the body holds only the identity keys.
    QJsonObject keys;
    if (mode)
        keys.insert(QStringLiteral("connectionMode"), *mode);
    co_return co_await post<VektamorConnectionModeResponse>(QStringLiteral("/api/client/connection-mode"),
                                                            std::move(credentials), keys, std::move(stop));
}

QCoro::Task<PanelResult<VektamorSessionsResponse>> fetchSessions(VektamorCredentials credentials,
                                                                 std::stop_token stop) {
    co_return co_await post<VektamorSessionsResponse>(QStringLiteral("/api/client/sessions"),
                                                      std::move(credentials), {}, std::move(stop));
}

QCoro::Task<PanelResult<PanelDone>> revokeSession(VektamorCredentials credentials, QString sessionId,
                                                  std::stop_token stop) {
    // The id is outside data: it must name one session, never another path.
    if (isUnusableSegment(sessionId))
        co_return VektamorAPIError::badResponse();
    // Percent-encoding turns "/" into %2F, so the id stays one segment. For example "a/b" gives
    // /api/client/sessions/a%2Fb/revoke.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(sessionId));
    const QString path = QStringLiteral("/api/client/sessions/") + segment + QStringLiteral("/revoke");
    PanelResult<VektamorOK> result =
        co_await post<VektamorOK>(path, std::move(credentials), {}, std::move(stop));
    // Only the error is kept. A decoded VektamorOK is reduced to PanelDone.
    if (!result)
        co_return result.error();
    co_return PanelDone{};
}

QCoro::Task<PanelResult<VektamorOrderlessAccess>> setOrderlessAccess(VektamorCredentials credentials,
                                                                     std::optional<bool> enabled,
                                                                     std::optional<QString> country,
                                                                     bool tunnelUp, std::stop_token stop) {
    // tunnelUp is always sent. country and mechanism "node" are added only when enabled is true
    // and a country is given, so disabling, or leaving enabled unset, sends no country.
    QJsonObject keys{{QStringLiteral("tunnelUp"), tunnelUp}};
    if (enabled)
        keys.insert(QStringLiteral("enabled"), *enabled);
    if (enabled.value_or(false) && country) {
        keys.insert(QStringLiteral("country"), *country);
        keys.insert(QStringLiteral("mechanism"), QStringLiteral("node"));
    }
    co_return co_await post<VektamorOrderlessAccess>(QStringLiteral("/api/client/orderless-access"),
                                                     std::move(credentials), keys, std::move(stop));
}

QCoro::Task<PanelResult<PanelDone>> sendDiagnosticsReport(QString username,
                                                          std::optional<QString> sessionToken,
                                                          QStringList results, bool tunnelUp,
                                                          std::stop_token stop) {
    // Fails before any request, with a translated text, when there is no token.
    if (!sessionToken)
        co_return VektamorAPIError::server(translate(QStringLiteral("Sign in again to send a report.")));

    const QJsonObject meta{{QStringLiteral("results"), QJsonArray::fromStringList(results)},
                           {QStringLiteral("tunnelUp"), tunnelUp},
                           {QStringLiteral("os"), osLabel()},
                           {QStringLiteral("deviceInstanceId"), deviceInstanceId()}};
    const QJsonObject entry{
        {QStringLiteral("level"), QStringLiteral("info")},
        {QStringLiteral("category"), QStringLiteral("diagnostics-test")},
        {QStringLiteral("message"), QStringLiteral("macOS diagnostics report")},
        {QStringLiteral("username"), username},
        {QStringLiteral("appVersion"), QLatin1String(appVersionPrefix) + appVersionString()},
        {QStringLiteral("hostname"), hostName()},
        {QStringLiteral("meta"), meta}};
    // Built directly rather than from identityBody: the top level holds only username,
    // sessionToken and a one-entry logs array.
    const QJsonObject body{{QStringLiteral("username"), username},
                           {QStringLiteral("sessionToken"), *sessionToken},
                           {QStringLiteral("logs"), QJsonArray{entry}}};

    PanelRequest request;
    // No Accept header is asked for, and the wait is timeouts().report, 20 s by default.
    request.request = jsonRequest(urlWithPath(baseURL(), QStringLiteral("/api/client/logs")), false);
    request.body = compact(body);
    request.timeout = timeouts().report;
    // Goes straight to send, so the reply is still checked by interpretReply.
    PanelResult<VektamorOK> result = co_await send<VektamorOK>(std::move(request), std::move(stop));
    if (!result)
        co_return result.error();
    co_return PanelDone{};
}

QCoro::Task<QList<VektamorReleaseEntry>> fetchReleaseNotes(std::stop_token stop) {
    // A GET with no body and the feed time-out. The reply skips replyError and is decoded with
    // plain decodeRecord.
    QNetworkRequest request(releaseNotesURL());
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    const PinnedExchange exchange = co_await PinnedSession::shared().perform(
        request, QByteArrayLiteral("GET"), {}, timeouts().feed, std::move(stop));
    // Unlike send, the HTTP status counts here: anything but 200, like a transport failure, gives
    // an empty list.
    if (exchange.failure || exchange.statusCode != 200)
        co_return QList<VektamorReleaseEntry>{};
    const std::optional<VektamorReleaseFeed> feed = decodeRecord<VektamorReleaseFeed>(exchange.body);
    if (!feed || !feed->macos)
        co_return QList<VektamorReleaseEntry>{};
    // Keeps the first 20 entries in feed order, or every entry when the feed holds fewer.
    co_return feed->macos->mid(0, 20);
}

} // namespace VektamorAPI
