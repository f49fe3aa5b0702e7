// Dashboard card figures: one paint of the latency chart over an hour of checks, one paint of the
// day chart, and one keystroke in the servers sheet's search over a thousand servers (beside a
// proxy-model filter over the same names, the stock way to filter a list).
#include "platform/MemoryUserDefaults.h"
#include "platform/UserDefaults.h"
#include "ui/home/cards/Charts.h"
#include "ui/home/cards/RouteViewModel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>
#include <random>

namespace {

// A fixed "now" in seconds, shared by the day buckets' start times and paintDayChart, so every run
// paints the same day window.
constexpr double kNow = 1'800'000'000;

void BM_LatencyChartPaint720(benchmark::State& state) {
    // Seed 1 makes the series the same on every run. About one draw in 40 leaves a gap (nullopt);
    // the rest are latencies from 20 to 199.
    std::mt19937 random(1);
    std::vector<std::optional<double>> latencies;
    for (int i = 0; i < 720; ++i)
        latencies.push_back(random() % 40 == 0 ? std::nullopt : std::optional<double>(20 + random() % 180));
    QImage image(400, 96, QImage::Format_ARGB32_Premultiplied);
    // The image is allocated once. Each pass clears it to transparent and opens a fresh painter
    // that ends with the pass, so every paint starts from a blank image.
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintLatencyChart(painter, QSizeF(400, 96), latencies);
    }
}
BENCHMARK(BM_LatencyChartPaint720)->Unit(benchmark::kMicrosecond);

void BM_DayChartPaint97(benchmark::State& state) {
    std::mt19937 random(2);
    std::vector<VektamorDayBucket> buckets;
    // Aligns the first bucket to a 900-second boundary one day before kNow. 97 buckets of 900 s
    // then cover 96 × 900 = 86400 s plus the bucket that holds kNow.
    const double first = std::floor((kNow - 86400) / 900) * 900;
    for (int i = 0; i < 97; ++i) {
        const double low = 15 + random() % 40;
        // high is low plus 0 to 199, so no bucket has high below low.
        const double high = low + random() % 200;
        buckets.push_back({first + 900 * i, low, high, (low + high) / 2 * 12, 12, int(random() % 3)});
    }
    QImage image(400, 96, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintDayChart(painter, QSizeF(400, 96), buckets, kNow);
    }
}
BENCHMARK(BM_DayChartPaint97)->Unit(benchmark::kMicrosecond);

// A thousand servers from seed 3. Names cycle through seven cities, so i = 1, 8, …, 995 give 143
// "Tallinn" names for the "tall" search. Only nodes whose index is not a multiple of 4 get a
// latency, which leaves 250 unmeasured. The preferred node is node-0, "Frankfurt 0".
ConnectionSnapshot thousandServers() {
    std::mt19937 random(3);
    const QStringList cities = {"Frankfurt", "Tallinn",   "Riga", "Helsinki",
                                "Stockholm", "Amsterdam", "Paris"};
    ConnectionSnapshot routes;
    for (int i = 0; i < 1000; ++i) {
        VektamorNode node;
        node.id = QStringLiteral("node-%1").arg(i);
        node.name = cities[i % cities.size()] + QStringLiteral(" %1").arg(i);
        node.loadPct = qint64(random() % 100);
        routes.nodes.append(node);
        if (i % 4 != 0)
            routes.routeLatencies.insert(node.id, int(random() % 400));
    }
    routes.preferredNode = routes.nodes.first();
    return routes;
}

// Sorting, filtering and building every row, as one keystroke does.
void BM_ServersSheetKeystroke1000(benchmark::State& state) {
    const ConnectionSnapshot routes = thousandServers();
    for (auto _ : state)
        benchmark::DoNotOptimize(serversSheetModel(routes, QStringLiteral("tall")));
}
BENCHMARK(BM_ServersSheetKeystroke1000)->Unit(benchmark::kMicrosecond);

// Sorting happens once, outside the loop, so this row times the filter alone. Set beside the
// keystroke row, the two show what the sort and the row building add.
void BM_ServersFilterOnly1000(benchmark::State& state) {
    const ConnectionSnapshot routes = thousandServers();
    const QList<VektamorNode> sorted = sortedRoutes(routes.nodes, routes.routeLatencies);
    for (auto _ : state)
        benchmark::DoNotOptimize(filteredRoutes(sorted, QStringLiteral("tall")));
}
BENCHMARK(BM_ServersFilterOnly1000)->Unit(benchmark::kMicrosecond);

void BM_ProxyModelFilter1000(benchmark::State& state) {
    const ConnectionSnapshot routes = thousandServers();
    QStandardItemModel model;
    for (const VektamorNode& node : routes.nodes)
        model.appendRow(new QStandardItem(node.name));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // Case-insensitive, so "tal" and "tall" both match the capitalised "Tallinn" names.
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Alternates between "tal" and "tall" so each pass sets a string that differs from the
    // previous one, which makes the proxy filter again.
    bool flip = false;
    for (auto _ : state) {
        proxy.setFilterFixedString(flip ? QStringLiteral("tall") : QStringLiteral("tal"));
        flip = !flip;
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}
BENCHMARK(BM_ProxyModelFilter1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Offscreen only when the caller has not chosen a platform, so a real display can still be
    // given.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // In-memory defaults with the language set to English are installed before any benchmark runs.
    // They are cleared after shutdown.
    auto defaults = std::make_shared<platform::MemoryUserDefaults>();
    defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
    platform::UserDefaults::setStandard(defaults);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::UserDefaults::setStandard(nullptr);
    return 0;
}
