#pragma once

#include "platform/Probes.h"

#include <QHash>
#include <deque>

namespace platform {

// Probes that answer from tables set up by a test, at once, and remember what was asked. A call
// whose token is already stopped is remembered and answers nothing.
class ScriptedProbes final : public Probes {
public:
    // tcpConnectMs answers from this table (key "host:port", port already clamped); a missing
    // key answers nothing.
    QHash<QString, std::optional<int>> tcpResults;
    // connectivityProbe takes the next queued answer; when the queue is empty it repeats the last one.
    std::deque<std::optional<double>> connectivityResults;
    std::optional<double> connectivityFallback;
    // pingBurst takes the next queued result for a present gateway (else pingFallback).
    std::deque<BurstResult> burstResults;
    BurstResult pingFallback{3, 0, false};
    // resolveHost answers from this table; a missing name resolves to nothing.
    QHash<QString, std::vector<QHostAddress>> names;

    std::vector<QString> tcpCalls;
    std::vector<QUrl> connectivityCalls;
    std::vector<std::optional<QString>> pingCalls;
    std::vector<QString> resolveCalls;

    QCoro::Task<std::optional<int>> tcpConnectMs(QString host, int port, std::stop_token stop = {}) override;
    QCoro::Task<std::optional<double>> connectivityProbe(QUrl url, std::stop_token stop = {}) override;
    QCoro::Task<std::optional<BurstResult>> pingBurst(std::optional<QString> gateway,
                                                      std::stop_token stop = {}) override;
    QCoro::Task<std::vector<QHostAddress>> resolveHost(QString host, std::stop_token stop = {}) override;
};

} // namespace platform
