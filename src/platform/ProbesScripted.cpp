/*
 * Answers each probe at once from the public tables and queues a test fills in, and records every
 * call's argument in the matching call list before looking at the stop token.
 */
#include "platform/ProbesScripted.h"

#include <algorithm>

namespace platform {

QCoro::Task<std::optional<int>> ScriptedProbes::tcpConnectMs(QString host, int port, std::stop_token stop) {
    // The port is clamped before building the key, so port 70000 on "gw" is recorded and looked up
    // as "gw:65535".
    const QString key = host + QLatin1Char(':') + QString::number(std::clamp(port, 0, 65535));
    tcpCalls.push_back(key);
    if (stop.stop_requested())
        co_return std::nullopt;
    // QHash::value with a default gives nullopt for a key that was never scripted.
    co_return tcpResults.value(key, std::nullopt);
}

QCoro::Task<std::optional<double>> ScriptedProbes::connectivityProbe(QUrl url, std::stop_token stop) {
    connectivityCalls.push_back(url);
    if (stop.stop_requested())
        co_return std::nullopt;
    if (connectivityResults.empty())
        co_return connectivityFallback;
    auto result = connectivityResults.front();
    connectivityResults.pop_front();
    // Each queued answer also becomes the fallback, so once the queue runs dry the last queued
    // answer keeps being returned.
    connectivityFallback = result;
    co_return result;
}

QCoro::Task<std::optional<BurstResult>> ScriptedProbes::pingBurst(std::optional<QString> gateway,
                                                                  std::stop_token stop) {
    pingCalls.push_back(gateway);
    // An absent gateway is recorded but answers nothing, not pingFallback.
    if (!gateway || stop.stop_requested())
        co_return std::nullopt;
    if (burstResults.empty())
        co_return pingFallback;
    auto result = burstResults.front();
    burstResults.pop_front();
    // Unlike connectivityProbe, a queued burst does not replace pingFallback.
    co_return result;
}

QCoro::Task<std::vector<QHostAddress>> ScriptedProbes::resolveHost(QString host, std::stop_token stop) {
    resolveCalls.push_back(host);
    if (stop.stop_requested())
        co_return std::vector<QHostAddress>{};
    co_return names.value(host);
}

} // namespace platform
