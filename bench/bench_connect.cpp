// Connection controller figures: click to connected through the panel stub and the stand-in
// extension, failover past a silent server, and one monitor cycle's main-thread work. Each is
// reported beside the fixed waits of its path, which no implementation can go below.
//
// The first rows take the path a user's click takes in a build for the panel stub: the real panel
// client, store, VPN layer, stand-in extension and probes (the connectivity check served by the
// stub), right after the last connect and after an idle pause; other builds skip them, since their
// connectivity check is the public one. The scripted-probe row is the store's own figure.
#include "BenchSupport.h"

#include "app/NetworkProbes.h"
#include "app/ScriptedPanelClient.h"
#include "app/StoreTestDoor.h"
#include "app/TestAppServices.h"
#include "app/VektamorNetwork.h"
#include "app/VektamorStore.h"
#include "common/PanelStubRunner.h"
#include "common/ScopedEnv.h"

#include "panel/AccountKeychain.h"
#include "panel/VektamorPinning.h"
#include "platform/Clock.h"
#include "platform/MemorySecretStore.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/NetworkPaths.h"
#include "platform/ProbesLinux.h"
#include "platform/ProbesScripted.h"
#include "platform/vpn/LinuxVpnBackend.h"
#include "platform/vpn/ScriptedVpnBackend.h"
#include "tunnel/TunnelsManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// The stand-in processes the benchmark's connects started, so that they can be ended with it.
void rememberLaunchedExtension(TunnelsManager& manager, platform::vpn::LinuxVpnBackend& vpn,
                               QList<qint64>& launched) {
    if (TunnelContainer* tunnel = manager.tunnelNamed(QStringLiteral("Vektamor"))) {
        if (auto pid = vpn.launchedProcessId(tunnel->tunnelProvider()->identifier());
            pid && !launched.contains(*pid))
            launched.append(*pid);
    }
}

std::unique_ptr<TunnelsManager> loadManager(platform::vpn::VpnBackend& backend) {
    std::unique_ptr<TunnelsManager> manager;
    bool loaded = false;
    TunnelsManager::create(backend, [&](TunnelsManager::CreateResult result) {
        if (auto* made = std::get_if<std::unique_ptr<TunnelsManager>>(&result))
            manager = std::move(*made);
        loaded = true;
    });
    runUntil([&] { return loaded; }, 5000);
    return manager;
}

// Memory settings and secrets for one benchmark, installed through the program's service owner;
// the rest of its services are the tests' doubles unless `given` names them.
struct Scratch {
    explicit Scratch(AppServices::Replacements given = {}) : owner(withScratch(std::move(given))) {}

    std::shared_ptr<platform::MemoryUserDefaults> defaults = TestAppServices::englishDefaults();
    std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>(
        platform::MemorySecretStore::Lifetime::standsForKeyring);
    TestAppServices owner;

    // The store's services over these probes and network, asking `panel`.
    VektamorStoreServices services(PanelClient* panel) {
        VektamorStoreServices out;
        out.panel = panel;
        out.probes = &probes;
        out.network = &network;
        return out;
    }

    platform::ScriptedProbes probes;
    VektamorNetwork network{std::make_unique<platform::ScriptedNetworkPaths>()};

private:
    AppServices::Replacements withScratch(AppServices::Replacements given) const {
        given.defaults = defaults;
        given.secrets = secrets;
        return given;
    }
};

// Clicks connect and runs the event loop until the click's task is done and the tunnel is up.
bool connectWithin(VektamorStore& store, int timeoutMs) {
    bool toggled = false;
    [](VektamorStore& s, bool& done) -> QCoro::Task<void> {
        co_await s.toggleConnection();
        done = true;
    }(store, toggled);
    return runUntil([&] { return toggled && store.isConnected(); }, timeoutMs);
}

// Clicks disconnect and waits for the tunnel to stand still.
void disconnect(VektamorStore& store) {
    [](VektamorStore& s) -> QCoro::Task<void> { co_await s.toggleConnection(); }(store);
    runUntil([&] { return store.status() == TunnelStatus::inactive; }, 10000);
}

// The mean of `totalMs` over the iterations that ran.
double perIteration(const benchmark::State& state, double totalMs) {
    return totalMs / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// The fixed waits of a connect on a server that answers: the handshake wait's first 0.5 s poll.
constexpr double kConnectFixedMs = 500;
// What a click may cost beyond them.
constexpr double kConnectGoalMs = kConnectFixedMs + 100;

// Min, median and max of the timed runs, with the goal beside them.
void reportRuns(benchmark::State& state, std::vector<double> runs) {
    if (runs.empty())
        return;
    std::sort(runs.begin(), runs.end());
    state.counters["min_ms"] = runs.front();
    state.counters["median_ms"] = runs[runs.size() / 2];
    state.counters["max_ms"] = runs.back();
    state.counters["fixed_waits_ms"] = kConnectFixedMs;
    state.counters["goal_ms"] = kConnectGoalMs;
}

// Click to connected as a user of a build for the panel stub waits for it: the real panel client
// (over the stub's pinned TLS), store, VPN layer, stand-in extension, route probes and connectivity
// check. range(0): milliseconds of idle event loop before each click (the stub closes an idle
// connection after 2 s).
void BM_ClickToConnectedRealPath(benchmark::State& state) {
    if (!VektamorPinning::isStubBuild()) {
        state.SkipWithError("the real path needs a build for the panel stub (-DVK_PANEL_STUB=ON, "
                            "build/stub): this build checks connectivity against the public service");
        return;
    }
    QTemporaryDir folders;
    const ScopedEnv data("XDG_DATA_HOME", folders.filePath(QStringLiteral("data")).toUtf8());
    // The machine's own network paths, as the program watches them.
    AppServices::Replacements machine;
    machine.network = std::make_shared<VektamorNetwork>(platform::makeLinuxNetworkPaths());
    Scratch scratch(std::move(machine));
    PanelStubRunner stub(QStringLiteral(VK_PANEL_STUB_PATH));
    if (const std::optional<QString> failure = stub.start()) {
        state.SkipWithError(failure->toStdString().c_str());
        return;
    }
    // As the run script starts the application.
    const ScopedEnv stubDir("VEKTAMOR_PANEL_STUB_DIR", stub.stateFolder().toUtf8());
    const ScopedEnv stubUrl("VEKTAMOR_PANEL_STUB_URL",
                            QStringLiteral("https://localhost:%1").arg(stub.port()).toUtf8());
    PinnedSession::setSharedForTesting(nullptr);
    platform::LinuxProbes probes;
    probes.setExtraTrustAnchors(VektamorPinning::stubTrustAnchors());
    platform::vpn::LinuxVpnBackendOptions options;
    options.preferencesDirectory = folders.filePath(QStringLiteral("prefs"));
    options.runtimeDirectory = folders.filePath(QStringLiteral("run"));
    options.extensionPath = QStringLiteral(VK_TUNNEL_STANDIN_PATH);
    auto vpn = std::make_unique<platform::vpn::LinuxVpnBackend>(options);
    std::unique_ptr<TunnelsManager> manager = loadManager(*vpn);
    ApiPanelClient api;
    VektamorStoreServices services = scratch.services(&api);
    services.probes = &probes;
    services.network = nullptr; // the shared watcher, over the machine's own paths
    auto store = std::make_unique<VektamorStore>(services);
    store->attach(manager.get());
    bool signedIn = false;
    [](VektamorStore& s, bool& done) -> QCoro::Task<void> {
        co_await s.signIn(QStringLiteral("demo"), QStringLiteral("vektamor-demo-2026"));
        done = true;
    }(*store, signedIn);
    if (!runUntil([&] { return signedIn && store->routeReady(); }, 20000) || !store->isSignedIn()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    if (store->routeLatencies().size() != store->nodes().size()) {
        state.SkipWithError("not every server was measured");
        return;
    }

    const int idleMs = static_cast<int>(state.range(0));
    std::vector<double> runs;
    QList<qint64> launched;
    for (auto _ : state) {
        state.PauseTiming();
        if (idleMs > 0) {
            QElapsedTimer idle;
            idle.start();
            runUntil([&] { return idle.elapsed() >= idleMs; }, idleMs + 1000);
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        if (!connectWithin(*store, 20000)) {
            state.SkipWithError("did not connect");
            break;
        }
        runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        rememberLaunchedExtension(*manager, *vpn, launched);
        disconnect(*store);
        state.ResumeTiming();
    }
    reportRuns(state, runs);

    store.reset();
    manager.reset();
    QCoreApplication::processEvents();
    for (qint64 pid : launched)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    PinnedSession::setSharedForTesting(nullptr);
}
BENCHMARK(BM_ClickToConnectedRealPath)
    ->ArgName("idle_ms")
    ->Arg(0)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The store's own figure: the same path with the probes scripted.
void BM_ClickToConnectedScriptedProbe(benchmark::State& state) {
    QTemporaryDir folders;
    const ScopedEnv data("XDG_DATA_HOME", folders.filePath(QStringLiteral("data")).toUtf8());
    Scratch scratch;
    scratch.probes.connectivityFallback = 0.0; // nothing leaves the machine
    PanelStubRunner stub(QStringLiteral(VK_PANEL_STUB_PATH));
    if (const std::optional<QString> failure = stub.start()) {
        state.SkipWithError(failure->toStdString().c_str());
        return;
    }
    std::shared_ptr<PinnedSession> session = installLocalhostSession({stub.pin()}, stub.caCertificates());
    const QString origin = QStringLiteral("https://localhost:%1").arg(stub.port());
    scratch.defaults->setValue(QLatin1String(VektamorAPI::baseURLKey), origin);
    platform::vpn::LinuxVpnBackendOptions options;
    options.preferencesDirectory = folders.filePath(QStringLiteral("prefs"));
    options.runtimeDirectory = folders.filePath(QStringLiteral("run"));
    options.extensionPath = QStringLiteral(VK_TUNNEL_STANDIN_PATH);
    auto vpn = std::make_unique<platform::vpn::LinuxVpnBackend>(options);
    std::unique_ptr<TunnelsManager> manager = loadManager(*vpn);
    ApiPanelClient api;
    auto store = std::make_unique<VektamorStore>(scratch.services(&api));
    store->attach(manager.get());
    bool signedIn = false;
    [](VektamorStore& s, bool& done) -> QCoro::Task<void> {
        co_await s.signIn(QStringLiteral("demo"), QStringLiteral("vektamor-demo-2026"));
        done = true;
    }(*store, signedIn);
    if (!runUntil([&] { return signedIn; }, 10000) || !store->isSignedIn()) {
        state.SkipWithError("sign-in failed");
        return;
    }

    double totalMs = 0;
    std::vector<double> runs;
    QList<qint64> launched;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!connectWithin(*store, 20000)) {
            state.SkipWithError("did not connect");
            break;
        }
        runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        totalMs += runs.back();
        state.PauseTiming();
        rememberLaunchedExtension(*manager, *vpn, launched);
        disconnect(*store);
        state.ResumeTiming();
    }
    state.counters["connect_ms"] = perIteration(state, totalMs);
    state.counters["over_fixed_ms"] = perIteration(state, totalMs) - kConnectFixedMs;
    reportRuns(state, runs);

    store.reset();
    manager.reset();
    QCoreApplication::processEvents();
    for (qint64 pid : launched)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    PinnedSession::setSharedForTesting(nullptr);
}
BENCHMARK(BM_ClickToConnectedScriptedProbe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The fixed waits of a failover: the silent server's 15 s handshake deadline, one 0.25 s
// stop poll before the next server's profile is installed, and that server's first 0.5 s poll.
constexpr double kFailoverFixedMs = 15'000 + 250 + 500;

void BM_FailoverPastASilentServer(benchmark::State& state) {
    Scratch scratch;
    scratch.probes.connectivityFallback = 0.0;
    auto backend = std::make_shared<platform::vpn::ScriptedVpnBackend>();
    ScriptedPanelClient panel;
    // The first server's tunnel starts but never hands shake.
    backend->setMessageHandler([&panel](const QString&,
                                        const QByteArray& message) -> std::optional<QByteArray> {
        if (message != QByteArray(1, '\0'))
            return std::nullopt;
        const bool silent = panel.last(QStringLiteral("config"))->args.value(QStringLiteral("nodeId")) == "a";
        QByteArray dump = QByteArray("private_key=") + QByteArray("01").repeated(32) +
                          "\npublic_key=" + QByteArray("02").repeated(32) + "\nrx_bytes=1\ntx_bytes=1\n";
        if (!silent)
            dump += "last_handshake_time_sec=1700000000\nlast_handshake_time_nsec=0\n";
        return dump;
    });
    std::unique_ptr<TunnelsManager> manager = loadManager(*backend);
    auto store = std::make_unique<VektamorStore>(scratch.services(&panel));
    store->attach(manager.get());
    // Remembered after the attach, so that no session restore runs: only the walk asks the panel.
    if (keychainSaveCredentials(QStringLiteral("alice"), QStringLiteral("pa55-secret")) ==
            KeychainSave::refused ||
        keychainSaveSessionToken(QStringLiteral("tok-1")) == KeychainSave::refused) {
        state.SkipWithError("the secret store refused the account");
        return;
    }
    store->choosePelorinRouting(false);
    QList<VektamorNode> nodes;
    for (const char* id : {"a", "b"}) {
        VektamorNode node;
        node.id = QString::fromLatin1(id);
        node.port = 51820;
        nodes.append(node);
    }
    door(store).setNodes(nodes);
    door(store).setRouteLatencies({{QStringLiteral("a"), 20}, {QStringLiteral("b"), 40}});
    const auto profile = [](const QString& id) {
        VektamorConfigResponse reply;
        reply.config =
            QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.8.0.2/32\n\n[Peer]\nPublicKey = "
                           "%2\nAllowedIPs = 0.0.0.0/0\nEndpoint = 198.51.100.7:51820\n")
                .arg(QString::fromLatin1(QByteArray(32, '\x01').toBase64()),
                     QString::fromLatin1(QByteArray(32, '\x02').toBase64()));
        VektamorNode node;
        node.id = id;
        node.port = 51820;
        reply.selectedNode = node;
        return reply;
    };

    double totalMs = 0;
    for (auto _ : state) {
        panel.queue<VektamorConfigResponse>(QStringLiteral("config"), profile(QStringLiteral("a")));
        panel.queue<VektamorConfigResponse>(QStringLiteral("config"), profile(QStringLiteral("b")));
        QElapsedTimer timer;
        timer.start();
        if (!connectWithin(*store, 40000) || store->failedServers() != 1) {
            state.SkipWithError("did not fail over");
            break;
        }
        totalMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        disconnect(*store);
        state.ResumeTiming();
    }
    state.counters["failover_ms"] = perIteration(state, totalMs);
    state.counters["deadlines_ms"] = kFailoverFixedMs;
    state.counters["over_deadlines_ms"] = perIteration(state, totalMs) - kFailoverFixedMs;
    store.reset();
    manager.reset();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_FailoverPastASilentServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Opens the monitor cycle's steps to the benchmark.
class MonitoredStore : public VektamorStore {
public:
    using VektamorStore::applyCounters;
    using VektamorStore::checkSevereLoss;
    using VektamorStore::recordSample;
    using VektamorStore::recoverRoute;
    using VektamorStore::VektamorStore;
    void setRoute(const QString& key) {
        m_connectedRoute = VektamorConnectedRoute{key, 443, "bench", "normal"};
    }
};

// Statistics, history and the loss watch of one cycle over full rings: 720 samples, 97 day
// buckets, 600 burst tallies.
void BM_MonitorCycleMainThreadWork(benchmark::State& state) {
    Scratch scratch;
    platform::ManualClock clock;
    VektamorStoreServices services = scratch.services(nullptr);
    services.clock = &clock;
    MonitoredStore store(services);
    door(store).setStatus(TunnelStatus::active);
    store.setRoute(QStringLiteral("a:443"));
    for (int slot = 0; slot < 100; ++slot) {
        store.recordSample(40.0 + slot % 7);
        clock.advance(15min);
    }
    for (int i = 0; i < 720; ++i) {
        store.recordSample(i % 9 == 0 ? std::nullopt : std::optional<double>(35.0 + i % 13));
        clock.advance(5s);
    }
    for (int i = 0; i < 600; ++i)
        store.lossWatch().record(10, 1, clock.millisecondsSince1970() - 60'000 + i * 100);
    quint64 rx = 1'000'000;
    std::size_t samples = 0;
    std::size_t buckets = 0;
    for (auto _ : state) {
        clock.advance(5s);
        rx += 50'000;
        store.recordSample(42.0);
        const std::optional<quint64> received = store.applyCounters(CounterTotals{rx, rx / 4});
        store.recoverRoute(true, received);
        store.checkSevereLoss(platform::BurstResult{10, 1, false});
        samples = store.samples().size();
        buckets = store.dayHistory().buckets.size();
    }
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["buckets"] = static_cast<double>(buckets);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_MonitorCycleMainThreadWork)->Unit(benchmark::kMicrosecond);

} // namespace
