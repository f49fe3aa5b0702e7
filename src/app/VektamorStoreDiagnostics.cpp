// The network diagnostics as a store task.
#include "app/NetworkProbes.h"
#include "app/VektamorStore.h"
#include "platform/Probes.h"

namespace {

using CheckSink = std::function<void(std::size_t, DiagnosticsCheck)>;

// The checks one after another. After every probe the run goes on only while it has not been
// stopped and the store is still there: a stopped run never reports again.
QCoro::Task<void> runChecks(QPointer<VektamorStore> store, platform::Probes& probes, QString panelHost,
                            CheckSink onCheck, std::stop_token stop) {
    const auto gone = [&] { return !store || stop.stop_requested(); };

    // Our own titles stay in English in the checks: the sheet shows them in the language of the
    // moment.
    constexpr bool ours = true;
    const QString internetTitle = QStringLiteral("Internet");
    const std::optional<double> internet = co_await probes.connectivityProbe(connectivityCheckUrl(), stop);
    if (gone())
        co_return;
    onCheck(0, diagnostics::outcome(internetTitle, internet, ours));

    const QString panelTitle = QStringLiteral("Vektamor servers");
    onCheck(1, diagnostics::measuring(panelTitle, ours));
    const std::optional<int> panel = co_await probes.tcpConnectMs(panelHost, 443, stop);
    if (gone())
        co_return;
    onCheck(1, diagnostics::outcome(panelTitle, panel ? std::optional<double>(*panel) : std::nullopt, ours));

    // The list as it is now; later syncs do not change this run.
    const std::vector<diagnostics::Target> targets = diagnostics::serverTargets(store->nodes());
    std::size_t index = 2;
    for (const diagnostics::Target& target : targets) {
        onCheck(index, diagnostics::measuring(target.title));
        const std::optional<int> ms = co_await probes.tcpConnectMs(target.host, target.port, stop);
        if (gone())
            co_return;
        onCheck(index, diagnostics::outcome(target.title, ms ? std::optional<double>(*ms) : std::nullopt));
        ++index;
    }
}

} // namespace

TaskPointer VektamorStore::requestDiagnosticsRun(platform::Probes& probes, QString panelHost,
                                                 CheckSink onCheck) {
    QPointer<VektamorStore> self(this);
    platform::Probes* prober = &probes;
    return startTask([self, prober, panelHost, onCheck](std::stop_token stop) -> QCoro::Task<void> {
        QCoro::Task<void> checks = runChecks(self, *prober, panelHost, onCheck, std::move(stop));
        co_await std::move(checks);
    });
}
