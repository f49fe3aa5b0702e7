// A loopback speed-test run: the longest main-thread stall while it runs (gaps between ticks of a
// 1 ms timer, per phase and in the thread's own CPU time), its download rate beside a plain
// download of the same bytes over the same TLS set-up (rate_vs_plain) and beside plain streams
// that repeat the test's 25 MB requests until the same deadline (pattern_download_Mbps), and the
// growth of peak memory. Goals: no stall over 16 ms, the rate within 10 % of the plain download,
// memory that does not grow with the bytes moved (the longer run adds nothing to the peak).
#include "app/SpeedTestServer.h"
#include "app/VektamorSpeedTest.h"

#include "common/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <ctime>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

struct Fixture {
    testcerts::TestChain chain = testcerts::makeChain();
    SpeedTestServer server{chain};
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The longest gap between ticks of a 1 ms timer on the main thread, in wall time and in the
// thread's own CPU time. On a loaded machine the wall gap also holds time the thread waited for a
// core; the CPU gap is the work the thread did without returning to its timers.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 cpu = threadCpuNs();
            m_longestNs = std::max(m_longestNs, m_clock.nsecsElapsed());
            m_longestCpuNs = std::max(m_longestCpuNs, cpu - m_lastCpuNs);
            m_clock.restart();
            m_lastCpuNs = cpu;
        });
        m_clock.start();
        m_lastCpuNs = threadCpuNs();
        m_timer.start();
    }
    double longestMs() const { return static_cast<double>(m_longestNs) / 1e6; }
    double longestCpuMs() const { return static_cast<double>(m_longestCpuNs) / 1e6; }
    // The longest wall gap since the last call, and a fresh start.
    double takeLongestMs() {
        const double longest = longestMs();
        m_longestNs = 0;
        return longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longestNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_longestCpuNs = 0;
};

void runEventLoopUntil(const bool& done) {
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QCoro::Task<void> runInto(VektamorSpeedTest& engine, double seconds,
                          std::optional<VektamorSpeedResult>& result, bool& done) {
    result = co_await engine.run(seconds);
    done = true;
}

// Four parallel streams, each read and dropped as it comes; megabits per second. With
// `requestBytes` 0 each stream makes one request for a quarter of `bytes`; otherwise each stream
// repeats requests of `requestBytes` until `seconds` have passed (the speed test's own pattern,
// without the engine).
double plainDownloadMbps(qint64 bytes, qint64 requestBytes = 0, double seconds = 0) {
    Fixture& f = fixture();
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    const qint64 each = requestBytes > 0 ? requestBytes : bytes / 4;
    int running = 0;
    qint64 received = 0;
    QByteArray scratch(64 * 1024, Qt::Uninitialized);
    QElapsedTimer clock;
    clock.start();
    const qint64 deadlineNs = static_cast<qint64>(seconds * 1e9);
    std::function<void()> startOne = [&] {
        QNetworkRequest request(
            QUrl(QString::fromLatin1(f.server.baseURL() + "/__down?bytes=" + QByteArray::number(each))));
        request.setSslConfiguration(f.chain.clientConfiguration());
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        QNetworkReply* reply = manager.get(request);
        ++running;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
            qint64 n;
            while ((n = reply->read(scratch.data(), scratch.size())) > 0)
                received += n;
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            --running;
            reply->deleteLater();
            if (requestBytes > 0 && clock.nsecsElapsed() < deadlineNs)
                startOne();
        });
    };
    for (int i = 0; i < 4; ++i)
        startOne();
    QTimer cut;
    if (requestBytes > 0) {
        cut.setSingleShot(true);
        cut.setTimerType(Qt::PreciseTimer);
        QObject::connect(&cut, &QTimer::timeout, [&] {
            for (QNetworkReply* reply : manager.findChildren<QNetworkReply*>()) {
                while (reply->isOpen() && reply->read(scratch.data(), scratch.size()) > 0) {
                }
                reply->abort();
            }
        });
        cut.start(static_cast<int>(seconds * 1000));
    }
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return static_cast<double>(received) * 8.0 / (requestBytes > 0 ? std::min(elapsed, seconds) : elapsed) /
           1e6;
}

void BM_SpeedTestRun(benchmark::State& state) {
    Fixture& f = fixture();
    VektamorSpeedTest::Options options;
    options.baseURL = QUrl(QString::fromLatin1(f.server.baseURL()));
    options.tls = f.chain.clientConfiguration();
    double longestStall = 0;
    double plainStall = 0;
    double busiest = 0;
    double plainBusiest = 0;
    std::array<double, 4> phaseStall{};
    const auto phaseSeconds = static_cast<double>(state.range(0));
    double engineMbps = 0;
    double plainMbps = 0;
    double uploadMbps = 0;
    double patternMbps = 0;
    long rssGrowthKiB = 0;
    for (auto _ : state) {
        const long rssBefore = peakRssKiB();
        std::optional<VektamorSpeedResult> result;
        bool done = false;
        {
            StallMeter meter;
            VektamorSpeedTest engine(options);
            VektamorSpeedTest::Phase current = VektamorSpeedTest::Phase::latency;
            QObject::connect(&engine, &VektamorSpeedTest::phaseStarted, [&](VektamorSpeedTest::Phase next) {
                auto& longest = phaseStall[static_cast<int>(current)];
                longest = std::max(longest, meter.takeLongestMs());
                current = next;
            });
            runInto(engine, phaseSeconds, result, done);
            runEventLoopUntil(done);
            busiest = std::max(busiest, meter.longestCpuMs());
        }
        for (const double stall : phaseStall)
            longestStall = std::max(longestStall, stall);
        rssGrowthKiB = std::max(rssGrowthKiB, peakRssKiB() - rssBefore);
        if (!result || !result->downloadMbps || !result->uploadMbps) {
            state.SkipWithError("the run measured nothing");
            return;
        }
        state.PauseTiming();
        // The same bytes the download phase moved.
        const auto bytes = static_cast<qint64>(*result->downloadMbps * 1e6 / 8.0 * phaseSeconds);
        double plain = 0;
        {
            StallMeter meter;
            plain = plainDownloadMbps(bytes);
            plainStall = std::max(plainStall, meter.longestMs());
            plainBusiest = std::max(plainBusiest, meter.longestCpuMs());
        }
        patternMbps += plainDownloadMbps(0, 25'000'000, phaseSeconds);
        state.ResumeTiming();
        engineMbps += *result->downloadMbps;
        plainMbps += plain;
        uploadMbps += *result->uploadMbps;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["latency_stall_ms"] = phaseStall[0];
    state.counters["download_stall_ms"] = phaseStall[1];
    state.counters["upload_stall_ms"] = phaseStall[2];
    state.counters["plain_longest_stall_ms"] = plainStall;
    state.counters["longest_busy_ms"] = busiest;
    state.counters["plain_longest_busy_ms"] = plainBusiest;
    state.counters["download_Mbps"] = engineMbps / runs;
    state.counters["plain_download_Mbps"] = plainMbps / runs;
    state.counters["rate_vs_plain"] = engineMbps / plainMbps;
    state.counters["pattern_download_Mbps"] = patternMbps / runs;
    state.counters["upload_Mbps"] = uploadMbps / runs;
    // Growth of the process's peak: a longer run that moves more bytes should not raise it.
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(rssGrowthKiB) / 1024.0;
    state.counters["peak_rss_MiB"] = static_cast<double>(peakRssKiB()) / 1024.0;
}

} // namespace

// The argument is the phase time in seconds.
BENCHMARK(BM_SpeedTestRun)->Arg(1)->Arg(3)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(2);
