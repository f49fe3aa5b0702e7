/*
 * Plain records for the account panel's JSON replies and the release-notes feed, filled by the
 * decodeValue overloads and, for a whole body, by decodeRecord. Records nest the way the replies
 * do: a config reply carries a node, an account plan and a server info, and the plan carries the
 * orderless-access record. Only the three records with a defaulted operator== also get a qHash, so
 * only they can key a QHash or fill a QSet. A request function takes a record to decode as its
 * reply, which decides the record's type.
 */
#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// Records of the account panel's JSON replies and of the release-notes feed. Field names equal
// the JSON keys; every field is optional except the identifiers.

struct VektamorWssInfo {
    std::optional<QString> host;
    std::optional<QString> path;

    // Member-wise equality on optionals: an absent host and a host of "" compare unequal.
    bool operator==(const VektamorWssInfo&) const = default;
};

// operator== compares every field, the nested wss too. Two snapshots of the same id therefore
// differ when only loadPct moves from 40 to 41, so compare id alone to ask whether two values name
// the same node.
struct VektamorNode {
    QString id;
    QString name;
    std::optional<QString> country;
    std::optional<QString> region;
    std::optional<QString> publicIp;
    std::optional<qint64> port;
    std::optional<qint64> loadPct;
    std::optional<bool> isLegacy;
    std::optional<qint64> tcpBridgePort;
    std::optional<VektamorWssInfo> wss;

    bool operator==(const VektamorNode&) const = default;
};

// code is the only field that must be present; name and available may be missing.
struct VektamorOrderlessCountry {
    QString code;
    std::optional<QString> name;
    std::optional<bool> available;

    bool operator==(const VektamorOrderlessCountry&) const = default;
    // The name when it says more than the code, else the code in capitals.
    QString displayName() const;
};

// Arrives both as the whole reply of setOrderlessAccess and nested in an account plan as
// orderlessAccess.
struct VektamorOrderlessAccess {
    std::optional<bool> entitled;
    std::optional<bool> enabled;
    std::optional<QString> country;
    std::optional<QList<VektamorOrderlessCountry>> countries;
    // When this record comes through interpretReply, a non-empty error string has already become a
    // server error, so at most an empty string reaches the caller here. The same holds for the
    // other reply records' error fields.
    std::optional<QString> error;

    // Countries whose "available" is absent or true, in reply order.
    QList<VektamorOrderlessCountry> availableCountries() const;
};

// Unlike the node records, this one has no operator== and no qHash. Byte counts are held as
// double, not as integers.
struct VektamorAccountPlan {
    std::optional<QString> accountType;
    std::optional<QString> accountTypeLabel;
    std::optional<QString> planSummary;
    std::optional<double> limitGB;
    std::optional<QString> volumeQuotaPeriod;
    std::optional<double> dailyLimitGB;
    std::optional<double> monthlyLimitGB;
    std::optional<QString> expiresAt;
    std::optional<qint64> durationDays;
    std::optional<qint64> remainingDays;
    std::optional<QString> firstUsedAt;
    std::optional<double> usedBytes;
    std::optional<double> remainingBytes;
    std::optional<double> effectiveLimitBytes;
    std::optional<double> periodUsedBytes;
    std::optional<QString> quotaPeriodLabel;
    std::optional<QString> quotaResetAt;
    std::optional<qint64> maxDevices;
    std::optional<bool> expired;
    std::optional<bool> quotaExceeded;
    std::optional<QString> connectionMode;
    std::optional<QList<QString>> entitledConnectionModes;
    std::optional<bool> connectionModeLocked;
    std::optional<QString> assignedPackageName;
    std::optional<VektamorOrderlessAccess> orderlessAccess;
};

struct VektamorAccountStatus {
    // Through interpretReply this is never "session_revoked": a reply with that state fails as a
    // revoked session before decoding.
    QString state;
    std::optional<QString> title;
    std::optional<QString> message;
    std::optional<QString> hint;
};

struct VektamorServerInfo {
    std::optional<QString> panelVersion;
    std::optional<bool> maintenanceMode;
    std::optional<QString> maintenanceMessage;
    std::optional<QString> maintenanceMessageEn;
    std::optional<QString> maintenanceKind;
    std::optional<double> maintenanceUpdatedAt;
};

struct VektamorConfigResponse {
    // fetchConfig treats a reply as a success only when this is present and non-empty. Otherwise
    // it fails, using accountStatus.message as the error text when there is one.
    std::optional<QString> config;
    std::optional<QString> accountLabel;
    std::optional<QString> tunnelIP;
    std::optional<VektamorNode> selectedNode;
    std::optional<VektamorAccountPlan> account;
    std::optional<VektamorAccountStatus> accountStatus;
    std::optional<VektamorServerInfo> serverInfo;
    std::optional<QString> sessionToken;
    std::optional<QString> sessionId;
    std::optional<bool> isAdmin;
    std::optional<QString> error;
};

struct VektamorNodesResponse {
    std::optional<QList<VektamorNode>> nodes;
    std::optional<QString> connectionMode;
    std::optional<VektamorServerInfo> serverInfo;
    std::optional<QString> error;
};

struct VektamorInboxItem {
    QString id;
    std::optional<QString> typeKey;
    std::optional<QString> subject;
    std::optional<QString> body;
    std::optional<QString> createdAt;
    std::optional<bool> read;
    std::optional<bool> rtl;
    std::optional<QString> linkUrl;
    std::optional<QString> linkLabel;
    std::optional<bool> persistent;
};

struct VektamorInboxResponse {
    std::optional<QList<VektamorInboxItem>> items;
    std::optional<qint64> unread;
    std::optional<QString> error;
};

struct VektamorConnectionModeResponse {
    std::optional<QString> connectionMode;
    std::optional<bool> locked;
    std::optional<QList<QString>> selectable;
    std::optional<QString> message;
    std::optional<QString> assignedPackageName;
    std::optional<QString> error;
};

struct VektamorDeviceSession {
    QString sessionId;
    std::optional<bool> isAdmin;
    std::optional<qint64> deviceSlot;
    std::optional<QString> deviceType;
    std::optional<QString> hostname;
    std::optional<QString> connectedAt;
    std::optional<QString> lastActiveAt;
};

struct VektamorSessionsResponse {
    std::optional<QList<VektamorDeviceSession>> sessions;
    std::optional<QString> error;
};

// revokeSession and sendDiagnosticsReport use only whether this record decodes, not what ok says,
// before returning PanelDone.
struct VektamorOK {
    std::optional<bool> ok;
    std::optional<QString> error;
};

struct VektamorReleaseEntry {
    QString version;
    std::optional<QString> date;
    std::optional<QString> title;
    std::optional<QList<QString>> notes;

    // "version" always; the other keys only when present, never as null.
    QJsonObject encode() const;
};

// fetchReleaseNotes reads only the macos list.
struct VektamorReleaseFeed {
    std::optional<QList<VektamorReleaseEntry>> macos;
    std::optional<QList<VektamorReleaseEntry>> ios;
};

// A value of the record decoded from JSON; any failure gives false and leaves no partial record
// behind for the caller to use.
bool decodeValue(const QJsonValue& value, VektamorWssInfo& out);
bool decodeValue(const QJsonValue& value, VektamorNode& out);
bool decodeValue(const QJsonValue& value, VektamorOrderlessCountry& out);
bool decodeValue(const QJsonValue& value, VektamorOrderlessAccess& out);
bool decodeValue(const QJsonValue& value, VektamorAccountPlan& out);
bool decodeValue(const QJsonValue& value, VektamorAccountStatus& out);
bool decodeValue(const QJsonValue& value, VektamorServerInfo& out);
bool decodeValue(const QJsonValue& value, VektamorConfigResponse& out);
bool decodeValue(const QJsonValue& value, VektamorNodesResponse& out);
bool decodeValue(const QJsonValue& value, VektamorInboxItem& out);
bool decodeValue(const QJsonValue& value, VektamorInboxResponse& out);
bool decodeValue(const QJsonValue& value, VektamorConnectionModeResponse& out);
bool decodeValue(const QJsonValue& value, VektamorDeviceSession& out);
bool decodeValue(const QJsonValue& value, VektamorSessionsResponse& out);
bool decodeValue(const QJsonValue& value, VektamorOK& out);
bool decodeValue(const QJsonValue& value, VektamorReleaseEntry& out);
bool decodeValue(const QJsonValue& value, VektamorReleaseFeed& out);

// Decodes a whole reply body; nothing when it is not JSON or not the record.
template <typename T> std::optional<T> decodeRecord(const QByteArray& body);

// Declared only for the three records with a defaulted operator==, since QHash and QSet need the
// hash and the equality together.
size_t qHash(const VektamorWssInfo& value, size_t seed = 0) noexcept;
size_t qHash(const VektamorNode& value, size_t seed = 0) noexcept;
size_t qHash(const VektamorOrderlessCountry& value, size_t seed = 0) noexcept;
