#pragma once

#include "platform/ProbesIcmp.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>
#include <vector>

namespace platform {

// Network measurements for server choice and link monitoring. Every operation is awaited on the
// caller's thread (normally the main thread); blocking work runs elsewhere. None throws. A stop
// requested on `stop` ends the operation at once with no answer (its socket or reply aborted).
class Probes {
public:
    virtual ~Probes() = default;

    // Milliseconds (truncated) until a TCP connection to host:port was established, including the
    // name lookup; nothing when it failed or took longer than the connect time-out. The port is
    // clamped to 0...65535.
    virtual QCoro::Task<std::optional<int>> tcpConnectMs(QString host, int port,
                                                         std::stop_token stop = {}) = 0;

    // Milliseconds until an HTTP HEAD to `url` got any reply, whatever its status; nothing on a
    // transport failure or time-out.
    virtual QCoro::Task<std::optional<double>> connectivityProbe(QUrl url, std::stop_token stop = {}) = 0;

    // An ICMP echo burst to a dotted IPv4 gateway; nothing when there is no gateway.
    virtual QCoro::Task<std::optional<BurstResult>> pingBurst(std::optional<QString> gateway,
                                                              std::stop_token stop = {}) = 0;

    // The host's addresses in resolver order, each once; empty when it does not resolve.
    virtual QCoro::Task<std::vector<QHostAddress>> resolveHost(QString host, std::stop_token stop = {}) = 0;
};

// Blocking name lookup through getaddrinfo (any family, stream sockets); never call it on the
// main thread.
std::vector<QHostAddress> resolveHostBlocking(const QString& host);

} // namespace platform
