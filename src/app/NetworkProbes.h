#pragma once

#include "app/RouteRanking.h"

#include <QUrl>
#include <qcoro/qcorotask.h>
#include <stop_token>

namespace platform {
class Probes;
}

// A public endpoint that answers every request with 204 No Content.
inline const QUrl kConnectivityCheckUrl{QStringLiteral("https://cp.cloudflare.com/generate_204")};

// The connectivity check's URL: the public endpoint, or in builds for the local panel stub the
// stub's own check.
QUrl connectivityCheckUrl();

// Probes in flight at once. Far above any real server list: the cap only keeps a huge list from
// using up the process's file descriptors.
inline constexpr std::size_t kMaxProbesInFlight = 256;

// One probe pass: every node with a public address and a port is measured at the same time (in
// waves of `maxInFlight` for longer lists); servers that did not answer get no entry.
// A stop ends every probe of the pass at once.
QCoro::Task<RouteLatencies> probeRoutes(std::vector<RouteNode> nodes, platform::Probes& probes,
                                        std::stop_token stop = {},
                                        std::size_t maxInFlight = kMaxProbesInFlight);
