#pragma once

#include "panel/PanelRecords.h"
#include "panel/VektamorAPIError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

// User name, password and optional session token handed to every panel call.
struct VektamorCredentials {
    QString username;
    QString password;
    std::optional<QString> sessionToken;
};

// The short version text of this build ("0" when the application sets none).
QString appVersionString();
// This installation's id: a lower-case UUID made on first use and kept in the user defaults.
QString deviceInstanceId();

namespace VektamorAPI {

// Values this client sends to identify its platform.
inline constexpr char clientPlatform[] = "macos";
inline constexpr char appVersionPrefix[] = "macos-";
inline constexpr char osLabelPrefix[] = "macOS ";
inline constexpr char hostnameFallback[] = "Mac";

// Settings that override the build's service addresses.
inline constexpr char baseURLKey[] = "VektamorPanelBaseURL";
inline constexpr char releaseNotesURLKey[] = "VektamorReleaseNotesURL";

// The account-panel API base URL and the release-notes feed URL: the setting when one is stored,
// else the build's default.
QUrl baseURL();
QUrl releaseNotesURL();
// Why the panel client cannot run with these addresses (not https, host outside the pinned
// domain, a base URL with a path); nothing when they are sound. The application refuses to start
// on an error.
std::optional<QString> configurationError();

// `base` with `path` (already percent-encoded, starting with "/") appended.
QUrl urlWithPath(const QUrl& base, const QString& path);

// Longest waits without progress; tests shorten them.
struct Timeouts {
    std::chrono::milliseconds post{30000};
    std::chrono::milliseconds report{20000};
    std::chrono::milliseconds feed{10000};
};
Timeouts timeouts();
void setTimeoutsForTesting(const Timeouts& values);

// A complete POST: URL, headers, body and time-out.
struct PanelRequest {
    QNetworkRequest request;
    QByteArray body;
    std::chrono::milliseconds timeout{30000};
};

// "macOS " and the system version; the computer's name, or "Mac" when it has none.
QString osLabel();
QString hostName();

// The identity keys every post starts from.
QJsonObject identityBody(const VektamorCredentials& credentials);

// Every call below ends at once when its `stop` is requested: the request is aborted and the call
// fails with a network error carrying the platform's cancellation text. A reply body past
// PinnedSession::maxBodyBytes is aborted and counts as an unexpected response.

// Builds the POST to `path` (identity keys with the endpoint keys laid over them) and sends it.
template <typename Record>
QCoro::Task<PanelResult<Record>> post(QString path, VektamorCredentials credentials, QJsonObject endpointKeys,
                                      std::stop_token stop = {});

// Performs the request on the pinned session; a revoked session, then a server error text, then
// the record's decoding decide. The HTTP status plays no part.
template <typename Record>
QCoro::Task<PanelResult<Record>> send(PanelRequest request, std::stop_token stop = {});

// Reads a reply body the way `send` does; public for tests and fuzzing.
template <typename Record> PanelResult<Record> interpretReply(const QByteArray& body);

QCoro::Task<PanelResult<VektamorConfigResponse>> fetchConfig(VektamorCredentials credentials,
                                                             std::optional<QString> nodeId, bool signIn,
                                                             std::stop_token stop = {});
QCoro::Task<PanelResult<VektamorNodesResponse>> fetchNodes(VektamorCredentials credentials,
                                                           std::stop_token stop = {});
QCoro::Task<PanelResult<VektamorInboxResponse>> fetchInbox(VektamorCredentials credentials, bool markAll,
                                                           QStringList eventIds, std::stop_token stop = {});
QCoro::Task<PanelResult<VektamorConnectionModeResponse>>
setConnectionMode(VektamorCredentials credentials, std::optional<QString> mode, std::stop_token stop = {});
QCoro::Task<PanelResult<VektamorSessionsResponse>> fetchSessions(VektamorCredentials credentials,
                                                                 std::stop_token stop = {});
// The id goes into the path as one segment; an empty, "." or ".." id is refused without a request.
QCoro::Task<PanelResult<PanelDone>> revokeSession(VektamorCredentials credentials, QString sessionId,
                                                  std::stop_token stop = {});
QCoro::Task<PanelResult<VektamorOrderlessAccess>>
setOrderlessAccess(VektamorCredentials credentials, std::optional<bool> enabled,
                   std::optional<QString> country, bool tunnelUp, std::stop_token stop = {});
QCoro::Task<PanelResult<PanelDone>> sendDiagnosticsReport(QString username,
                                                          std::optional<QString> sessionToken,
                                                          QStringList results, bool tunnelUp,
                                                          std::stop_token stop = {});

// This platform's release notes, at most 20, in the feed's order; empty on any failure, a stop or
// a feed past the size cap.
QCoro::Task<QList<VektamorReleaseEntry>> fetchReleaseNotes(std::stop_token stop = {});

} // namespace VektamorAPI
