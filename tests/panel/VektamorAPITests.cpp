/*
 * Tests the panel client's request pipeline both in pieces and end to end: how a reply body is
 * read (revocation first, then error text, then decoding), the user-facing error texts, the JSON
 * identity body each POST carries and the keys each endpoint adds, transport failures, how session
 * revocation encodes its path, the diagnostics report, the device id and the address settings.
 * Pipeline tests run against the local HTTPS server set up by PanelServerFixture, drive each
 * coroutine call with runTask and then read back what the server recorded. The parameterized
 * suites hold one row per case and use the row name as the test name.
 */
#include "panel/PanelTestSupport.h"

#include "platform/core/CaptureSystemLog.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <httplib.h>

namespace {

using Kind = VektamorAPIError::Kind;

// What the pipeline makes of one reply body, whatever the transport.
struct ReplyRow {
    const char* name;
    const char* body;
    std::optional<Kind> error; // nothing: decodes
    // Expected error text, checked only when error is set.
    const char* text = "";
};

class InterpretReplyTest : public ::testing::TestWithParam<ReplyRow> {};

// A revocation signal wins over error text and over a body that would fail to decode; error text
// in turn wins over decoding.
TEST_P(InterpretReplyTest, RevocationThenErrorTextThenDecoding) {
    const ReplyRow& row = GetParam();
    const PanelResult<VektamorOK> result = VektamorAPI::interpretReply<VektamorOK>(QByteArray(row.body));
    if (!row.error) {
        EXPECT_TRUE(result.ok());
        return;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), *row.error);
    EXPECT_EQ(result.error().text(), QString::fromUtf8(row.text));
}

// Revocation is recognised from sessionRevoked true or 1 (not the string "true", not false), from
// code session_revoked, or from accountStatus.state session_revoked even with a false flag. Its
// text is the error field when present, even empty, else the status message. A non-empty error
// gives a server error and an empty one is ignored. A non-string error, a non-object or empty
// body, or a field of the wrong type gives badResponse.
INSTANTIATE_TEST_SUITE_P(
    Replies, InterpretReplyTest,
    ::testing::Values(
        ReplyRow{"plainOk", R"({"ok":true})", std::nullopt},
        ReplyRow{"revokedFlagOnly", R"({"sessionRevoked":true})", Kind::sessionRevoked, ""},
        ReplyRow{"revokedFlagAsNumberOne", R"({"sessionRevoked":1})", Kind::sessionRevoked, ""},
        ReplyRow{"revokedFlagAsText", R"({"sessionRevoked":"true","ok":true})", std::nullopt},
        ReplyRow{"revokedFlagFalse", R"({"sessionRevoked":false,"ok":true})", std::nullopt},
        ReplyRow{"emptyErrorBeatsStatusMessage",
                 R"({"sessionRevoked":true,"error":"","accountStatus":{"state":"x","message":"Signed out"}})",
                 Kind::sessionRevoked, ""},
        ReplyRow{
            "revokedByCodeWithStatusMessage",
            R"({"code":"session_revoked","accountStatus":{"state":"active","message":"Signed out elsewhere"}})",
            Kind::sessionRevoked, "Signed out elsewhere"},
        ReplyRow{"revokedByStateDespiteFalseFlag",
                 R"({"sessionRevoked":false,"accountStatus":{"state":"session_revoked"}})",
                 Kind::sessionRevoked, ""},
        ReplyRow{"revokedByStateWithErrorText",
                 R"({"accountStatus":{"state":"session_revoked","message":"m"},"error":"Revoked by admin"})",
                 Kind::sessionRevoked, "Revoked by admin"},
        ReplyRow{"accountStatusNotObject", R"({"accountStatus":"session_revoked","ok":true})", std::nullopt},
        ReplyRow{"codeNotText", R"({"code":1,"ok":true})", std::nullopt},
        ReplyRow{"revocationBeatsDecoding", R"({"sessionRevoked":true,"ok":"not a bool"})",
                 Kind::sessionRevoked, ""},
        ReplyRow{"serverErrorText", R"({"error":"Plan expired","ok":true})", Kind::server, "Plan expired"},
        ReplyRow{"emptyErrorIgnored", R"({"error":"","ok":true})", std::nullopt},
        ReplyRow{"errorOfOtherTypeFailsDecoding", R"({"error":false})", Kind::badResponse},
        ReplyRow{"htmlPage", "<html><body>Bad gateway</body></html>", Kind::badResponse},
        ReplyRow{"emptyBody", "", Kind::badResponse},
        ReplyRow{"topLevelArray", R"([{"ok":true}])", Kind::badResponse},
        ReplyRow{"wrongType", R"({"ok":"yes"})", Kind::badResponse}),
    [](const auto& info) { return std::string(info.param.name); });

struct DescriptionRow {
    const char* name;
    VektamorAPIError error;
    const char* english;
};

// Derives from PanelFixture so the descriptions are read with the language set to English.
class ErrorDescriptionTest : public PanelFixture, public ::testing::WithParamInterface<DescriptionRow> {};

TEST_P(ErrorDescriptionTest, ShowsTheUserFacingText) {
    EXPECT_EQ(GetParam().error.errorDescription(), QString::fromUtf8(GetParam().english));
}

// Revoked and server errors show their own text unchanged; network errors put a fixed sentence and
// a space before the detail, even when the detail is empty; badResponse has one fixed sentence.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorDescriptionTest,
    ::testing::Values(
        DescriptionRow{"revokedEmpty", VektamorAPIError::sessionRevoked(QString()), ""},
        DescriptionRow{"revokedMessage", VektamorAPIError::sessionRevoked(QStringLiteral("Bye")), "Bye"},
        DescriptionRow{"serverUntranslated", VektamorAPIError::server(QStringLiteral("Plan expired")),
                       "Plan expired"},
        DescriptionRow{"network", VektamorAPIError::network(QStringLiteral("Connection refused")),
                       "Could not reach Vektamor servers. Connection refused"},
        DescriptionRow{"networkEmptyDetail", VektamorAPIError::network(QString()),
                       "Could not reach Vektamor servers. "},
        DescriptionRow{"badResponse", VektamorAPIError::badResponse(),
                       "Vektamor returned an unexpected response."}),
    [](const auto& info) { return std::string(info.param.name); });

// With the language set to et, the fixed sentences differ from English while the network detail
// still ends the text after a space; only the difference from English is checked, not the
// translated wording.
TEST_F(PanelFixture, NetworkAndBadResponseTextsAreTranslated) {
    m_defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("et"));
    const QString network = VektamorAPIError::network(QStringLiteral("x")).errorDescription();
    EXPECT_NE(network, QStringLiteral("Could not reach Vektamor servers. x"));
    EXPECT_TRUE(network.endsWith(QStringLiteral(" x")));
    EXPECT_NE(VektamorAPIError::badResponse().errorDescription(),
              QStringLiteral("Vektamor returned an unexpected response."));
}

class PanelPipelineTest : public PanelServerFixture {
protected:
    // Expects exactly one recorded request; with none it returns an empty Recorded, so the
    // caller's checks fail rather than reading from an empty list.
    PanelTestServer::Recorded onlyRequest() const {
        const auto requests = m_server->requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? PanelTestServer::Recorded{} : requests.first();
    }
    static QSet<QString> keySet(const QJsonObject& object) {
        const QStringList keys = object.keys();
        return {keys.begin(), keys.end()};
    }
    // The eight keys every identity body has; sessionToken is added only when the credentials
    // carry a token.
    static QSet<QString> identityKeys(bool withToken = true) {
        QSet<QString> keys{"username",   "password", "clientPlatform",   "clientOsLabel",
                           "appVersion", "hostname", "deviceInstanceId", "locale"};
        if (withToken)
            keys.insert(QStringLiteral("sessionToken"));
        return keys;
    }
};

// Application version 2.3.1 must appear as macos-2.3.1; it is cleared right after the call so
// later tests see no version.
TEST_F(PanelPipelineTest, PostSendsTheIdentityBodyAsCompactJson) {
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.1"));
    const auto result = runTask(VektamorAPI::fetchNodes(credentials()));
    QCoreApplication::setApplicationVersion(QString());
    ASSERT_TRUE(result.ok());
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/client/nodes");
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(request.headers.find("Accept")->second, "application/json");
    // No newline in the body means compact JSON rather than indented output.
    EXPECT_FALSE(request.body.contains('\n'));
    const QJsonObject body = request.json();
    EXPECT_EQ(keySet(body), identityKeys());
    EXPECT_EQ(body["username"], "alice");
    EXPECT_EQ(body["password"], "pa55-secret");
    EXPECT_EQ(body["clientPlatform"], "macos");
    // The OS label is macOS followed by three dot-separated numbers.
    EXPECT_TRUE(body["clientOsLabel"].toString().contains(QRegularExpression("^macOS \\d+\\.\\d+\\.\\d+$")));
    EXPECT_EQ(body["appVersion"], "macos-2.3.1");
    EXPECT_FALSE(body["hostname"].toString().isEmpty());
    EXPECT_EQ(body["deviceInstanceId"], deviceInstanceId());
    EXPECT_EQ(body["locale"], "en");
    EXPECT_EQ(body["sessionToken"], "tok-1");
}

// A token of std::nullopt leaves sessionToken out, while an empty QString still sends it as an
// empty string. The locale follows the language setting, and with no application version set,
// appVersion is expected to be macos-0.
TEST_F(PanelPipelineTest, TokenPresenceDecidesTheKeyAndLocaleFollowsTheLanguage) {
    m_defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("et"));
    ASSERT_TRUE(runTask(VektamorAPI::fetchNodes(credentials(std::nullopt))).ok());
    ASSERT_TRUE(runTask(VektamorAPI::fetchNodes(credentials(QString()))).ok());
    const auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[0].json().contains("sessionToken"));
    EXPECT_EQ(requests[0].json()["locale"], "et");
    EXPECT_EQ(requests[1].json()["sessionToken"], "");
    EXPECT_EQ(requests[0].json()["appVersion"], "macos-0");
}

// Keys passed by the endpoint overwrite identity keys of the same name, so username takes the
// endpoint's value, and keys the identity body lacks are added.
TEST_F(PanelPipelineTest, EndpointKeysReplaceIdentityKeys) {
    const auto result = runTask(VektamorAPI::post<VektamorOK>(
        QStringLiteral("/api/client/x"), credentials(), QJsonObject{{"username", "bob"}, {"extra", 3}}));
    ASSERT_TRUE(result.ok());
    const QJsonObject body = onlyRequest().json();
    EXPECT_EQ(body["username"], "bob");
    EXPECT_EQ(body["extra"], 3);
}

// For 200, 401 and 500 alike the same three bodies give a server error, a revocation and a decoded
// session list, so the status code plays no part.
TEST_F(PanelPipelineTest, HttpStatusIsIgnoredOnlyTheBodyDecides) {
    for (int status : {200, 401, 500}) {
        m_server->reply(status, R"({"error":"Plan expired"})");
        const auto failed = runTask(VektamorAPI::fetchSessions(credentials()));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), VektamorAPIError::server(QStringLiteral("Plan expired"))) << status;

        m_server->reply(status, R"({"sessionRevoked":true})");
        const auto revoked = runTask(VektamorAPI::fetchSessions(credentials()));
        ASSERT_FALSE(revoked.ok());
        EXPECT_EQ(revoked.error(), VektamorAPIError::sessionRevoked(QString())) << status;

        m_server->reply(status, R"({"sessions":[{"sessionId":"s1","hostname":"box"}]})");
        const auto sessions = runTask(VektamorAPI::fetchSessions(credentials()));
        ASSERT_TRUE(sessions.ok()) << status;
        EXPECT_EQ(sessions.value().sessions->first().hostname, "box");
    }
}

// Each body fails decoding: HTML, empty text, a top-level array, and a nodes entry whose id is a
// number.
TEST_F(PanelPipelineTest, BadBodiesAreUnexpectedResponses) {
    const std::pair<const char*, const char*> bodies[] = {
        {"<html>oops</html>", "text/html"},
        {"", "text/plain"},
        {"[]", "application/json"},
        {R"({"nodes":[{"id":1,"name":"A"}]})", "application/json"}};
    for (const auto& [body, type] : bodies) {
        m_server->reply(200, body, type);
        const auto result = runTask(VektamorAPI::fetchNodes(credentials()));
        ASSERT_FALSE(result.ok()) << body;
        EXPECT_EQ(result.error().kind(), Kind::badResponse) << body;
    }
}

// A listener that never answers, with a 150 ms post time-out, gives a network error. After close()
// the same port refuses connections, which is also a network error, and its description starts
// with the fixed network sentence.
TEST_F(PanelPipelineTest, TransportFailuresAreNetworkErrors) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    neverAnswer(silent);
    VektamorAPI::Timeouts shortWait;
    shortWait.post = std::chrono::milliseconds(150);
    VektamorAPI::setTimeoutsForTesting(shortWait);
    pointAt(silent.serverPort());
    const auto timedOut = runTask(VektamorAPI::fetchNodes(credentials()));
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.error().kind(), Kind::network);

    silent.close();
    const auto refused = runTask(VektamorAPI::fetchNodes(credentials()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), Kind::network);
    EXPECT_TRUE(
        refused.error().errorDescription().startsWith(QStringLiteral("Could not reach Vektamor servers. ")));
}

// Pinning a leaf key from another chain makes the connection fail: a network error, no recorded
// request, and the captured system log holds neither the password nor the token.
TEST_F(PanelPipelineTest, PinMismatchIsANetworkErrorAndLogsNoSecrets) {
    installSession({testcerts::makeChainWithOtherRoot().leaf.pin()}, {sharedTestChain().root.certificate()});
    platform::CaptureSystemLog log;
    const auto result = runTask(VektamorAPI::fetchConfig(credentials(), std::nullopt, true));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), Kind::network);
    EXPECT_TRUE(m_server->requests().isEmpty());
    EXPECT_FALSE(log.contains("pa55-secret"));
    EXPECT_FALSE(log.contains("tok-1"));
}

// Each endpoint call and the exact keys it adds to the identity body.
struct EndpointRow {
    const char* name;
    // Runs one endpoint with the given credentials and reports only whether it succeeded, so
    // endpoints with different result types fit in one list.
    std::function<QCoro::Task<bool>(VektamorCredentials)> call;
    const char* target;
    QJsonObject endpointKeys;
};

// Awaits an endpoint's task and keeps only ok(), dropping the result type.
template <typename T> QCoro::Task<bool> succeeded(QCoro::Task<PanelResult<T>> task) {
    const PanelResult<T> result = co_await std::move(task);
    co_return result.ok();
}

class EndpointKeysTest : public PanelPipelineTest, public ::testing::WithParamInterface<EndpointRow> {};

// One reply serves every row: it carries a config text and ok true, and each row expects its call
// to succeed on it.
TEST_P(EndpointKeysTest, SendsExactlyItsKeys) {
    const EndpointRow& row = GetParam();
    m_server->reply(200, R"({"config":"[Interface]\nPrivateKey = x\n","ok":true})");
    EXPECT_TRUE(runTask(row.call(credentials())));
    const auto request = onlyRequest();
    EXPECT_EQ(request.target, row.target);
    // The expected body is the identity body for the same credentials with the row's keys inserted
    // over it.
    QJsonObject expected = VektamorAPI::identityBody(credentials());
    for (auto it = row.endpointKeys.begin(); it != row.endpointKeys.end(); ++it)
        expected.insert(it.key(), it.value());
    QJsonObject body = request.json();
    // The host name and OS label are read afresh per call; the rest must match exactly.
    EXPECT_EQ(body, expected) << request.body.toStdString();
}

using VektamorAPI::fetchConfig;
using VektamorAPI::fetchInbox;
using VektamorAPI::setConnectionMode;
using VektamorAPI::setOrderlessAccess;

// The rows set out the rules. Config always sends forceConfig true and slot 1, adds signIn only
// when true, and adds nodeId whenever one is given, even empty. Inbox sends limit 50, plus markAll
// and eventIds when marking. A connection mode is sent only when set. Orderless access always
// sends tunnelUp and sends enabled when given; country and mechanism node are sent only when
// enabling with a country, even an empty one. The session id goes into the path, not the body.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, EndpointKeysTest,
    ::testing::Values(
        EndpointRow{"configPlain", [](auto c) { return succeeded(fetchConfig(c, std::nullopt, false)); },
                    "/api/client/config", QJsonObject{{"forceConfig", true}, {"slot", 1}}},
        EndpointRow{"configSignInWithNode",
                    [](auto c) { return succeeded(fetchConfig(c, QString("n7"), true)); },
                    "/api/client/config",
                    QJsonObject{{"forceConfig", true}, {"slot", 1}, {"signIn", true}, {"nodeId", "n7"}}},
        EndpointRow{"configEmptyNodeIdIsSent",
                    [](auto c) { return succeeded(fetchConfig(c, QString(""), false)); },
                    "/api/client/config", QJsonObject{{"forceConfig", true}, {"slot", 1}, {"nodeId", ""}}},
        EndpointRow{
            "nodes", [](auto c) { return succeeded(VektamorAPI::fetchNodes(c)); }, "/api/client/nodes", {}},
        EndpointRow{"inboxPlain", [](auto c) { return succeeded(fetchInbox(c, false, {})); },
                    "/api/client/notifications", QJsonObject{{"limit", 50}}},
        EndpointRow{"inboxMarkAllWithIds",
                    [](auto c) {
                        return succeeded(fetchInbox(c, true, {"e1", "e2"}));
                    },
                    "/api/client/notifications",
                    QJsonObject{{"limit", 50}, {"markAll", true}, {"eventIds", QJsonArray{"e1", "e2"}}}},
        EndpointRow{"modeRead",
                    [](auto c) { return succeeded(setConnectionMode(c, std::nullopt)); },
                    "/api/client/connection-mode",
                    {}},
        EndpointRow{"modeSet", [](auto c) { return succeeded(setConnectionMode(c, QString("gaming"))); },
                    "/api/client/connection-mode", QJsonObject{{"connectionMode", "gaming"}}},
        EndpointRow{"sessions",
                    [](auto c) { return succeeded(VektamorAPI::fetchSessions(c)); },
                    "/api/client/sessions",
                    {}},
        EndpointRow{"revoke",
                    [](auto c) { return succeeded(VektamorAPI::revokeSession(c, "s-42")); },
                    "/api/client/sessions/s-42/revoke",
                    {}},
        EndpointRow{"orderlessRead",
                    [](auto c) { return succeeded(setOrderlessAccess(c, std::nullopt, std::nullopt, true)); },
                    "/api/client/orderless-access", QJsonObject{{"tunnelUp", true}}},
        EndpointRow{"orderlessDisableIgnoresCountry",
                    [](auto c) { return succeeded(setOrderlessAccess(c, false, QString("ee"), false)); },
                    "/api/client/orderless-access", QJsonObject{{"tunnelUp", false}, {"enabled", false}}},
        EndpointRow{"orderlessEnableWithoutCountry",
                    [](auto c) { return succeeded(setOrderlessAccess(c, true, std::nullopt, false)); },
                    "/api/client/orderless-access", QJsonObject{{"tunnelUp", false}, {"enabled", true}}},
        EndpointRow{
            "orderlessEnableWithEmptyCountry",
            [](auto c) { return succeeded(setOrderlessAccess(c, true, QString(""), true)); },
            "/api/client/orderless-access",
            QJsonObject{{"tunnelUp", true}, {"enabled", true}, {"country", ""}, {"mechanism", "node"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty config fails as a server error carrying the account status message, even an empty one.
// A reply with no config key fails with the fixed unexpected-response sentence, still as a server
// error rather than badResponse.
TEST_F(PanelPipelineTest, ConfigWithoutProfileFailsWithTheStatusMessage) {
    m_server->reply(200, R"({"config":"","accountStatus":{"state":"blocked","message":"Plan expired"}})");
    auto result = runTask(fetchConfig(credentials(), std::nullopt, false));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), VektamorAPIError::server(QStringLiteral("Plan expired")));

    m_server->reply(200, R"({"config":"","accountStatus":{"state":"blocked","message":""}})");
    result = runTask(fetchConfig(credentials(), std::nullopt, false));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), VektamorAPIError::server(QString()));

    m_server->reply(200, R"({"accountLabel":"alice"})");
    result = runTask(fetchConfig(credentials(), std::nullopt, false));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              VektamorAPIError::server(QStringLiteral("Vektamor returned an unexpected response.")));
}

// ok false and status 500 are both ignored: with no error text, any reply counts as a successful
// revocation.
TEST_F(PanelPipelineTest, RevokeReturnsOnAnyReplyWithoutErrorText) {
    m_server->reply(200, R"({"ok":false})");
    EXPECT_TRUE(runTask(VektamorAPI::revokeSession(credentials(), "s1")).ok());
    m_server->reply(500, R"({})");
    EXPECT_TRUE(runTask(VektamorAPI::revokeSession(credentials(), "s1")).ok());
}

// The id is percent-encoded as one path segment: slash, ?, =, #, space and % are all escaped, so
// %2F becomes %252F, and the dots stay but cannot form a segment of their own.
TEST_F(PanelPipelineTest, RevokeEncodesTheIdAsOneSegment) {
    EXPECT_TRUE(runTask(VektamorAPI::revokeSession(credentials(), "../../admin?x=1#y %2F")).ok());
    EXPECT_EQ(onlyRequest().target, "/api/client/sessions/..%2F..%2Fadmin%3Fx%3D1%23y%20%252F/revoke");
}

// Empty, . and .. cannot stand as a path segment, so each is refused with badResponse before
// anything is sent.
TEST_F(PanelPipelineTest, RevokeRefusesIdsThatAreNoSegment) {
    for (const char* id : {"", ".", ".."}) {
        const auto result = runTask(VektamorAPI::revokeSession(credentials(), QString::fromUtf8(id)));
        ASSERT_FALSE(result.ok()) << id;
        EXPECT_EQ(result.error().kind(), Kind::badResponse);
    }
    EXPECT_TRUE(m_server->requests().isEmpty());
}

// Without a token the report fails with a sign-in text as a server error, and nothing reaches the
// server.
TEST_F(PanelPipelineTest, DiagnosticsReportWithoutTokenSendsNothing) {
    const auto result = runTask(VektamorAPI::sendDiagnosticsReport("alice", std::nullopt, {"a"}, true));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), VektamorAPIError::server(QStringLiteral("Sign in again to send a report.")));
    EXPECT_TRUE(m_server->requests().isEmpty());
}

// The report body holds only username, sessionToken and logs, with no Accept header and no
// password anywhere. Its single log entry carries level info, category diagnostics-test, the app
// version with the macos prefix, and a meta object holding results, tunnelUp, os and the device
// id.
TEST_F(PanelPipelineTest, DiagnosticsReportCarriesNoPassword) {
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
    ASSERT_TRUE(runTask(VektamorAPI::sendDiagnosticsReport("alice", QString("tok-9"), {}, false)).ok());
    QCoreApplication::setApplicationVersion(QString());
    const auto request = onlyRequest();
    EXPECT_EQ(request.target, "/api/client/logs");
    EXPECT_EQ(request.headers.count("Accept"), 0u);
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
    const QJsonObject body = request.json();
    EXPECT_EQ(keySet(body), (QSet<QString>{"username", "sessionToken", "logs"}));
    EXPECT_EQ(body["sessionToken"], "tok-9");
    const QJsonArray logs = body["logs"].toArray();
    ASSERT_EQ(logs.size(), 1);
    const QJsonObject entry = logs[0].toObject();
    EXPECT_EQ(keySet(entry),
              (QSet<QString>{"level", "category", "message", "username", "appVersion", "hostname", "meta"}));
    EXPECT_EQ(entry["level"], "info");
    EXPECT_EQ(entry["category"], "diagnostics-test");
    EXPECT_EQ(entry["message"], "macOS diagnostics report");
    EXPECT_EQ(entry["appVersion"], "macos-2.0");
    const QJsonObject meta = entry["meta"].toObject();
    EXPECT_EQ(keySet(meta), (QSet<QString>{"results", "tunnelUp", "os", "deviceInstanceId"}));
    EXPECT_EQ(meta["results"], QJsonArray());
    EXPECT_EQ(meta["tunnelUp"], false);
    EXPECT_FALSE(request.body.contains("pa55"));
}

// Report replies go through the same interpretation as other calls, so a session_revoked code
// fails as a revocation.
TEST_F(PanelPipelineTest, DiagnosticsReportFailsLikeAnyPanelCall) {
    m_server->reply(200, R"({"code":"session_revoked"})");
    const auto result = runTask(VektamorAPI::sendDiagnosticsReport("alice", QString("t"), {"x"}, true));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), Kind::sessionRevoked);
}

// The id is made on the first read as a lowercase version-4 UUID, stored in the user defaults and
// returned unchanged after that. Once the stored value is set to empty, the empty value is what
// comes back.
TEST_F(PanelFixture, DeviceIdIsMadeOnceAsLowerCaseUuid) {
    const QString first = deviceInstanceId();
    EXPECT_TRUE(first.contains(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
    EXPECT_EQ(deviceInstanceId(), first);
    EXPECT_EQ(m_defaults->value(QStringLiteral("VektamorDeviceInstanceId")), first);
    m_defaults->setValue(QStringLiteral("VektamorDeviceInstanceId"), QString());
    EXPECT_EQ(deviceInstanceId(), QString());
}

// urlWithPath joins base and path with a single slash whether or not the base ends in one.
// configurationError is empty for the default addresses and set for a base URL in another domain,
// for an http base URL in the pinned domain, or for a release-notes URL in another domain.
TEST_F(PanelFixture, AddressesFollowTheSettingsAndMustBePinned) {
    EXPECT_EQ(VektamorAPI::urlWithPath(QUrl("https://panel.example"), "/api/client/config").toString(),
              "https://panel.example/api/client/config");
    EXPECT_EQ(VektamorAPI::urlWithPath(QUrl("https://panel.example/"), "/api/x").toString(),
              "https://panel.example/api/x");
    // The build's own addresses lie in its pinned domain.
    EXPECT_EQ(VektamorAPI::configurationError(), std::nullopt);
    m_defaults->setValue(QLatin1String(VektamorAPI::baseURLKey), QStringLiteral("https://elsewhere.test"));
    EXPECT_TRUE(VektamorAPI::configurationError().has_value());
    m_defaults->setValue(QLatin1String(VektamorAPI::baseURLKey),
                         QStringLiteral("http://") + VektamorPinning::pinnedDomain());
    EXPECT_TRUE(VektamorAPI::configurationError().has_value());
    m_defaults->remove(QLatin1String(VektamorAPI::baseURLKey));
    m_defaults->setValue(QLatin1String(VektamorAPI::releaseNotesURLKey),
                         QStringLiteral("https://cdn.test/feed.json"));
    EXPECT_TRUE(VektamorAPI::configurationError().has_value());
}

} // namespace
