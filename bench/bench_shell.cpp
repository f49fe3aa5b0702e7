// The application shell: launch to tray item, resident memory with the window closed, and how
// often the idle process wakes with the window closed and no tunnel.
#include "BenchSupport.h"
#include "app/PanelClient.h"
#include "app/AppServices.h"
#include "app/VektamorNetwork.h"
#include "platform/MemorySecretStore.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/DesktopReduceMotion.h"
#include "platform/NetworkPaths.h"
#include "platform/ProbesLinux.h"
#include "platform/vpn/LinuxVpnBackend.h"
#include "ui/shell/AlertPresenter.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

namespace {

// Counts the timer events the application delivers: each one is a wake-up a UI timer caused.
class CountingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            timerEvents.fetch_add(1, std::memory_order_relaxed);
        return QApplication::notify(receiver, event);
    }
    static inline std::atomic<long> timerEvents{0};
};

class SilentAlerts final : public AlertPresenter {
public:
    int run(const ShellAlert&) override { return 0; }
};

// A figure of /proc/self/status, in its own unit (kB for memory); -1 when absent.
long statusField(const QByteArray& name) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Runs the event loop, blocking between events as the application does. The timer that ends it is
// one timer event of its own.
void runFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

AppServices::Replacements withProcessServices(std::shared_ptr<platform::UserDefaults> defaults,
                                              std::shared_ptr<platform::SecretStore> secrets) {
    static const auto vpn = std::make_shared<platform::vpn::LinuxVpnBackend>();
    static const auto network = std::make_shared<VektamorNetwork>(platform::makeLinuxNetworkPaths());
    static const auto reduceMotion = std::make_shared<platform::DesktopReduceMotion>();
    return {std::move(defaults), std::move(secrets), vpn, network, reduceMotion};
}

struct Shell {
    Shell() {
        ShellServices services;
        services.store.panel = &panel;
        services.store.probes = &probes;
        services.alerts = &alerts;
        services.exit = [](int) {};
        delegate = std::make_unique<AppDelegate>(services);
    }
    ~Shell() {
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool launched() {
        delegate->launch(false);
        QElapsedTimer timer;
        timer.start();
        while (!delegate->statusItemController() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return delegate->statusItemController() != nullptr;
    }

    // Fresh memory settings and secrets for each launch; the VPN layer, network watcher and
    // desktop settings are the program's own, made once for the process as a running program has
    // them before it launches.
    AppServices owner{withProcessServices(std::make_shared<platform::MemoryUserDefaults>(),
                                          std::make_shared<platform::MemorySecretStore>(
                                              platform::MemorySecretStore::Lifetime::standsForKeyring))};
    ApiPanelClient panel;
    platform::LinuxProbes probes;
    SilentAlerts alerts;
    std::unique_ptr<AppDelegate> delegate;
};

void BM_StartToTrayItem(benchmark::State& state) {
    for (auto _ : state) {
        Shell shell;
        if (!shell.launched())
            state.SkipWithError("the tunnels did not load");
        state.PauseTiming();
        shell.delegate.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToTrayItem)->Unit(benchmark::kMillisecond);

// Goal: under 60 MB with the window closed.
void BM_ResidentMemoryWindowClosed(benchmark::State& state) {
    for (auto _ : state) {
        Shell shell;
        if (!shell.launched() || !shell.delegate->mainWindow()) {
            state.SkipWithError("no window");
            break;
        }
        runFor(std::chrono::milliseconds(200));
        shell.delegate->mainWindow()->close();
        runFor(std::chrono::milliseconds(200));
        state.counters["rss_MB"] = static_cast<double>(statusField("VmRSS")) / 1024.0;
    }
}
BENCHMARK(BM_ResidentMemoryWindowClosed)->Iterations(1)->Unit(benchmark::kMillisecond);

// Goal: no timer event from the screens over 10 s ($VK_BENCH_IDLE_SECONDS) with the window closed
// and no tunnel; the context switches show every wake-up of the main thread.
void BM_IdleWakeupsWindowClosed(benchmark::State& state) {
    const int seconds = qEnvironmentVariableIsSet("VK_BENCH_IDLE_SECONDS")
                            ? qEnvironmentVariableIntValue("VK_BENCH_IDLE_SECONDS")
                            : 10;
    for (auto _ : state) {
        Shell shell;
        if (!shell.launched() || !shell.delegate->mainWindow()) {
            state.SkipWithError("no window");
            break;
        }
        shell.delegate->mainWindow()->close();
        runFor(std::chrono::milliseconds(500));
        const long timersBefore = CountingApplication::timerEvents.load();
        const long switchesBefore = statusField("voluntary_ctxt_switches");
        runFor(std::chrono::seconds(seconds));
        state.counters["timer_events"] =
            static_cast<double>(CountingApplication::timerEvents.load() - timersBefore - 1);
        state.counters["wakeups"] =
            static_cast<double>(statusField("voluntary_ctxt_switches") - switchesBefore);
        state.counters["seconds"] = seconds;
    }
}
BENCHMARK(BM_IdleWakeupsWindowClosed)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    useScratchFolders(scratch);
    CountingApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
