/*
 * Implements the scripted client's lookups over its call log and routes each panel request into
 * the shared respond coroutine. Every request packs its arguments into a QVariantMap under fixed
 * keys, so tests can read what was sent from the Call record. Optional arguments are inserted only
 * when present, so an absent key means the caller passed nothing. Release notes bypass the queue
 * and hold path entirely.
 */
#include "app/ScriptedPanelClient.h"

// Counts every logged call to the endpoint, whether it was answered, held or stopped.
int ScriptedPanelClient::count(const QString& endpoint) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const auto& call) { return call->endpoint == endpoint; }));
}

std::shared_ptr<ScriptedPanelClient::Call> ScriptedPanelClient::nth(const QString& endpoint,
                                                                    int index) const {
    // Walks the log in issue order and decrements index only on matching calls, so index 0 is the
    // first call to endpoint; fewer than index + 1 matches give nullptr.
    for (const auto& call : calls) {
        if (call->endpoint == endpoint && index-- == 0)
            return call;
    }
    return nullptr;
}

std::shared_ptr<ScriptedPanelClient::Call> ScriptedPanelClient::last(const QString& endpoint) const {
    // Scans from the newest call backwards, so the most recent call to endpoint is returned.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if ((*it)->endpoint == endpoint)
            return *it;
    }
    return nullptr;
}

QCoro::Task<PanelResult<VektamorConfigResponse>>
ScriptedPanelClient::fetchConfig(VektamorCredentials credentials, std::optional<QString> nodeId, bool signIn,
                                 std::stop_token stop) {
    // signIn is always recorded; nodeId only when set.
    QVariantMap args{{"signIn", signIn}};
    if (nodeId)
        args.insert("nodeId", *nodeId);
    return respond<VektamorConfigResponse>("config", std::move(credentials), args, std::move(stop));
}

QCoro::Task<PanelResult<VektamorNodesResponse>>
ScriptedPanelClient::fetchNodes(VektamorCredentials credentials, std::stop_token stop) {
    return respond<VektamorNodesResponse>("nodes", std::move(credentials), {}, std::move(stop));
}

QCoro::Task<PanelResult<VektamorInboxResponse>>
ScriptedPanelClient::fetchInbox(VektamorCredentials credentials, bool markAll, QStringList eventIds,
                                std::stop_token stop) {
    return respond<VektamorInboxResponse>("inbox", std::move(credentials),
                                          {{"markAll", markAll}, {"eventIds", eventIds}}, std::move(stop));
}

QCoro::Task<PanelResult<VektamorConnectionModeResponse>>
ScriptedPanelClient::setConnectionMode(VektamorCredentials credentials, std::optional<QString> mode,
                                       std::stop_token stop) {
    QVariantMap args;
    if (mode)
        args.insert("mode", *mode);
    return respond<VektamorConnectionModeResponse>("mode", std::move(credentials), args, std::move(stop));
}

QCoro::Task<PanelResult<VektamorSessionsResponse>>
ScriptedPanelClient::fetchSessions(VektamorCredentials credentials, std::stop_token stop) {
    return respond<VektamorSessionsResponse>("sessions", std::move(credentials), {}, std::move(stop));
}

QCoro::Task<PanelResult<PanelDone>>
ScriptedPanelClient::revokeSession(VektamorCredentials credentials, QString sessionId, std::stop_token stop) {
    return respond<PanelDone>("revoke", std::move(credentials), {{"sessionId", sessionId}}, std::move(stop));
}

QCoro::Task<PanelResult<VektamorOrderlessAccess>>
ScriptedPanelClient::setOrderlessAccess(VektamorCredentials credentials, std::optional<bool> enabled,
                                        std::optional<QString> country, bool tunnelUp, std::stop_token stop) {
    QVariantMap args{{"tunnelUp", tunnelUp}};
    if (enabled)
        args.insert("enabled", *enabled);
    if (country)
        args.insert("country", *country);
    return respond<VektamorOrderlessAccess>("orderless", std::move(credentials), args, std::move(stop));
}

QCoro::Task<PanelResult<PanelDone>>
ScriptedPanelClient::sendDiagnosticsReport(QString username, std::optional<QString> sessionToken,
                                           QStringList results, bool tunnelUp, std::stop_token stop) {
    // The report takes no credentials, so a credentials value is built from the username, an empty
    // second field and the session token.
    return respond<PanelDone>("report", {username, QString(), sessionToken},
                              {{"results", results}, {"tunnelUp", tunnelUp}}, std::move(stop));
}

QCoro::Task<QList<VektamorReleaseEntry>> ScriptedPanelClient::fetchReleaseNotes(std::stop_token) {
    // Logs a call that is already answered and returns the preset releases at once; it never
    // queues or holds, and it ignores the stop token.
    auto call = std::make_shared<Call>();
    call->endpoint = "releases";
    call->answered = true;
    calls.push_back(call);
    co_return releases;
}
