/*
 * Adapts VektamorAPI's calls to the client interface, making each one cancellable through a stop
 * token. Every method hands its endpoint and arguments to forwardPanel, which sets the stopped
 * value to a PanelResult carrying stoppedCallError. forward then runs the call through
 * callWithStop and unlessStopped. fetchReleaseNotes calls forward directly, with an empty list as
 * its stopped value. preconnect prepares the shared pinned session for the API's base URL ahead of
 * the first call.
 */
#include "app/PanelClient.h"

#include "app/TaskHandle.h"
#include "panel/VektamorPinning.h"

namespace {

// Every endpoint goes through here: the stop token reaches the endpoint where it takes one (and
// aborts its reply there), and the caller is released at once on a stop either way.
template <typename Value, typename Fn, typename... Args>
QCoro::Task<Value> forward(Value stopped, std::stop_token stop, Fn fn, Args... args) {
    // An empty result means the stop won, and the caller then gets `stopped` instead of an
    // endpoint result. The arguments are taken by value and moved, so the coroutine frame owns
    // them for the whole call rather than depending on the caller's values.
    std::optional<Value> result = co_await unlessStopped(callWithStop(fn, stop, std::move(args)...), stop);
    if (!result)
        co_return stopped;
    co_return std::move(*result);
}

// Gives every panel endpoint the same stopped value, so a stopped call reaches callers as an
// ordinary PanelResult error.
template <typename Record, typename Fn, typename... Args>
QCoro::Task<PanelResult<Record>> forwardPanel(std::stop_token stop, Fn fn, Args... args) {
    return forward<PanelResult<Record>>(PanelResult<Record>(stoppedCallError()), std::move(stop), fn,
                                        std::move(args)...);
}

} // namespace

// A stopped call reports a network-kind error with the text "cancelled".
VektamorAPIError stoppedCallError() {
    return VektamorAPIError::network(QStringLiteral("cancelled"));
}

// Runs on the same shared pinned session the endpoints use, aimed at the API's base URL.
void ApiPanelClient::preconnect() {
    PinnedSession::shared().preconnect(VektamorAPI::baseURL());
}

QCoro::Task<PanelResult<VektamorConfigResponse>> ApiPanelClient::fetchConfig(VektamorCredentials credentials,
                                                                             std::optional<QString> nodeId,
                                                                             bool signIn,
                                                                             std::stop_token stop) {
    // nodeId and signIn pass through unchanged after the credentials.
    return forwardPanel<VektamorConfigResponse>(std::move(stop), &VektamorAPI::fetchConfig,
                                                std::move(credentials), std::move(nodeId), signIn);
}

QCoro::Task<PanelResult<VektamorNodesResponse>> ApiPanelClient::fetchNodes(VektamorCredentials credentials,
                                                                           std::stop_token stop) {
    return forwardPanel<VektamorNodesResponse>(std::move(stop), &VektamorAPI::fetchNodes,
                                               std::move(credentials));
}

QCoro::Task<PanelResult<VektamorInboxResponse>> ApiPanelClient::fetchInbox(VektamorCredentials credentials,
                                                                           bool markAll, QStringList eventIds,
                                                                           std::stop_token stop) {
    // markAll and eventIds pass straight through to fetchInbox.
    return forwardPanel<VektamorInboxResponse>(std::move(stop), &VektamorAPI::fetchInbox,
                                               std::move(credentials), markAll, std::move(eventIds));
}

QCoro::Task<PanelResult<VektamorConnectionModeResponse>>
ApiPanelClient::setConnectionMode(VektamorCredentials credentials, std::optional<QString> mode,
                                  std::stop_token stop) {
    return forwardPanel<VektamorConnectionModeResponse>(std::move(stop), &VektamorAPI::setConnectionMode,
                                                        std::move(credentials), std::move(mode));
}

QCoro::Task<PanelResult<VektamorSessionsResponse>>
ApiPanelClient::fetchSessions(VektamorCredentials credentials, std::stop_token stop) {
    return forwardPanel<VektamorSessionsResponse>(std::move(stop), &VektamorAPI::fetchSessions,
                                                  std::move(credentials));
}

QCoro::Task<PanelResult<PanelDone>> ApiPanelClient::revokeSession(VektamorCredentials credentials,
                                                                  QString sessionId, std::stop_token stop) {
    return forwardPanel<PanelDone>(std::move(stop), &VektamorAPI::revokeSession, std::move(credentials),
                                   std::move(sessionId));
}

QCoro::Task<PanelResult<VektamorOrderlessAccess>>
ApiPanelClient::setOrderlessAccess(VektamorCredentials credentials, std::optional<bool> enabled,
                                   std::optional<QString> country, bool tunnelUp, std::stop_token stop) {
    // enabled, country and tunnelUp are forwarded as given; absent optionals stay absent.
    return forwardPanel<VektamorOrderlessAccess>(std::move(stop), &VektamorAPI::setOrderlessAccess,
                                                 std::move(credentials), enabled, std::move(country),
                                                 tunnelUp);
}

QCoro::Task<PanelResult<PanelDone>> ApiPanelClient::sendDiagnosticsReport(QString username,
                                                                          std::optional<QString> sessionToken,
                                                                          QStringList results, bool tunnelUp,
                                                                          std::stop_token stop) {
    // Takes a username and an optional session token in place of credentials.
    return forwardPanel<PanelDone>(std::move(stop), &VektamorAPI::sendDiagnosticsReport, std::move(username),
                                   std::move(sessionToken), std::move(results), tunnelUp);
}

QCoro::Task<QList<VektamorReleaseEntry>> ApiPanelClient::fetchReleaseNotes(std::stop_token stop) {
    // Release notes come back as a plain list, not a PanelResult, so a stop gives an empty list
    // that looks the same as having no notes.
    return forward<QList<VektamorReleaseEntry>>({}, std::move(stop), &VektamorAPI::fetchReleaseNotes);
}
