#include "app/NetworkProbes.h"
#include "platform/ProbesScripted.h"

#include <gtest/gtest.h>

TEST(NetworkProbes, ProbePassMeasuresWhatItCan) {
    platform::ScriptedProbes probes;
    probes.tcpResults.insert(QStringLiteral("192.0.2.1:8443"), 40);
    probes.tcpResults.insert(QStringLiteral("192.0.2.2:51820"), 90);

    RouteNode bridged{QStringLiteral("a"), QStringLiteral("192.0.2.1"), 51820, 8443, 10};
    RouteNode plain{QStringLiteral("b"), QStringLiteral("192.0.2.2"), 51820, std::nullopt, 20};
    RouteNode silent{QStringLiteral("c"), QStringLiteral("192.0.2.3"), 51820, std::nullopt, 30};
    RouteNode noAddress{QStringLiteral("d"), std::nullopt, 51820, std::nullopt, 40};

    const auto latencies = QCoro::waitFor(probeRoutes({bridged, plain, silent, noAddress}, probes));
    EXPECT_EQ(latencies, (RouteLatencies{{QStringLiteral("a"), 40}, {QStringLiteral("b"), 90}}));
    EXPECT_EQ(probes.tcpCalls,
              (std::vector<QString>{QStringLiteral("192.0.2.1:8443"), QStringLiteral("192.0.2.2:51820"),
                                    QStringLiteral("192.0.2.3:51820")}));
}

TEST(NetworkProbes, AStoppedPassMeasuresNothing) {
    platform::ScriptedProbes probes;
    probes.tcpResults.insert(QStringLiteral("192.0.2.1:51820"), 40);
    RouteNode node{QStringLiteral("a"), QStringLiteral("192.0.2.1"), 51820, std::nullopt, 10};
    std::stop_source source;
    source.request_stop();
    EXPECT_TRUE(QCoro::waitFor(probeRoutes({node}, probes, source.get_token())).isEmpty());
    EXPECT_EQ(probes.tcpCalls, (std::vector<QString>{QStringLiteral("192.0.2.1:51820")}));
}
