#pragma once

#include "StandinTunnel.h"

#include "platform/vpn/VpnFrame.h"
#include "platform/vpn/VpnWire.h"

#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

// The extension's end of the session socket: accepts connections from this user only, reads
// capped frames, hands starts, stops and provider messages to the tunnel and reports its
// status to every connected session. Quits after a while with no tunnel running.
class StandinServer : public QObject {
    Q_OBJECT
public:
    StandinServer(StandinTunnel& tunnel, int idleExitMs, QObject* parent = nullptr);
    ~StandinServer() override;

    // False when the socket cannot be served (folder not private, listen failed).
    bool listen(const QString& socketPath);

signals:
    void idle();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* client);
    void handle(QLocalSocket* client, const platform::vpn::VpnWireMessage& message);
    void send(QLocalSocket* client, const platform::vpn::VpnWireMessage& message);
    void reportStatus(QLocalSocket* client);
    void broadcastStatus();
    void dropClient(QLocalSocket* client);
    void updateIdleTimer();

    StandinTunnel& m_tunnel;
    QLocalServer m_server;
    QHash<QLocalSocket*, platform::vpn::VpnFrameReader> m_clients;
    QTimer m_idleTimer;
};
