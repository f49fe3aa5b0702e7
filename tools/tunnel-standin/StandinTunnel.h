#pragma once

#include "StandinScenario.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/vpn/VpnTypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <QVariantMap>
#include <optional>

// The tunnel half of the stand-in extension, without the session socket: takes the stored record
// and the start options, reports status, answers provider messages. Creates no network interface.
// A peer on this machine (an IPv4 loopback endpoint, as the panel stub's servers are) is really talked
// to: while connected the tunnel sends it a datagram every second, and its handshake time and
// received bytes come from the answers, so a server that stops answering shows as silent. Other
// peers cannot be reached from here; their handshake and counters are made up.
class StandinTunnel : public QObject {
    Q_OBJECT
public:
    // A provider message's answer: `answered` false means it is never answered (hang scenario).
    struct Answer {
        bool answered = true;
        std::optional<QByteArray> data;
    };

    // `firstPeerFile`: where "peer=first" keeps the first peer, so that the extension started again
    // for the same tunnel (after it ended for being idle) goes on taking the same peer as the first.
    explicit StandinTunnel(StandinScenario scenario, QString firstPeerFile = QString(),
                           QObject* parent = nullptr);

    platform::vpn::VpnStatus status() const { return m_status; }
    std::optional<qint64> connectedSinceMs() const { return m_connectedSinceMs; }

    // `record` is the stored manager record; options carry "activationAttemptId".
    void start(const QByteArray& record, const QVariantMap& options);
    void stop();
    Answer handleMessage(const QByteArray& message);

    // The engine's dump: interface, then each peer with handshake time and byte counters.
    QString runtimeConfiguration();

signals:
    void statusChanged();

private:
    void setStatus(platform::vpn::VpnStatus status);
    void fail(const QString& failure);
    void reachOutcome();
    std::optional<QString> readConfiguration(const QByteArray& record);

    // A loopback peer's exchange.
    struct PeerLink {
        QHostAddress address;
        quint16 port = 0;
        qint64 handshakeMs = 0; // 0: no answer yet
        quint64 rx = 0;
        quint64 tx = 0;
    };
    void startExchange();
    void stopExchange();
    void sendToPeers();
    void readAnswers();
    // The scenario's mode when it applies to this configuration's peer, else normal.
    StandinScenario::Mode modeFor(const TunnelConfiguration& configuration);

    StandinScenario m_scenario;
    StandinScenario::Mode m_mode = StandinScenario::Mode::normal;
    std::optional<QString> m_firstPeer;
    QString m_firstPeerFile;
    QUdpSocket m_udp;
    QTimer m_keepalive;
    // Keyed by the endpoint text; kept across live updates that keep the endpoint.
    QHash<QString, PeerLink> m_links;
    platform::vpn::VpnStatus m_status = platform::vpn::VpnStatus::disconnected;
    std::optional<qint64> m_connectedSinceMs;
    std::optional<TunnelConfiguration> m_configuration;
    QString m_attemptId;
    QTimer m_outcomeTimer;
    QElapsedTimer m_sinceConnected;
    quint64 m_queries = 0;
    // A start that arrived while stopping runs once the stop has finished.
    std::optional<std::pair<QByteArray, QVariantMap>> m_pendingStart;
};

// Writes "<attempt id>\n<failure>\n" as last-error.txt in the application-group folder
// (atomically, mode 0600). False when it could not be written.
bool writeLastError(const QString& attemptId, const QString& failure);
