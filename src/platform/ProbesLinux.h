#pragma once

#include "platform/Probes.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThreadPool>
#include <functional>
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
// created it); bursts and name lookups run on its thread pool. Destroying it while probes run
// ends them as if stopped.
class LinuxProbes final : public Probes {
public:
    explicit LinuxProbes(ProbeLimits limits = {}, QThreadPool* pool = nullptr);
    ~LinuxProbes() override;

    QCoro::Task<std::optional<int>> tcpConnectMs(QString host, int port, std::stop_token stop = {}) override;
    QCoro::Task<std::optional<double>> connectivityProbe(QUrl url, std::stop_token stop = {}) override;
    QCoro::Task<std::optional<BurstResult>> pingBurst(std::optional<QString> gateway,
                                                      std::stop_token stop = {}) override;
    QCoro::Task<std::vector<QHostAddress>> resolveHost(QString host, std::stop_token stop = {}) override;

    // Roots the connectivity check trusts besides the system's (a development panel's own CA).
    void setExtraTrustAnchors(const QList<QSslCertificate>& anchors);
    // The same, read when the first check goes out: reading certificates starts the TLS library,
    // which nothing else needs that early.
    void setExtraTrustAnchors(std::function<QList<QSslCertificate>()> read);

private:
    ProbeLimits m_limits;
    std::function<QList<QSslCertificate>()> m_readAnchors;
    std::optional<QSslConfiguration> m_tls;
    // Stopped by the destructor, so that no probe waits on what this object owned.
    std::stop_source m_teardown;
    QThreadPool* m_pool;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace platform
