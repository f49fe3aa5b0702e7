#pragma once

#include "StandinScenario.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/vpn/VpnTypes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <optional>

// The tunnel half of the stand-in extension, without any socket: takes the stored record and
// the start options, reports status, answers provider messages. Creates no network interface.
class StandinTunnel : public QObject {
    Q_OBJECT
public:
    // A provider message's answer: `answered` false means it is never answered (hang scenario).
    struct Answer {
        bool answered = true;
        std::optional<QByteArray> data;
    };

    explicit StandinTunnel(StandinScenario scenario, QObject* parent = nullptr);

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

    StandinScenario m_scenario;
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
