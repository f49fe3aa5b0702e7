// The connect ring as the user sees it: one ring frame as a shown window paints it (parents'
// backgrounds, the ring, the flush to the display), and the share of one core the open main window
// takes over its event loop, signed in and idle, then connected. The main window is the real one of
// the application shell, over the real store, the panel stub over loopback TLS and the stand-in
// tunnel extension; only the network probes are scripted, so that nothing leaves the machine.
//
// Run it on an X server (scripts/bench.sh starts Xvfb when there is no display); QT_SCALE_FACTOR=2
// gives the pixel-ratio-2 figures. Without a display it falls back to the offscreen platform and
// says so in its labels.
#include "BenchMain.h"
#include "BenchSupport.h"
#include "app/PanelClient.h"
#include "app/AppServices.h"
#include "app/VektamorNetwork.h"
#include "app/VektamorStore.h"
#include "common/PanelStubRunner.h"
#include "common/ScopedEnv.h"

#include "panel/VektamorAPI.h"
#include "panel/VektamorPinning.h"
#include "platform/MemorySecretStore.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/NetworkPaths.h"
#include "platform/ProbesScripted.h"
#include "platform/vpn/LinuxVpnBackend.h"
#include "ui/home/RingViewModel.h"
#include "ui/home/VektamorConnectRing.h"
#include "ui/shell/AlertPresenter.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds and voluntary context switches of this process's threads other than the main one:
// Qt's fill helpers among them.
struct HelperThreads {
    double cpuSeconds = 0;
    long wakeups = 0;
};
HelperThreads helperThreads() {
    HelperThreads out;
    const long ticks = sysconf(_SC_CLK_TCK);
    const QString self = QString::number(getpid());
    for (const QString& tid :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                out.cpuSeconds += double(fields[11].toLong() + fields[12].toLong()) / double(ticks);
        }
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& row : status.readAll().split('\n'))
                if (row.startsWith("voluntary_ctxt_switches:"))
                    out.wakeups += row.mid(24).trimmed().toLong();
    }
    return out;
}

// Runs the event loop, blocking between events as the application does.
void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

QString platformNote() {
    return QGuiApplication::platformName() == QLatin1String("xcb")
               ? QStringLiteral("X window")
               : QGuiApplication::platformName() + QStringLiteral(" (no X server)");
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc());

StoreSnapshot ringSnapshot(bool connected) {
    StoreSnapshot s;
    s.connection.managerLoaded = true;
    s.session.signedIn = true;
    VektamorNode node;
    node.id = QStringLiteral("n1");
    node.name = QStringLiteral("Tallinn 2");
    s.connection.preferredNode = node;
    s.connection.routeLatencies.insert(node.id, 23);
    if (connected) {
        s.connection.connected = true;
        s.connection.status = TunnelStatus::active;
        s.connection.dashboardConnected = true;
        s.connection.connectedSince = kNow.addSecs(-4000);
        for (int i = 0; i < 60; ++i)
            s.monitor.samples.push_back(
                {kNow.addSecs(5 * (i - 60)), i % 17 == 0 ? std::nullopt : std::optional<double>(30 + i % 9)});
    }
    return s;
}

// One frame of the ring as a shown window paints it: the clock moves on by a thirtieth of a second
// and the ring repaints at once, its parents' backgrounds and the flush to the display included.
// Arg: 0 idle, 1 connected.
void BM_RingFrameInWindow(benchmark::State& state) {
    const bool connected = state.range(0) == 1;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vektamor ring benchmark"));
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(6, 10, 18));
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(16, 16, 16, 16);
    auto* canvas = new RingCanvas(276, &window);
    column->addWidget(canvas, 0, Qt::AlignHCenter);
    QDateTime now = kNow;
    canvas->setNow([&now] { return now; });
    canvas->setModel(ringModel(ringSnapshot(connected), kNow, false));
    window.resize(460, 420);
    window.show();
    if (!runUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000)) {
        state.SkipWithError("the window was never shown");
        return;
    }
    runFor(100);
    const qreal ratio = window.devicePixelRatioF();
    const HelperThreads helpersBefore = helperThreads();
    std::vector<double> frames;
    for (auto _ : state) {
        now = now.addMSecs(33);
        QElapsedTimer timer;
        timer.start();
        canvas->repaint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const HelperThreads helpersAfter = helperThreads();
    std::sort(frames.begin(), frames.end());
    if (!frames.empty()) {
        state.counters["min_ms"] = frames.front();
        state.counters["median_ms"] = frames[frames.size() / 2];
        state.counters["max_ms"] = frames.back();
        state.counters["helper_wakeups_per_frame"] =
            double(helpersAfter.wakeups - helpersBefore.wakeups) / double(frames.size());
    }
    state.counters["pixel_ratio"] = ratio;
    state.SetLabel(QStringLiteral("%1, %2, ratio %3; goal under %4 ms")
                       .arg(connected ? QStringLiteral("connected") : QStringLiteral("idle"), platformNote())
                       .arg(ratio)
                       .arg(ratio > 1.5 ? 6 : 2)
                       .toStdString());
}
BENCHMARK(BM_RingFrameInWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Alerts are answered at once, and said on the error stream.
class SilentAlerts final : public AlertPresenter {
public:
    int run(const ShellAlert& alert) override {
        qWarning("alert: %s: %s", qPrintable(alert.title), qPrintable(alert.message));
        return 0;
    }
};

// Seconds each window CPU figure is taken over: 10, or $VK_BENCH_IDLE_SECONDS.
int measureSeconds() {
    return qEnvironmentVariableIsSet("VK_BENCH_IDLE_SECONDS")
               ? qEnvironmentVariableIntValue("VK_BENCH_IDLE_SECONDS")
               : 10;
}

// The share of one core the open main window takes, signed in and idle (Arg 0) or connected (Arg 1),
// with the real application shell, store, panel stub and stand-in extension.
void BM_OpenWindowCpu(benchmark::State& state) {
    const bool connected = state.range(0) == 1;
    QTemporaryDir folders;
    const ScopedEnv data("XDG_DATA_HOME", folders.filePath(QStringLiteral("data")).toUtf8());
    auto defaults = std::make_shared<platform::MemoryUserDefaults>();
    defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
    PanelStubRunner stub(QStringLiteral(VK_PANEL_STUB_PATH));
    if (const std::optional<QString> failure = stub.start()) {
        state.SkipWithError(failure->toStdString().c_str());
        return;
    }
    std::shared_ptr<PinnedSession> session = installLocalhostSession({stub.pin()}, stub.caCertificates());
    defaults->setValue(QLatin1String(VektamorAPI::baseURLKey),
                       QStringLiteral("https://localhost:%1").arg(stub.port()));
    platform::vpn::LinuxVpnBackendOptions options;
    options.preferencesDirectory = folders.filePath(QStringLiteral("prefs"));
    options.runtimeDirectory = folders.filePath(QStringLiteral("run"));
    options.extensionPath = QStringLiteral(VK_TUNNEL_STANDIN_PATH);
    auto vpn = std::make_shared<platform::vpn::LinuxVpnBackend>(options);
    auto network = std::make_shared<VektamorNetwork>(std::make_unique<platform::ScriptedNetworkPaths>());
    // The program's service owner over these, with memory secrets.
    AppServices owner(AppServices::Replacements{defaults,
                                                std::make_shared<platform::MemorySecretStore>(
                                                    platform::MemorySecretStore::Lifetime::standsForKeyring),
                                                vpn, network, nullptr});
    ApiPanelClient panel;
    platform::ScriptedProbes probes;
    probes.connectivityFallback = 0.0;
    SilentAlerts alerts;
    ShellServices services;
    services.store.panel = &panel;
    services.store.probes = &probes;
    services.store.network = network.get();
    services.vpn = vpn.get();
    services.alerts = &alerts;
    services.exit = [](int) {};
    services.trayAvailable = [] { return false; };
    auto delegate = std::make_unique<AppDelegate>(services);
    // The launch after its checks of the build's panel address, which pins the real panel's domain
    // in this build: the tunnels load, then the tray item, the store and the window come up.
    TunnelsManager::create(*vpn, [&delegate](TunnelsManager::CreateResult result) {
        if (delegate)
            delegate->tunnelsManagerReady(std::move(result), false);
    });
    QList<qint64> launched;
    const auto finish = [&] {
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (qint64 pid : launched)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        PinnedSession::setSharedForTesting(nullptr);
    };
    if (!runUntil(
            [&] {
                return delegate->store() && delegate->mainWindow() && delegate->mainWindow()->isVisible();
            },
            10000)) {
        state.SkipWithError("the main window did not open");
        finish();
        return;
    }
    VektamorStore& store = *delegate->store();
    bool signedIn = false;
    [](VektamorStore& s, bool& done) -> QCoro::Task<void> {
        co_await s.signIn(QStringLiteral("demo"), QStringLiteral("vektamor-demo-2026"));
        done = true;
    }(store, signedIn);
    if (!runUntil([&] { return signedIn; }, 15000) || !store.isSignedIn()) {
        state.SkipWithError("sign-in failed");
        finish();
        return;
    }
    if (connected) {
        bool toggled = false;
        [](VektamorStore& s, bool& done) -> QCoro::Task<void> {
            co_await s.toggleConnection();
            done = true;
        }(store, toggled);
        if (!runUntil([&] { return toggled && store.isConnected(); }, 30000)) {
            state.SkipWithError("did not connect");
            finish();
            return;
        }
        if (TunnelsManager* manager = delegate->tunnelsManager())
            if (TunnelContainer* tunnel = manager->tunnelNamed(QStringLiteral("Vektamor")))
                if (auto pid = vpn->launchedProcessId(tunnel->tunnelProvider()->identifier()))
                    launched.append(*pid);
    }
    MainWindow* window = delegate->mainWindow();
    auto* ring = window->findChild<RingCanvas*>();
    if (!ring || !ring->isVisible()) {
        state.SkipWithError("the ring is not on screen");
        finish();
        return;
    }
    PaintCounter paints;
    ring->installEventFilter(&paints);
    // Settle: the first frames make the ring's images.
    runFor(1000);
    const int seconds = measureSeconds();
    double cpu = 0;
    double helpers = 0;
    double frames = 0;
    for (auto _ : state) {
        paints.paints = 0;
        const HelperThreads helpersBefore = helperThreads();
        const double start = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        const double elapsed = double(wall.elapsed()) / 1000.0;
        cpu = (processCpuSeconds() - start) / elapsed;
        helpers = (helperThreads().cpuSeconds - helpersBefore.cpuSeconds) / elapsed;
        frames = double(paints.paints) / elapsed;
    }
    state.counters["cpu_percent"] = cpu * 100;
    state.counters["helper_threads_percent"] = helpers * 100;
    state.counters["ring_frames_per_s"] = frames;
    state.counters["seconds"] = seconds;
    state.counters["pixel_ratio"] = window->devicePixelRatioF();
    state.SetLabel(QStringLiteral("%1 over %2 s, %3; goal under %4 %")
                       .arg(connected ? QStringLiteral("connected") : QStringLiteral("signed in, idle"))
                       .arg(seconds)
                       .arg(platformNote())
                       .arg(connected ? 10 : 5)
                       .toStdString());
    ring->removeEventFilter(&paints);
    finish();
}
BENCHMARK(BM_OpenWindowCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // A real X window when there is an X server; offscreen otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QTemporaryDir scratch;
    useScratchFolders(scratch);
    return runQtBenchmarks<QApplication>(argc, argv, [] { QApplication::setQuitOnLastWindowClosed(false); });
}
