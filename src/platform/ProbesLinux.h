#pragma once

#include "platform/Probes.h"

#include <QThreadPool>
#include <memory>

class QNetworkAccessManager;

namespace platform {

struct ProbeLimits {
    std::chrono::milliseconds tcpConnectTimeout{3000};
    std::chrono::milliseconds httpTimeout{4000};
    int burstCount = 3;
    double burstTimeoutSeconds = 1.0;
    icmp::SocketKind icmpSocket = icmp::SocketKind::Automatic;
};

// Probes over Qt sockets, ICMP sockets and getaddrinfo. Use it from one thread (the one that
// created it); bursts and name lookups run on its thread pool.
class LinuxProbes final : public Probes {
public:
    explicit LinuxProbes(ProbeLimits limits = {}, QThreadPool* pool = nullptr);
    ~LinuxProbes() override;

    QCoro::Task<std::optional<int>> tcpConnectMs(QString host, int port) override;
    QCoro::Task<std::optional<double>> connectivityProbe(QUrl url) override;
    QCoro::Task<std::optional<BurstResult>> pingBurst(std::optional<QString> gateway) override;
    QCoro::Task<std::vector<QHostAddress>> resolveHost(QString host) override;

private:
    ProbeLimits m_limits;
    QThreadPool* m_pool;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace platform
