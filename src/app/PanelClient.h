#pragma once

#include "panel/VektamorAPI.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

// The panel endpoints the store calls. Every call takes the stop token of the task that makes it;
// a stopped call gives up its reply at once and answers with a network error nobody shows.
class PanelClient {
public:
    virtual ~PanelClient() = default;

    // Opens the connection to the panel ahead of a request the user is about to make; nothing is
    // sent. A hint only: clients without a connection to keep do nothing.
    virtual void preconnect() {}

    virtual QCoro::Task<PanelResult<VektamorConfigResponse>> fetchConfig(VektamorCredentials credentials,
                                                                         std::optional<QString> nodeId,
                                                                         bool signIn,
                                                                         std::stop_token stop) = 0;
    virtual QCoro::Task<PanelResult<VektamorNodesResponse>> fetchNodes(VektamorCredentials credentials,
                                                                       std::stop_token stop) = 0;
    virtual QCoro::Task<PanelResult<VektamorInboxResponse>>
    fetchInbox(VektamorCredentials credentials, bool markAll, QStringList eventIds, std::stop_token stop) = 0;
    // Without a mode: the read-only form.
    virtual QCoro::Task<PanelResult<VektamorConnectionModeResponse>>
    setConnectionMode(VektamorCredentials credentials, std::optional<QString> mode, std::stop_token stop) = 0;
    virtual QCoro::Task<PanelResult<VektamorSessionsResponse>> fetchSessions(VektamorCredentials credentials,
                                                                             std::stop_token stop) = 0;
    virtual QCoro::Task<PanelResult<PanelDone>> revokeSession(VektamorCredentials credentials,
                                                              QString sessionId, std::stop_token stop) = 0;
    // Without `enabled`: only reports whether the tunnel is up.
    virtual QCoro::Task<PanelResult<VektamorOrderlessAccess>>
    setOrderlessAccess(VektamorCredentials credentials, std::optional<bool> enabled,
                       std::optional<QString> country, bool tunnelUp, std::stop_token stop) = 0;
    virtual QCoro::Task<PanelResult<PanelDone>> sendDiagnosticsReport(QString username,
                                                                      std::optional<QString> sessionToken,
                                                                      QStringList results, bool tunnelUp,
                                                                      std::stop_token stop) = 0;
    // Empty on any failure.
    virtual QCoro::Task<QList<VektamorReleaseEntry>> fetchReleaseNotes(std::stop_token stop) = 0;
};

// What a stopped call answers.
VektamorAPIError stoppedCallError();

// The panel client over the built endpoints.
class ApiPanelClient final : public PanelClient {
public:
    void preconnect() override;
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
};
