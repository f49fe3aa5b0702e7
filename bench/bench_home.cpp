// Home screen: one frame of the connect ring at device pixel ratio 1 and 2 (painted afresh, and as
// the window paints it from its kept images; bench_ring_window measures it in a shown window), a recompute of
// the dashboard's view models over a full hour of samples and a large server list, and the CPU the window
// costs while the ring animates and while it is hidden.
#include "app/RouteRanking.h"
#include "ui/home/DashboardViewModel.h"
#include "ui/home/RingFrame.h"
#include "ui/home/RingPainter.h"
#include "ui/home/VektamorConnectRing.h"
#include "ui/home/cards/DevicesViewModel.h"
#include "ui/home/cards/KillSwitchViewModel.h"
#include "ui/home/cards/LocalSitesViewModel.h"
#include "ui/home/cards/StepsViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimeZone>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc());

StoreSnapshot fullSnapshot(int samples, int nodes) {
    StoreSnapshot s;
    s.connection.managerLoaded = true;
    s.session.signedIn = true;
    s.connection.connected = true;
    s.connection.status = TunnelStatus::active;
    s.connection.dashboardConnected = true;
    s.connection.connectedSince = kNow.addSecs(-4000);
    for (int i = 0; i < samples; ++i)
        s.monitor.samples.push_back({kNow.addSecs(5 * (i - samples)),
                                     i % 17 == 0 ? std::nullopt : std::optional<double>(30 + i % 9)});
    for (int i = 0; i < nodes; ++i) {
        VektamorNode node;
        node.id = QStringLiteral("n%1").arg(i);
        node.name = QStringLiteral("Node %1").arg(i);
        node.publicIp = QStringLiteral("192.0.2.%1").arg(i % 250);
        node.port = 51820;
        node.loadPct = i % 100;
        s.connection.routeLatencies.insert(node.id, 20 + (i * 37) % 300);
        s.connection.preferredNode = node;
    }
    s.session.isAdmin = true;
    for (int i = 0; i < 8; ++i) {
        VektamorDeviceSession d;
        d.sessionId = QString::number(i);
        d.hostname = QStringLiteral("desk-%1").arg(i);
        s.session.devices.append(d);
    }
    return s;
}

// Every layer drawn anew, as the reference painter does: what a frame would cost without the
// window's cached images. The goal belongs to the frame as the window paints it
// (bench_ring_window); this row shows what the caching saves.
void BM_RingFrame(benchmark::State& state) {
    const int ratio = int(state.range(0));
    StoreSnapshot s = fullSnapshot(60, 1);
    const RingViewModel model = ringModel(s, kNow, false);
    QImage image(276 * ratio, 276 * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    double t = 100;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintRing(p, QRectF(0, 0, 276, 276), model, kNow, t);
        p.end();
        t += 1.0 / 30;
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("piece; every layer drawn anew, no goal");
}
BENCHMARK(BM_RingFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The frame as RingFrame paints it into an image, after its first frame has made the images.
void BM_RingFrameFromImages(benchmark::State& state) {
    const int ratio = int(state.range(0));
    const RingViewModel model = ringModel(fullSnapshot(60, 1), kNow, false);
    QImage image(276 * ratio, 276 * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    RingFrame frame;
    double t = 100;
    {
        // The first frame makes the images.
        QPainter p(&image);
        frame.paint(p, QRectF(0, 0, 276, 276), model, kNow, t, RingFrame::slowTime(t), false);
    }
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        frame.paint(p, QRectF(0, 0, 276, 276), model, kNow, t, RingFrame::slowTime(t), false);
        p.end();
        t += 1.0 / 30;
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(ratio == 1 ? "piece; goal under 2 ms in the window"
                              : "piece; goal under 6 ms in the window");
}
BENCHMARK(BM_RingFrameFromImages)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The frame's parts, to see where its time goes: 0 canvas, 1 disc, 2 face.
void BM_RingFramePart(benchmark::State& state) {
    const RingViewModel model = ringModel(fullSnapshot(60, 1), kNow, false);
    QImage image(276, 276, QImage::Format_ARGB32_Premultiplied);
    double t = 100;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        const QRectF square(0, 0, 276, 276);
        if (state.range(0) == 0)
            paintRingCanvas(p, square, model, t);
        else if (state.range(0) == 1)
            paintRingDisc(p, square, model);
        else
            paintRingFace(p, square, model, kNow, t);
        p.end();
        t += 1.0 / 30;
        benchmark::DoNotOptimize(image.constBits());
    }
    static const char* const names[] = {"canvas", "disc", "face"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_RingFramePart)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// What one store change costs the dashboard's models, the preferred node among 500 included.
void BM_DashboardModels(benchmark::State& state) {
    StoreSnapshot s = fullSnapshot(720, 500);
    QList<VektamorNode> nodes;
    for (int i = 0; i < 500; ++i) {
        VektamorNode node;
        node.id = QStringLiteral("n%1").arg(i);
        node.publicIp = QStringLiteral("192.0.2.1");
        node.port = 51820;
        nodes.append(node);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            preferredNodeIndex(routeNodes(nodes), s.connection.routeLatencies, std::nullopt));
        benchmark::DoNotOptimize(ringModel(s, kNow, false));
        benchmark::DoNotOptimize(dashboardModel(s));
        benchmark::DoNotOptimize(stripCells(s));
        benchmark::DoNotOptimize(timelineModel(s));
        benchmark::DoNotOptimize(devicesModel(s, false, QStringLiteral("me")));
        benchmark::DoNotOptimize(killSwitchModel(s));
        benchmark::DoNotOptimize(localSitesModel(s));
    }
    state.SetLabel("720 samples, 500 nodes; goal under 1 ms");
}
BENCHMARK(BM_DashboardModels)->Unit(benchmark::kMicrosecond);

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Share of one core the window takes over two seconds of its event loop, and how many frames the
// ring painted: animating while shown, nothing while hidden.
void BM_WindowCpu(benchmark::State& state) {
    const bool shown = state.range(0) == 1;
    QWidget window;
    auto* canvas = new RingCanvas(276, &window);
    canvas->setModel(ringModel(fullSnapshot(60, 1), kNow, false));
    window.resize(300, 300);
    window.show();
    if (!shown)
        window.hide();
    int frames = 0;
    QObject::connect(&canvas->timer(), &QTimer::timeout, [&] { ++frames; });
    double cpu = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        const double start = processCpuSeconds();
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu = (processCpuSeconds() - start) / (double(wall.elapsed()) / 1000.0);
    }
    state.counters["cpu_percent"] = cpu * 100;
    state.counters["timer_ticks"] = frames;
    state.SetLabel(shown ? "animating; goal under 5 %" : "hidden; goal: no timer ticks");
}
BENCHMARK(BM_WindowCpu)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
