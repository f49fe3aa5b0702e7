/*
 * Simulates the panel's client API for local runs: three loopback servers, two notices,
 * maintenance and plan state, and device sessions for the demo account. handle and the other
 * public entry points take m_mutex. The private helpers they call (authenticate, sessionWithToken,
 * openSession, applyMaintenance, saveSessions) expect that lock to be held already. Each endpoint
 * handler starts with authenticate, which checks the demo credentials and then finds the session
 * by its token, answers for a revoked one, or opens a new one on sign-in. Sessions outlast
 * restarts through the file given to keepSessionsIn, which keeps a SHA-256 digest of each token
 * with the device's keys and slot.
 */
#include "StubAccount.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/core/Files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Uses a freshly generated PrivateKey's raw bytes as the random source and returns them as
// lowercase hex, two characters per byte.
QString randomToken() {
    const PrivateKey random;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(random.rawValue().data()),
                                          static_cast<qsizetype>(random.rawValue().size()))
                                   .toHex());
}

// 127.8.x.y with y from 2 to 251 (.1 is the gateway), x counting on for many sign-ins.
QString tunnelAddress(int slot) {
    const int index = std::max(slot, 0);
    return QStringLiteral("127.8.%1.%2/32").arg((index / 250) % 256).arg(index % 250 + 2);
}

// What the sessions file keeps of a token: enough to know it again, not enough to use it.
QByteArray tokenDigest(const QString& token) {
    // The hex of a SHA-256 is always 64 characters, which is the length keepSessionsIn demands of
    // a stored digest.
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// The connection modes on offer, in the order the panel lists them.
QJsonArray connectionModes() {
    // The same array is both the list offered to clients and the set that connectionMode checks a
    // requested mode against.
    return QJsonArray{"dpi", "gaming"};
}

QJsonObject error(const QString& text) {
    return QJsonObject{{"error", text}};
}

// The servers the stub lists, in list order.
struct StubListedServer {
    const char* id;
    const char* name;
    const char* country;
    int loadPct;
};

// The order here is the order of m_servers, so a server's index decides its default port in the
// constructor.
constexpr StubListedServer stubServerList[] = {
    {"ee-tallinn-1", "Tallinn 1", "EE", 23},
    {"fi-helsinki-1", "Helsinki 1", "FI", 41},
    {"de-frankfurt-1", "Frankfurt 1", "DE", 67},
};

} // namespace

// Reads only the fixed table and gives each server's id and display name in list order.
std::vector<std::pair<std::string, QString>> StubAccount::listedServers() {
    std::vector<std::pair<std::string, QString>> servers;
    for (const StubListedServer& server : stubServerList)
        servers.emplace_back(server.id, QString::fromUtf8(server.name));
    return servers;
}

// Makes one entry per table server. A kept server with the same id supplies its port and private
// key, so profiles that clients already hold keep working. Otherwise the port is 51820 plus the
// index (Frankfurt 1, index 2, gets 51822) and a new key is made. Kept servers with other ids are
// ignored.
StubAccount::StubAccount(const std::vector<KeptServer>& servers) {
    for (std::size_t index = 0; index < std::size(stubServerList); ++index) {
        const StubListedServer& server = stubServerList[index];
        const auto kept = std::find_if(servers.begin(), servers.end(),
                                       [&server](const KeptServer& place) { return place.id == server.id; });
        const bool found = kept != servers.end();
        m_servers.push_back({server.id, server.name, server.country, "Europe",
                             found ? kept->port : 51820 + static_cast<int>(index), server.loadPct,
                             found ? kept->privateKey : PrivateKey()});
    }
    m_notices.push_back(
        {"n-welcome", "Welcome to Vektamor", "Your demo plan is ready.", now(), false, false});
    m_notices.push_back({"n-maintenance", "Planned maintenance",
                         "Frankfurt 1 restarts on Sunday at 03:00 UTC for a few minutes.", now(), false,
                         true});
}

// Stores the file path first, so a missing file is not an error: sessions start empty and the
// first save creates the file. An existing file that cannot be read, a failed existence check, or
// text that is not a JSON object sets problem and returns false. Loaded sessions are appended to
// m_sessions.
bool StubAccount::keepSessionsIn(const std::filesystem::path& file, std::string& problem) {
    std::lock_guard lock(m_mutex);
    m_sessionsFile = file;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code missing;
        if (!std::filesystem::exists(file, missing) && !missing)
            return true;
        problem = "cannot read " + file.string();
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        problem = file.string() + " is not a sessions file";
        return false;
    }
    const QJsonObject kept = document.object();
    // nextSlot defaults to 1 and is raised past every loaded slot, so new sign-ins never reuse
    // one. For example, a stored nextSlot of 2 with slots 1 and 4 gives 5.
    int nextSlot = kept.value("nextSlot").toInt(1);
    bool keysMade = false;
    for (const QJsonValue& value : kept.value("sessions").toArray()) {
        const QJsonObject entry = value.toObject();
        const QString id = entry.value("id").toString();
        const QByteArray digest = entry.value("tokenSha256").toString().toLatin1();
        // Entries with no id, or whose digest is not the 64 hex characters of a SHA-256, are
        // skipped rather than failing the load.
        if (id.isEmpty() || digest.size() != 64)
            continue;
        // Slots below 1, including a missing slot read as 0, become 1.
        const int slot = std::max(entry.value("slot").toInt(), 1);
        nextSlot = std::max(nextSlot, slot + 1);
        // The device's keys as the last run made them, so that its profile for a server stays the
        // same; new ones, saved below, for a session kept without keys (by an older stub) or with
        // something else in their place.
        std::optional<PrivateKey> deviceKey =
            PrivateKey::fromBase64(entry.value("deviceKey").toString().toStdString());
        std::optional<PreSharedKey> presharedKey =
            PreSharedKey::fromBase64(entry.value("presharedKey").toString().toStdString());
        if (!deviceKey || !presharedKey) {
            deviceKey = PrivateKey();
            presharedKey = PreSharedKey(PrivateKey().rawValue());
            keysMade = true;
        }
        // A loaded session starts with an empty token, which sessionWithToken fills in when the
        // device presents it. It is marked as not revoked, because saveSessions never writes
        // revoked ones.
        m_sessions.push_back({id, QString(), digest, entry.value("hostname").toString(),
                              entry.value("deviceType").toString(), entry.value("connectedAt").toString(),
                              entry.value("lastActiveAt").toString(), false, entry.value("isAdmin").toBool(),
                              slot, *deviceKey, *presharedKey});
    }
    m_nextSlot = nextSlot;
    // Rewriting the file at once stores the freshly made keys, so the next run loads the same
    // ones.
    if (keysMade)
        saveSessions();
    return true;
}

// Does nothing until keepSessionsIn has set a file. Revoked sessions are left out, so a revocation
// persists as the session's absence. The whole file is rewritten on each call.
void StubAccount::saveSessions() const {
    if (m_sessionsFile.empty())
        return;
    QJsonArray sessions;
    for (const Session& session : m_sessions) {
        if (session.revoked)
            continue;
        sessions.append(
            QJsonObject{{"id", session.id},
                        {"tokenSha256", QString::fromLatin1(session.tokenDigest)},
                        {"hostname", session.hostname},
                        {"deviceType", session.deviceType},
                        {"connectedAt", session.connectedAt},
                        {"lastActiveAt", session.lastActiveAt},
                        {"isAdmin", session.isAdmin},
                        {"slot", session.slot},
                        {"deviceKey", QString::fromStdString(session.deviceKey.base64Key())},
                        {"presharedKey", QString::fromStdString(session.presharedKey.base64Key())}});
    }
    // A failed write is only reported on stderr; the in-memory sessions stay as they are.
    const QByteArray text = QJsonDocument(QJsonObject{{"nextSlot", m_nextSlot}, {"sessions", sessions}})
                                .toJson(QJsonDocument::Indented);
    // Closed to others like the server's key: it holds the devices' keys.
    if (const std::error_code error = platform::writeFileAtomically(
            m_sessionsFile, std::string_view(text.constData(), text.size()), 0600))
        std::fprintf(stderr, "panel-stub: cannot save the sessions in %s: %s\n", m_sessionsFile.c_str(),
                     error.message().c_str());
}

// Matches on the digest of the presented token, so sessions loaded from the file, which kept only
// digests, still match. An empty token never matches. Revoked sessions are returned too, and
// callers check revoked themselves.
StubAccount::Session* StubAccount::sessionWithToken(const QString& token) {
    if (token.isEmpty())
        return nullptr;
    const QByteArray digest = tokenDigest(token);
    for (Session& session : m_sessions) {
        if (session.tokenDigest != digest)
            continue;
        // A session loaded from the file learns its token from the device that holds it.
        if (session.token.isEmpty())
            session.token = token;
        return &session;
    }
    return nullptr;
}

// Pairs each server's display name with its loopback address and port, in list order.
std::vector<std::pair<QString, QString>> StubAccount::serverEndpoints() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<QString, QString>> endpoints;
    for (const Server& server : m_servers)
        endpoints.emplace_back(server.name, QStringLiteral("127.0.0.1:%1").arg(server.port));
    return endpoints;
}

// Locking wrapper for callers outside a request. switchMaintenance already holds the lock, so it
// calls applyMaintenance directly instead of taking the lock again.
void StubAccount::setMaintenance(bool on, const QString& message) {
    std::lock_guard lock(m_mutex);
    applyMaintenance(on, message);
}

void StubAccount::applyMaintenance(bool on, const QString& message) {
    m_maintenance = on;
    m_maintenanceMessage = message;
    // The change time is whole seconds since the epoch, stored as a double for the JSON number in
    // serverInfo.
    m_maintenanceUpdatedAt = static_cast<double>(QDateTime::currentSecsSinceEpoch());
}

// Needs the demo user name and password together with a live session's token. Any missing part
// gives 401. Unlike authenticate, it neither updates lastActiveAt nor answers with the
// revoked-session forms.
StubAccount::Reply StubAccount::switchMaintenance(const QJsonObject& request) {
    std::lock_guard lock(m_mutex);
    const bool demoCredentials = request.value("username").toString() == QLatin1String(demoUsername) &&
                                 request.value("password").toString() == QLatin1String(demoPassword);
    const Session* session =
        demoCredentials ? sessionWithToken(request.value("sessionToken").toString()) : nullptr;
    if (!session || session->revoked)
        return {401, error(QStringLiteral("Sign in first."))};
    applyMaintenance(request.value("maintenanceMode").toBool(), request.value("message").toString());
    return {200, QJsonObject{{"ok", true}}};
}

// Drops as many leading characters as the prefix has and dispatches on the rest. For example,
// "/api/client/sessions/abc/revoke" revokes session "abc". Any other path gets 404 without a
// credential check. The lock is held for the whole handler.
StubAccount::Reply StubAccount::handle(const QString& path, const QJsonObject& request) {
    std::lock_guard lock(m_mutex);
    static const QString prefix = QStringLiteral("/api/client/");
    const QString endpoint = path.mid(prefix.size());
    if (endpoint == QLatin1String("config"))
        return config(request);
    if (endpoint == QLatin1String("nodes"))
        return nodes(request);
    if (endpoint == QLatin1String("notifications"))
        return notifications(request);
    if (endpoint == QLatin1String("connection-mode"))
        return connectionMode(request);
    if (endpoint == QLatin1String("sessions"))
        return sessions(request);
    if (endpoint == QLatin1String("orderless-access"))
        return orderless(request);
    if (endpoint == QLatin1String("logs"))
        return logs(request);
    const QStringList parts = endpoint.split(u'/');
    if (parts.size() == 3 && parts[0] == QLatin1String("sessions") && parts[2] == QLatin1String("revoke"))
        return revoke(parts[1], request);
    return {404, error(QStringLiteral("Unknown endpoint."))};
}

// Returns the caller's session, or null with reply set. The user name must be the demo one, and so
// must the password unless tokenOnly is set. A live token gets its lastActiveAt refreshed and is
// returned. An unknown or revoked token ends the request unless signIn is set, in which case a new
// session is opened. With no token, only a sign-in that is not tokenOnly opens a session.
StubAccount::Session* StubAccount::authenticate(const QJsonObject& request, bool signIn, Reply& reply,
                                                bool tokenOnly) {
    const QJsonValue token = request.value("sessionToken");
    const QString username = request.value("username").toString();
    const bool passwordWrong =
        !tokenOnly && request.value("password").toString() != QLatin1String(demoPassword);
    if (username != QLatin1String(demoUsername) || passwordWrong) {
        reply = {401, error(QStringLiteral("Wrong user name or password."))};
        return nullptr;
    }
    if (token.isString() && !token.toString().isEmpty()) {
        if (Session* session = sessionWithToken(token.toString()); session && !session->revoked) {
            session->lastActiveAt = now();
            return session;
        }
        if (!signIn) {
            // Revoked or unknown sessions are answered in each of the panel's three forms in turn.
            const QString message = QStringLiteral("This device was signed out.");
            // The counter is shared by all requests. Replies rotate through a 401 with
            // sessionRevoked, a 200 with code, then a 200 with accountStatus, and the fourth
            // starts over.
            switch (m_revokedReplies++ % 3) {
            case 0:
                reply = {401, QJsonObject{{"sessionRevoked", true}, {"error", message}}};
                break;
            case 1:
                reply = {200, QJsonObject{{"code", "session_revoked"}}};
                break;
            default:
                reply = {200, QJsonObject{{"accountStatus", QJsonObject{{"state", "session_revoked"},
                                                                        {"title", "Signed out"},
                                                                        {"message", message}}}}};
                break;
            }
            return nullptr;
        }
    }
    if (!signIn || tokenOnly) {
        reply = {401, error(QStringLiteral("Sign in first."))};
        return nullptr;
    }
    return &openSession(request);
}

// Every field is new: a random token (kept as-is in memory and as a digest for saving), the next
// slot, a fresh device key, and a preshared key taken from a new private key's raw bytes. The
// first session created while m_sessions is empty becomes the admin. Loaded and revoked entries
// stay in m_sessions, so they count too. The session is saved at once so its digest and keys
// outlast a restart.
StubAccount::Session& StubAccount::openSession(const QJsonObject& request) {
    const QString token = randomToken();
    Session session{QUuid::createUuid().toString(QUuid::WithoutBraces),
                    token,
                    tokenDigest(token),
                    request.value("hostname").toString(),
                    request.value("clientPlatform").toString(),
                    now(),
                    now(),
                    false,
                    m_sessions.empty(),
                    m_nextSlot++,
                    PrivateKey(),
                    PreSharedKey(PrivateKey().rawValue())};
    m_sessions.push_back(std::move(session));
    saveSessions();
    return m_sessions.back();
}

QJsonObject StubAccount::nodeJson(const Server& server) const {
    return QJsonObject{{"id", server.id},
                       {"name", server.name},
                       {"country", server.country},
                       {"region", server.region},
                       {"publicIp", "127.0.0.1"},
                       {"port", server.port},
                       {"loadPct", server.loadPct},
                       {"isLegacy", false},
                       // The same loopback port answers the route probes over TCP.
                       {"tcpBridgePort", server.port},
                       // A front name the HTTPS transport accepts (a name under .localhost stays on
                       // this machine), so that the connect walk's HTTPS attempt runs.
                       {"wss", QJsonObject{{"host", "wss.localhost"}, {"path", "/ws/" + server.id}}}};
}

// The maintenance fields are always sent; the message goes under both keys only when it is set.
QJsonObject StubAccount::serverInfo() const {
    QJsonObject info{{"panelVersion", "stub-1.0"},
                     {"maintenanceMode", m_maintenance},
                     {"maintenanceKind", "planned"},
                     {"maintenanceUpdatedAt", m_maintenanceUpdatedAt}};
    if (!m_maintenanceMessage.isEmpty()) {
        info.insert("maintenanceMessage", m_maintenanceMessage);
        info.insert("maintenanceMessageEn", m_maintenanceMessage);
    }
    return info;
}

// The country list is fixed, and its three entries differ in their available field: true, absent,
// false. The chosen country is included only once one has been stored.
QJsonObject StubAccount::orderlessJson() const {
    QJsonObject access{
        {"entitled", true},
        {"enabled", m_orderlessEnabled},
        {"countries", QJsonArray{QJsonObject{{"code", "ee"}, {"name", "Estonia"}, {"available", true}},
                                 QJsonObject{{"code", "lv"}, {"name", " Latvia "}},
                                 QJsonObject{{"code", "fi"}, {"name", "Finland"}, {"available", false}}}}};
    if (!m_orderlessCountry.isEmpty())
        access.insert("country", m_orderlessCountry);
    return access;
}

// Fixed demo figures that add up: 50 GB is 50 × 1073741824 = 53687091200 bytes, 1073741824 are
// used, and 53687091200 − 1073741824 = 52613349376 remain. Only the connection mode and orderless
// access reflect stored state, and the expiry is always 30 days from now.
QJsonObject StubAccount::planJson() const {
    return QJsonObject{{"accountType", "demo"},
                       {"accountTypeLabel", "Demo"},
                       {"planSummary", "Demo plan · 50 GB a month · 3 devices"},
                       {"limitGB", 50},
                       {"volumeQuotaPeriod", "month"},
                       {"monthlyLimitGB", 50},
                       {"expiresAt", QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate)},
                       {"durationDays", 30},
                       {"remainingDays", 30},
                       {"usedBytes", 1073741824.0},
                       {"remainingBytes", 52613349376.0},
                       {"effectiveLimitBytes", 53687091200.0},
                       {"periodUsedBytes", 1073741824.0},
                       {"quotaPeriodLabel", "This month"},
                       {"maxDevices", 3},
                       {"expired", false},
                       {"quotaExceeded", false},
                       {"connectionMode", m_connectionMode},
                       {"entitledConnectionModes", connectionModes()},
                       {"connectionModeLocked", false},
                       {"orderlessAccess", orderlessJson()}};
}

QString StubAccount::profileFor(const Session& session, const Server& server) const {
    InterfaceConfiguration interface(session.deviceKey);
    interface.addresses.push_back(*IPAddressRange::parse(tunnelAddress(session.slot).toStdString()));
    interface.dns.push_back(*DNSServer::parse("127.8.0.1"));
    interface.mtu = 1280;
    interface.junkPacketCount = 4;
    interface.junkPacketMinSize = 40;
    interface.junkPacketMaxSize = 70;
    PeerConfiguration peer(server.privateKey.publicKey());
    peer.preSharedKey = session.presharedKey;
    peer.allowedIPs = {*IPAddressRange::parse("0.0.0.0/0"), *IPAddressRange::parse("::/0")};
    peer.endpoint = Endpoint::parse("127.0.0.1:" + std::to_string(server.port));
    peer.persistentKeepAlive = "25";
    const TunnelConfiguration configuration(std::nullopt, interface, {peer});
    return QString::fromStdString(configuration.confText());
}

// A string id must match exactly, or the result is null. With no id, the least-loaded server wins,
// and the first one wins a tie because the comparison is strict. With the table's loads, Tallinn 1
// at 23 is chosen. m_servers always has one entry per table server, so front() has an element.
const StubAccount::Server* StubAccount::chooseServer(const QJsonValue& nodeId) const {
    if (nodeId.isString()) {
        for (const Server& server : m_servers) {
            if (server.id == nodeId.toString())
                return &server;
        }
        return nullptr;
    }
    const Server* best = &m_servers.front();
    for (const Server& server : m_servers) {
        if (server.loadPct < best->loadPct)
            best = &server;
    }
    return best;
}

// Authentication comes first, so a sign-in opens and saves a session even when maintenance then
// answers 503. An unknown nodeId gives 200 with an empty config and a message instead of an error
// status. The reply carries the session token, which is how a device that has just signed in
// learns it.
StubAccount::Reply StubAccount::config(const QJsonObject& request) {
    Reply reply;
    Session* session = authenticate(request, request.value("signIn").toBool(), reply);
    if (!session)
        return reply;
    if (m_maintenance)
        return {503, error(m_maintenanceMessage.isEmpty() ? QStringLiteral("The service is in maintenance.")
                                                          : m_maintenanceMessage)};
    const Server* server = chooseServer(request.value("nodeId"));
    if (!server)
        return {200,
                QJsonObject{{"config", ""},
                            {"accountStatus", QJsonObject{{"state", "active"},
                                                          {"message", "This server is not available."}}}}};
    return {200, QJsonObject{{"config", profileFor(*session, *server)},
                             {"accountLabel", QLatin1String(demoUsername)},
                             {"tunnelIP", tunnelAddress(session->slot)},
                             {"selectedNode", nodeJson(*server)},
                             {"account", planJson()},
                             {"accountStatus", QJsonObject{{"state", "active"}, {"title", "Active"}}},
                             {"serverInfo", serverInfo()},
                             {"sessionToken", session->token},
                             {"sessionId", session->id},
                             {"isAdmin", session->isAdmin}}};
}

StubAccount::Reply StubAccount::nodes(const QJsonObject& request) {
    Reply reply;
    // Listing needs a live session. Because signIn is false, a missing token gets 401 rather than
    // a new session.
    if (!authenticate(request, false, reply))
        return reply;
    QJsonArray list;
    for (const Server& server : m_servers)
        list.append(nodeJson(server));
    return {200,
            QJsonObject{{"nodes", list}, {"connectionMode", m_connectionMode}, {"serverInfo", serverInfo()}}};
}

StubAccount::Reply StubAccount::notifications(const QJsonObject& request) {
    Reply reply;
    if (!authenticate(request, false, reply))
        return reply;
    // Marking happens before listing, so the reply already shows the notices it just marked read.
    // unread counts every notice, not only those within the limit: with limit 1 and nothing read,
    // one item is listed and unread is 2.
    const QJsonArray ids = request.value("eventIds").toArray();
    for (Notice& notice : m_notices) {
        if (request.value("markAll").toBool() || ids.contains(notice.id))
            notice.read = true;
    }
    const qsizetype limit = request.value("limit").toInteger(50);
    QJsonArray items;
    int unread = 0;
    for (const Notice& notice : m_notices) {
        unread += notice.read ? 0 : 1;
        if (items.size() < limit) {
            items.append(QJsonObject{{"id", notice.id},
                                     {"typeKey", "notice"},
                                     {"subject", notice.subject},
                                     {"body", notice.body},
                                     {"createdAt", notice.createdAt},
                                     {"read", notice.read},
                                     {"rtl", false},
                                     {"persistent", notice.persistent}});
        }
    }
    return {200, QJsonObject{{"items", items}, {"unread", unread}}};
}

StubAccount::Reply StubAccount::connectionMode(const QJsonObject& request) {
    Reply reply;
    if (!authenticate(request, false, reply))
        return reply;
    // A missing or non-string mode only reports the current one. An unknown mode gets status 200
    // with an error body and leaves the stored mode unchanged.
    const QJsonValue wanted = request.value("connectionMode");
    if (wanted.isString()) {
        if (!connectionModes().contains(wanted))
            return {200, error(QStringLiteral("This connection mode is not available on your plan."))};
        m_connectionMode = wanted.toString();
    }
    return {200, QJsonObject{{"connectionMode", m_connectionMode},
                             {"locked", false},
                             {"selectable", connectionModes()},
                             {"assignedPackageName", "Demo"}}};
}

// Every live session of the account is listed, the caller's included; revoked ones are left out.
StubAccount::Reply StubAccount::sessions(const QJsonObject& request) {
    Reply reply;
    if (!authenticate(request, false, reply))
        return reply;
    QJsonArray list;
    for (const Session& session : m_sessions) {
        if (session.revoked)
            continue;
        list.append(QJsonObject{{"sessionId", session.id},
                                {"isAdmin", session.isAdmin},
                                {"deviceSlot", session.slot},
                                {"deviceType", session.deviceType},
                                {"hostname", session.hostname},
                                {"connectedAt", session.connectedAt},
                                {"lastActiveAt", session.lastActiveAt}});
    }
    return {200, QJsonObject{{"sessions", list}}};
}

// Any live session may revoke any other, or itself. A missing or already revoked id gives 404. The
// file is saved at once so the revocation outlasts a restart. The in-memory entry stays, marked
// revoked, for authenticate to answer.
StubAccount::Reply StubAccount::revoke(const QString& sessionId, const QJsonObject& request) {
    Reply reply;
    if (!authenticate(request, false, reply))
        return reply;
    for (Session& session : m_sessions) {
        if (session.id == sessionId && !session.revoked) {
            session.revoked = true;
            saveSessions();
            return {200, QJsonObject{{"ok", true}}};
        }
    }
    return {404, error(QStringLiteral("No such session."))};
}

StubAccount::Reply StubAccount::orderless(const QJsonObject& request) {
    Reply reply;
    if (!authenticate(request, false, reply))
        return reply;
    // Only a boolean enabled changes anything. The country is read only when enabling, and it is
    // lowercased, so "EE" is stored as "ee".
    const QJsonValue enabled = request.value("enabled");
    if (enabled.isBool()) {
        m_orderlessEnabled = enabled.toBool();
        const QJsonValue country = request.value("country");
        if (m_orderlessEnabled && country.isString()) {
            const QString code = country.toString().toLower();
            if (code == QLatin1String("fi"))
                return {200, error(QStringLiteral("Local sites are not offered for this country yet."))};
            m_orderlessCountry = code;
        }
    }
    return {200, orderlessJson()};
}

// tokenOnly lets a device send logs with its token and user name but no password. The logs are
// only checked to be an array and are then discarded.
StubAccount::Reply StubAccount::logs(const QJsonObject& request) {
    Reply reply;
    if (!authenticate(request, false, reply, true))
        return reply;
    if (!request.value("logs").isArray())
        return {400, error(QStringLiteral("The report is empty."))};
    return {200, QJsonObject{{"ok", true}}};
}

// Fixed release notes keyed by platform, newest first in each list.
QJsonObject StubAccount::releaseNotes() const {
    auto entry = [](const char* version, const char* date, const char* title, QStringList notes) {
        return QJsonObject{{"version", version},
                           {"date", date},
                           {"title", title},
                           {"notes", QJsonArray::fromStringList(notes)}};
    };
    return QJsonObject{
        {"macos",
         QJsonArray{
             entry("1.2.0", "2026-11-20", "Faster reconnects",
                   {"Reconnects after sleep in under a second.", "Local sites for Latvia."}),
             entry("1.1.0", "2026-09-02", "HTTPS transport", {"Connect over HTTPS where UDP is blocked."}),
             entry("1.0.0", "2026-06-15", "First release", {"Sign in, pick a server, connect."})}},
        {"ios", QJsonArray{entry("1.0.0", "2026-06-15", "First release", {"Sign in and connect."})}}};
}
