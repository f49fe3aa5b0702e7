#pragma once

#include "config/core/Keys.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The demo account behind the stub: sign-in and sessions, a few servers with a conf profile per
// device and server, notices, connection mode, local-sites access and a maintenance switch.
// Everything lives in memory for one run; every method is safe to call from the server's threads.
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
    // `serverPorts`: the loopback port of each listed server (StubServers), in list order.
    explicit StubAccount(const std::vector<int>& serverPorts);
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
        QString token;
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
    std::vector<Notice> m_notices;
    QString m_connectionMode = QStringLiteral("standard");
    bool m_orderlessEnabled = false;
    QString m_orderlessCountry;
    bool m_maintenance = false;
    QString m_maintenanceMessage;
    double m_maintenanceUpdatedAt = 0;
    int m_revokedReplies = 0;
    int m_nextSlot = 1;
};
