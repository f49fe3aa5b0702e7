/*
 * Test double for PanelClient that logs every request as a shared Call. Each request is either
 * answered from a per-endpoint FIFO of preset replies or parked until the test calls answer.
 * Replies are stored type-erased in std::any, so the type given to queue or answer must be exactly
 * the PanelResult the endpoint returns. The public calls log is searched by count, nth and last.
 * Call records are shared with the pending coroutines, so a test can inspect a call while it is
 * held.
 */
#pragma once

#include "app/PanelClient.h"
#include "app/TaskHandle.h"

#include <QVariantMap>
#include <any>
#include <deque>
#include <map>
#include <memory>
#include <vector>

// A panel client for store tests: replies queued per endpoint are given at once, in order; a call
// with no queued reply is held until the test answers it (in any order). A stopped call gives up
// at once, as the real one does.
class ScriptedPanelClient final : public PanelClient {
public:
    struct Call {
        QString endpoint;
        VektamorCredentials credentials;
        QVariantMap args;
        // Set once the stop token fires on a held call; such a call can no longer be answered.
        bool stopped = false;
        // True for calls answered from the queue, calls answered by the test, and release-note
        // calls.
        bool answered = false;
        std::function<void(std::any)> reply; // set while held
    };

    // Queued replies are consumed first in, first out by later calls to the same endpoint; a reply
    // queued after a call is already held does not reach it, since only new calls read the queue.
    template <typename R> void queue(const QString& endpoint, PanelResult<R> reply) {
        m_queued[endpoint].push_back(std::any(std::move(reply)));
    }
    // Answers the index-th call of `endpoint` (counting from 0), which must be held.
    template <typename R> bool answer(const QString& endpoint, int index, PanelResult<R> reply) {
        const std::shared_ptr<Call> call = nth(endpoint, index);
        // Refuses missing, already answered, stopped or never-held calls; a call answered from the
        // queue has no reply callback.
        if (!call || call->answered || call->stopped || !call->reply)
            return false;
        call->answered = true;
        // std::exchange empties reply before the callback runs, so the same call cannot be resumed
        // twice.
        std::exchange(call->reply, nullptr)(std::any(std::move(reply)));
        return true;
    }

    // Only counts preconnect requests.
    void preconnect() override { ++preconnects; }
    int preconnects = 0;

    int count(const QString& endpoint) const;
    std::shared_ptr<Call> nth(const QString& endpoint, int index) const;
    std::shared_ptr<Call> last(const QString& endpoint) const;

    // Every call in issue order, whether queued, held or stopped.
    std::vector<std::shared_ptr<Call>> calls;
    QList<VektamorReleaseEntry> releases;

    QCoro::Task<PanelResult<VektamorConfigResponse>> fetchConfig(VektamorCredentials credentials,
                                                                 std::optional<QString> nodeId, bool signIn,
                                                                 std::stop_token stop) override;
    QCoro::Task<PanelResult<VektamorNodesResponse>> fetchNodes(VektamorCredentials credentials,
                                                               std::stop_token stop) override;
    QCoro::Task<PanelResult<VektamorInboxResponse>> fetchInbox(VektamorCredentials credentials, bool markAll,
                                                               QStringList eventIds,
                                                               std::stop_token stop) override;
    QCoro::Task<PanelResult<VektamorConnectionModeResponse>>
    setConnectionMode(VektamorCredentials credentials, std::optional<QString> mode,
                      std::stop_token stop) override;
    QCoro::Task<PanelResult<VektamorSessionsResponse>> fetchSessions(VektamorCredentials credentials,
                                                                     std::stop_token stop) override;
    QCoro::Task<PanelResult<PanelDone>> revokeSession(VektamorCredentials credentials, QString sessionId,
                                                      std::stop_token stop) override;
    QCoro::Task<PanelResult<VektamorOrderlessAccess>>
    setOrderlessAccess(VektamorCredentials credentials, std::optional<bool> enabled,
                       std::optional<QString> country, bool tunnelUp, std::stop_token stop) override;
    QCoro::Task<PanelResult<PanelDone>> sendDiagnosticsReport(QString username,
                                                              std::optional<QString> sessionToken,
                                                              QStringList results, bool tunnelUp,
                                                              std::stop_token stop) override;
    QCoro::Task<QList<VektamorReleaseEntry>> fetchReleaseNotes(std::stop_token stop) override;

private:
    template <typename R>
    QCoro::Task<PanelResult<R>> respond(QString endpoint, VektamorCredentials credentials, QVariantMap args,
                                        std::stop_token stop) {
        // The call is logged before the queue is checked, so count and nth include calls answered
        // from the queue.
        auto call = std::make_shared<Call>();
        call->endpoint = endpoint;
        call->credentials = std::move(credentials);
        call->args = std::move(args);
        calls.push_back(call);
        auto& queued = m_queued[endpoint];
        if (!queued.empty()) {
            std::any reply = std::move(queued.front());
            queued.pop_front();
            call->answered = true;
            // std::any_cast throws std::bad_any_cast if the queued reply was stored with a
            // different R.
            co_return std::any_cast<PanelResult<R>>(std::move(reply));
        }
        // hold parks the completion callback on the call, and answer later invokes it.
        const std::function<void(std::function<void(std::any)>)> hold =
            [call](std::function<void(std::any)> done) { call->reply = std::move(done); };
        QCoro::Task<std::any> held = awaitCompletion<std::any>(hold);
        // unlessStopped yields an empty optional when stop fires before an answer, which becomes
        // the stopped-call error.
        std::optional<std::any> reply = co_await unlessStopped(std::move(held), stop);
        if (!reply) {
            call->stopped = true;
            // Dropping the callback makes answer refuse this call.
            call->reply = nullptr;
            co_return stoppedCallError();
        }
        co_return std::any_cast<PanelResult<R>>(std::move(*reply));
    }

    // Per-endpoint reply queues; operator[] in respond creates an empty deque for endpoints that
    // were never queued.
    std::map<QString, std::deque<std::any>> m_queued;
};
