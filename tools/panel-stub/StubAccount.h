#pragma once

#include "StubKeptServers.h"

#include "config/core/Keys.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The demo account behind the stub: sign-in and sessions, a few servers with a conf profile per
// device and server, notices, connection mode, local-sites access and a maintenance switch.
// The sessions it issued, with each device's keys, outlive the run when it is given a file for them
// (keepSessionsIn), and the servers' ports and keys come from the state folder (StubKeptServers), so
// that a device gets the same profile for the same server from run to run, as from a panel;
// everything else lives in memory for one run. Every method is safe to call from the server's
// threads.
class StubAccount {
public:
    struct Reply {
        int status = 200;
        QJsonObject body;
    };

    static constexpr const char* demoUsername = "demo";
    static constexpr const char* demoPassword = "vektamor-demo-2026";

    // The profiles' tunnel addresses lie in 127.8.0.0/16, so that the gateway the monitor pings
    // (the address with its last number 1) is a loopback address, which answers on this machine.
    // `servers`: where each listed server answers (its loopback port, StubServers) and the key it
    // holds, by the server's id; a listed server missing there gets a fresh key.
    explicit StubAccount(const std::vector<KeptServer>& servers);
    // The id and name of each listed server, in list order.
    static std::vector<std::pair<std::string, QString>> listedServers();
    // Loads the sessions kept in `file` and keeps every later sign-in and revocation there, with
    // each device's keys (the file is closed to others). The file holds each token's SHA-256, never
    // the token. False when the file is there but cannot be read, with the reason in `problem`: the
    // stub starts with no sessions then.
    bool keepSessionsIn(const std::filesystem::path& file, std::string& problem);
    // Each listed server with its peer endpoint, for the stub's start-up lines.
    std::vector<std::pair<QString, QString>> serverEndpoints() const;

    // POST to a path under /api/client/ with its JSON body.
    Reply handle(const QString& path, const QJsonObject& request);
    QJsonObject releaseNotes() const;
    void setMaintenance(bool on, const QString& message);
    // The development switch over HTTPS: {"maintenanceMode": bool, "message": text} with the demo
    // account's user name, password and a live session token, like the panel's own calls.
    Reply switchMaintenance(const QJsonObject& request);

private:
    struct Server {
        QString id;
        QString name;
        QString country;
        QString region;
        int port;
        int loadPct;
        PrivateKey privateKey;
    };
    struct Session {
        QString id;
        // Empty for a session loaded from the file until its device presents the token.
        QString token;
        QByteArray tokenDigest;
        QString hostname;
        QString deviceType;
        QString connectedAt;
        QString lastActiveAt;
        bool revoked = false;
        bool isAdmin = false;
        int slot = 1;
        PrivateKey deviceKey;
        PreSharedKey presharedKey;
    };
    struct Notice {
        QString id;
        QString subject;
        QString body;
        QString createdAt;
        bool read = false;
        bool persistent = false;
    };

    // The session the request belongs to: nothing with `reply` set when it must be refused.
    // `tokenOnly`: the request carries the session token but no password (the diagnostics report).
    Session* authenticate(const QJsonObject& request, bool signIn, Reply& reply, bool tokenOnly = false);
    Session& openSession(const QJsonObject& request);
    // The session `token` was issued for, revoked or not; nothing for a token never issued.
    Session* sessionWithToken(const QString& token);
    // Writes the sessions that are not revoked to the sessions file, when there is one.
    void saveSessions() const;
    QJsonObject nodeJson(const Server& server) const;
    QJsonObject serverInfo() const;
    QJsonObject planJson() const;
    QJsonObject orderlessJson() const;
    QString profileFor(const Session& session, const Server& server) const;
    const Server* chooseServer(const QJsonValue& nodeId) const;
    void applyMaintenance(bool on, const QString& message);

    Reply config(const QJsonObject& request);
    Reply nodes(const QJsonObject& request);
    Reply notifications(const QJsonObject& request);
    Reply connectionMode(const QJsonObject& request);
    Reply sessions(const QJsonObject& request);
    Reply revoke(const QString& sessionId, const QJsonObject& request);
    Reply orderless(const QJsonObject& request);
    Reply logs(const QJsonObject& request);

    mutable std::mutex m_mutex;
    std::vector<Server> m_servers;
    std::vector<Session> m_sessions;
    std::filesystem::path m_sessionsFile;
    std::vector<Notice> m_notices;
    // The modes the client picks: "dpi" for the normal route, and "gaming".
    QString m_connectionMode = QStringLiteral("dpi");
    bool m_orderlessEnabled = false;
    QString m_orderlessCountry;
    bool m_maintenance = false;
    QString m_maintenanceMessage;
    double m_maintenanceUpdatedAt = 0;
    int m_revokedReplies = 0;
    int m_nextSlot = 1;
};
