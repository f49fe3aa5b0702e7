#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <vector>

// Runs the event loop until `done`, sleeping only while nothing is queued; false after
// `timeoutMs`. A timer wakes the wait every `tickMs` to look again, for conditions that lie
// outside the queue (the time itself, another process).
inline bool runUntil(const std::function<bool()>& done, int timeoutMs, int tickMs = 50) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(tickMs);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Tunnels, settings and the log go to `scratch`, never the user's own folders. Before the
// application object exists.
inline void useScratchFolders(const QTemporaryDir& scratch) {
    qputenv("XDG_CONFIG_HOME", (scratch.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (scratch.path() + QStringLiteral("/data")).toUtf8());
}

// A well-formed conf of about `bytes` characters: one interface and as many peers as fit.
inline QString confOfSize(int bytes) {
    QString text = QStringLiteral("[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
                                  "Address = 10.8.0.2/32\nDNS = 1.1.1.1\n");
    for (int n = 1; text.size() < bytes; ++n)
        text += QStringLiteral("\n[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
                               "AllowedIPs = 10.%1.%2.0/24\nEndpoint = vpn%3.example:51820\n")
                    .arg(n / 250 % 250)
                    .arg(n % 250)
                    .arg(n);
    return text;
}

// Adds the fastest and the slowest repetition to a benchmark's figures.
inline void addStatistics(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min", [](const std::vector<double>& v) {
         return *std::min_element(v.begin(), v.end());
     })->ComputeStatistics("max", [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    });
}
