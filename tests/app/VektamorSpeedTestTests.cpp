/*
 * Runs VektamorSpeedTest against a local TLS SpeedTestServer whose planner decides, per target and
 * per request index, how each request is answered, held or streamed. Most tests give the engine a
 * ManualClock, so phase deadlines pass only when the test advances the clock. Each run is started
 * through `startRun`. It records every phase the engine announces and fills a shared Outcome when
 * the run's coroutine returns. The tests cover the order of phases, byte and time accounting,
 * limits on held requests, stopping, engine destruction, the one-run-per-process rule, certificate
 * checks and how the server address is chosen.
 */
#include "app/SpeedTestServer.h"
#include "app/VektamorSpeedTest.h"

#include "app/TestAppServices.h"
#include "common/EventLoopWait.h"
#include "common/TestCertificates.h"
#include "platform/Clock.h"
#include "platform/MemoryUserDefaults.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using Phase = VektamorSpeedTest::Phase;
using Plan = SpeedTestServer::Plan;

namespace {

// Targets the tests match exactly against the server's recorded request targets: a zero-byte
// download for latency, a 25,000,000-byte download body and the upload endpoint.
const std::string latencyTarget = "/__down?bytes=0";
const std::string downloadTarget = "/__down?bytes=25000000";
const std::string uploadTarget = "/__up";

// Shared between the test and the running coroutine, so it stays valid whether the coroutine or
// the test finishes first. `result` stays empty when a run is refused or stopped.
struct Outcome {
    bool done = false;
    std::optional<VektamorSpeedResult> result;
    std::vector<Phase> phases;
};

QCoro::Task<void> runInto(VektamorSpeedTest& engine, double seconds, std::stop_token stop,
                          std::shared_ptr<Outcome> out) {
    // The task returned by `runInto` is never awaited. The test learns that the run ended only by
    // polling `done`.
    out->result = co_await engine.run(seconds, std::move(stop));
    out->done = true;
}

std::shared_ptr<Outcome> startRun(VektamorSpeedTest& engine, double seconds, std::stop_token stop = {}) {
    auto out = std::make_shared<Outcome>();
    // The engine is the context object, so this connection goes away with the engine; the
    // destruction test relies on that.
    QObject::connect(&engine, &VektamorSpeedTest::phaseStarted, &engine,
                     [out](Phase phase) { out->phases.push_back(phase); });
    // A refused run completes inside this call, which is why OneRunAtATimeInTheProcess can check
    // `done` right after `startRun` returns.
    runInto(engine, seconds, std::move(stop), out);
    return out;
}

// Every request held without an answer.
Plan stallAll(const std::string&, int) {
    Plan plan;
    plan.stall = true;
    return plan;
}

// What a run that reached nothing reports.
VektamorSpeedResult nothingMeasured() {
    VektamorSpeedResult result;
    // An engine that measured nothing reports all its latency probes as lost and leaves every
    // other field empty.
    result.latencyLossPct = 100;
    return result;
}

Plan answerWith(int status) {
    Plan plan;
    plan.status = status;
    return plan;
}

// Download bodies that never end, so every download stream is mid-body when the run is cut.
Plan endlessDownloads(const std::string& target, int) {
    Plan plan;
    if (target == downloadTarget)
        plan.bytes = 1'000'000'000'000LL;
    return plan;
}

class SpeedTestRun : public ::testing::Test {
protected:
    void TearDown() override {
        // Let the runs' sessions and replies go before the server and the clock do.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    VektamorSpeedTest::Options options(bool manualClock = false) const {
        VektamorSpeedTest::Options options;
        options.baseURL = QUrl(QString::fromLatin1(server->baseURL()));
        options.tls = chain.clientConfiguration();
        // The member clock is handed to the engine only when asked for. With nullptr the engine
        // uses its own clock; the const_cast is needed only because this accessor is const.
        options.clock = manualClock ? const_cast<platform::ManualClock*>(&clock) : nullptr;
        return options;
    }
    bool waitForCount(const std::string& target, int count) {
        return testsupport::waitUntil([&] { return server->countOf(target) >= count; });
    }
    static bool waitForDone(const std::shared_ptr<Outcome>& out) {
        return testsupport::waitUntil([&] { return out->done; });
    }

    // Each stream's first body, download or upload, is taken whole and its second held until its
    // phase ends: so every request of a phase has reached the server, and every stream has
    // finished one, when the phase ends. `latency` plans the latency requests.
    void holdEachStreamsSecondBody(std::function<void(int index, Plan& plan)> latency = {}) {
        // Request indexes count per target. Download indexes 0 to 3 are the four streams' first
        // bodies, taken whole; indexes 4 and up are second bodies, held.
        server->setPlanner([latency](const std::string& target, int index) {
            Plan plan;
            if (target == latencyTarget) {
                if (latency)
                    latency(index, plan);
            } else if (target == downloadTarget) {
                plan.bytes = 1'000'000;
                plan.stall = index >= 4;
            }
            return plan;
        });
        // The 262,144-byte first upload bodies are read, and any larger body, such as the doubled
        // 524,288-byte one, is held.
        server->holdUploadsLargerThan(262'144);
    }
    // Ends the download phase on the run's clock once every download stream has asked, then
    // waits until every upload stream has.
    bool endDownloadPhase() {
        // Eight download requests means each of the four streams has sent its held second request,
        // so the phase has nothing left to start when the clock moves.
        if (!waitForCount(downloadTarget, 8)) {
            ADD_FAILURE() << "download requests: " << server->countOf(downloadTarget);
            return false;
        }
        // Eight seconds matches the 8.0-second run length every caller passes, so this ends the
        // download phase.
        clock.advance(8s);
        if (!waitForCount(uploadTarget, 8)) {
            ADD_FAILURE() << "upload requests: " << server->countOf(uploadTarget) << " (downloads "
                          << server->countOf(downloadTarget) << ", cut " << server->brokenDownloads() << ")";
            return false;
        }
        return true;
    }

    // Fields are destroyed in reverse order, so the server goes first, then the certificate chain,
    // then the clock.
    platform::ManualClock clock;
    testcerts::TestChain chain = testcerts::makeChain();
    std::unique_ptr<SpeedTestServer> server = std::make_unique<SpeedTestServer>(chain);
};

} // namespace

TEST_F(SpeedTestRun, NormalRunMeasuresEachPhaseInTurn) {
    holdEachStreamsSecondBody();
    VektamorSpeedTest engine(options(true));
    const auto out = startRun(engine, 8.0);
    // The phases end on the run's clock, once each stream has done its part.
    ASSERT_TRUE(endDownloadPhase());
    // Sixteen seconds covers the upload phase's eight seconds and the further eight an upload
    // begun before the deadline may run.
    clock.advance(16s);
    ASSERT_TRUE(waitForDone(out));
    ASSERT_TRUE(out->result);
    const VektamorSpeedResult& result = *out->result;
    EXPECT_EQ(out->phases, (std::vector{Phase::latency, Phase::download, Phase::upload, Phase::finished}));
    EXPECT_TRUE(result.latencyMs);
    EXPECT_TRUE(result.jitterMs);
    EXPECT_EQ(result.latencyLossPct, 0);
    ASSERT_TRUE(result.downloadMbps);
    EXPECT_GT(*result.downloadMbps, 0);
    ASSERT_TRUE(result.uploadMbps);
    EXPECT_GT(*result.uploadMbps, 0);
    EXPECT_EQ(result.colo, QStringLiteral("TLL"));
    EXPECT_FALSE(engine.isRunning());

    const QList<SpeedTestServer::Recorded> requests = server->requests();
    // Eight latency requests, then at least four downloads and four uploads.
    ASSERT_GE(requests.size(), 16);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(requests[i].target, latencyTarget) << i;
    bool uploading = false;
    int firstBodies = 0;
    for (int i = 8; i < requests.size(); ++i) {
        const SpeedTestServer::Recorded& request = requests[i];
        // Once the first POST is seen, every later request must be an upload, which proves the
        // phases never overlap.
        uploading = uploading || request.method == "POST";
        if (!uploading) {
            EXPECT_EQ(request.method, "GET");
            EXPECT_EQ(request.target, downloadTarget);
            continue;
        }
        EXPECT_EQ(request.method, "POST") << "no download after the uploads began";
        EXPECT_EQ(request.target, uploadTarget);
        EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
        const long long size = std::stoll(request.header("Content-Length"));
        // A held request's body is never read; the others are read whole.
        if (request.bodyBytes != 0) {
            EXPECT_EQ(request.bodyBytes, size);
        }
        // 256 KiB doubled some number of times, never past 16 MiB.
        EXPECT_TRUE(size >= 262'144 && size <= 16'777'216 && size % 262'144 == 0 &&
                    ((size / 262'144) & (size / 262'144 - 1)) == 0)
            << size;
        firstBodies += size == 262'144 ? 1 : 0;
    }
    EXPECT_GE(server->countOf(downloadTarget), 4);
    EXPECT_GE(firstBodies, 4) << "every upload stream starts at 256 KiB";
    for (const SpeedTestServer::Recorded& request : requests) {
        EXPECT_EQ(request.header("User-Agent"), "Vektamor-SpeedTest");
        EXPECT_FALSE(request.hasHeader("Cookie")) << "cookies the server set are never sent back";
    }
}

TEST_F(SpeedTestRun, CountsBytesAndTimesPhasesOnTheClock) {
    // Latency: six answers and two failures; the first answer names no data centre.
    holdEachStreamsSecondBody([](int index, Plan& plan) {
        // Indexes 1 and 6 fail with 503; the others succeed. Index 0 carries no data centre suffix
        // and index 2 ends in "-AMS". The expected colo is AMS, so it comes from the earliest
        // successful answer that names one.
        plan.status = index == 1 || index == 6 ? 503 : 200;
        plan.ray = index == 0 ? "8f1e2d3c4b5a6978" : index == 2 ? "8f1e2d3c4b5a6978-AMS" : "1-FRA";
    });
    VektamorSpeedTest engine(options(true));
    const auto out = startRun(engine, 8.0);

    ASSERT_TRUE(endDownloadPhase());
    clock.advance(8s);
    EXPECT_FALSE(out->done) << "an upload started before the deadline may go on for eight seconds more";
    clock.advance(8s);
    ASSERT_TRUE(waitForDone(out));

    VektamorSpeedResult expected;
    expected.latencyMs = 0;
    expected.jitterMs = 0;
    expected.latencyLossPct = 29; // 2 / (5 kept + 2)
    // Worked: 4 × 1,000,000 bytes is 32,000,000 bits, and 32,000,000 bits over 8 s is 4,000,000
    // bit/s. Only the four first bodies count, because each second body is held.
    expected.downloadMbps = 4.0;  // 4 x 1,000,000 bytes over 8 s
    expected.uploadMbps = 0.5;    // 4 x 262,144 bytes over 16 s
    expected.colo = QStringLiteral("AMS");
    EXPECT_EQ(out->result, expected);

    int doubled = 0;
    for (const SpeedTestServer::Recorded& request : server->requests())
        doubled += request.target == uploadTarget && request.header("Content-Length") == "524288" ? 1 : 0;
    EXPECT_EQ(doubled, 4) << "a body sent within a second doubles";
}

TEST_F(SpeedTestRun, StalledServerEndsEachRequestAtItsLimit) {
    server->setPlanner(stallAll);
    VektamorSpeedTest engine(options(true));
    const auto out = startRun(engine, 8.0);
    // Latency probes go one at a time. Three seconds on the clock ends each held probe, and the
    // next probe arrives only after that, so the loop waits before each advance.
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(waitForCount(latencyTarget, i));
        clock.advance(3s);
    }
    ASSERT_TRUE(waitForCount(downloadTarget, 4));
    // The four download streams send one request each and no more, since the first is held until
    // the eight-second phase ends. The four uploads likewise end after 16 s.
    clock.advance(8s);
    ASSERT_TRUE(waitForCount(uploadTarget, 4));
    clock.advance(16s);
    ASSERT_TRUE(waitForDone(out));
    EXPECT_EQ(out->result, nothingMeasured());
    EXPECT_EQ(server->countOf(downloadTarget), 4);
    EXPECT_EQ(server->countOf(uploadTarget), 4);
}

TEST_F(SpeedTestRun, StopEndsAStalledRunAtOnce) {
    server->setPlanner(stallAll);
    for (const bool fromOtherThread : {false, true}) {
        VektamorSpeedTest engine(options(true));
        std::stop_source stop;
        const auto out = startRun(engine, 8.0, stop.get_token());
        // The server is shared by both passes, so its counts accumulate. In the second pass the
        // total of two means the new run's first probe has arrived.
        ASSERT_TRUE(waitForCount(latencyTarget, fromOtherThread ? 2 : 1));
        if (fromOtherThread)
            std::thread([&stop] { stop.request_stop(); }).join();
        else
            stop.request_stop();
        // No time passes on the run's clock: only the stop can end it.
        ASSERT_TRUE(waitForDone(out)) << fromOtherThread;
        EXPECT_EQ(out->result, std::nullopt);
        EXPECT_EQ(out->phases, std::vector{Phase::latency});
        EXPECT_FALSE(engine.isRunning());
        // Only the probe that was held when the stop came was ever sent; the stop ended the run
        // before any further request.
        EXPECT_EQ(server->requests().size(), fromOtherThread ? 2 : 1);
    }
}

TEST_F(SpeedTestRun, RefusedAnswersEndEveryStreamAtItsFirstRequest) {
    struct Row {
        const char* name;
        int status;
        bool redirect;
    };
    const std::vector<Row> rows = {
        {"redirect", 302, true},
        {"moved for good", 301, true},
        {"server error", 503, false},
        {"not found", 404, false},
    };
    for (const Row& row : rows) {
        // A fresh server for each row, so every row's counts start at zero.
        server = std::make_unique<SpeedTestServer>(chain);
        const std::string elsewhere = server->baseURL().toStdString() + "/elsewhere";
        server->setPlanner([&row, elsewhere](const std::string&, int) {
            Plan plan;
            plan.status = row.status;
            if (row.redirect)
                plan.location = elsewhere;
            return plan;
        });
        VektamorSpeedTest engine(options(true));
        // The clock is never advanced. The run can end only because every stream gives up at its
        // first refused answer: 8 + 4 + 4 = 16 requests.
        const auto out = startRun(engine, 30.0);
        ASSERT_TRUE(waitForDone(out)) << row.name;
        EXPECT_EQ(out->result, nothingMeasured()) << row.name;
        EXPECT_EQ(server->countOf(latencyTarget), 8) << row.name;
        EXPECT_EQ(server->countOf(downloadTarget), 4) << row.name;
        EXPECT_EQ(server->countOf(uploadTarget), 4) << row.name;
        EXPECT_EQ(server->countOf("/elsewhere"), 0) << row.name << ": a redirect is never followed";
        EXPECT_EQ(server->requests().size(), 16) << row.name;
    }
}

TEST_F(SpeedTestRun, StopMidDownloadAbortsItsStreams) {
    server->setPlanner(endlessDownloads);
    VektamorSpeedTest engine(options(true));
    std::stop_source stop;
    // A 600-second run cannot reach its deadline here, so only the stop ends the download phase.
    const auto out = startRun(engine, 600.0, stop.get_token());
    ASSERT_TRUE(waitForCount(downloadTarget, 4));
    stop.request_stop();
    ASSERT_TRUE(waitForDone(out));
    EXPECT_EQ(out->result, std::nullopt);
    EXPECT_EQ(out->phases, (std::vector{Phase::latency, Phase::download}));
    // The server notices each aborted stream as a broken download, which shows the engine cut the
    // streams rather than leaving them open.
    EXPECT_TRUE(testsupport::waitUntil([&] { return server->brokenDownloads() >= 4; }))
        << "the server saw every stream go";
    EXPECT_EQ(server->countOf(downloadTarget), 4);
    EXPECT_EQ(server->countOf(uploadTarget), 0);
}

TEST_F(SpeedTestRun, DestroyingTheEngineMidRunEndsTheRun) {
    server->setPlanner(endlessDownloads);
    auto engine = std::make_unique<VektamorSpeedTest>(options(true));
    const auto out = startRun(*engine, 600.0);
    ASSERT_TRUE(waitForCount(downloadTarget, 4));
    // Destroying the engine while its run is suspended must still complete the coroutine, with no
    // result.
    engine.reset();
    ASSERT_TRUE(waitForDone(out));
    EXPECT_EQ(out->result, std::nullopt);
    EXPECT_TRUE(testsupport::waitUntil([&] { return server->brokenDownloads() >= 4; }));
    EXPECT_EQ(server->countOf(uploadTarget), 0);
}

TEST_F(SpeedTestRun, OneRunAtATimeInTheProcess) {
    server->setPlanner(stallAll);
    VektamorSpeedTest engine(options(true));
    VektamorSpeedTest other(options(true));
    std::stop_source stop;
    const auto first = startRun(engine, 8.0, stop.get_token());
    // Two refusals: a second run on the busy engine, and a run on another engine while any run is
    // active in the process.
    const auto again = startRun(engine, 8.0);
    const auto beside = startRun(other, 8.0);
    EXPECT_TRUE(again->done && beside->done) << "refused at once";
    EXPECT_EQ(again->result, std::nullopt);
    EXPECT_EQ(beside->result, std::nullopt);
    // The refused run on the other engine announced no phase at all.
    EXPECT_TRUE(beside->phases.empty());
    ASSERT_TRUE(waitForCount(latencyTarget, 1));
    EXPECT_FALSE(first->done);
    EXPECT_TRUE(engine.isRunning());
    EXPECT_FALSE(other.isRunning());
    EXPECT_TRUE(VektamorSpeedTest::isAnyRunning());
    stop.request_stop();
    ASSERT_TRUE(waitForDone(first));
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(VektamorSpeedTest::isAnyRunning());
    EXPECT_EQ(server->requests().size(), 1) << "the refused runs sent nothing";

    // Once the first run has ended, either engine takes a new one.
    server->setPlanner([](const std::string&, int) { return answerWith(503); });
    for (VektamorSpeedTest* next : {&engine, &other}) {
        const auto out = startRun(*next, 8.0);
        ASSERT_TRUE(waitForDone(out));
        EXPECT_EQ(out->result, nothingMeasured());
    }
}

TEST_F(SpeedTestRun, UntrustedCertificateFailsEveryRequest) {
    VektamorSpeedTest::Options untrusted = options();
    // Also leaves the real clock in place, since a run whose every handshake fails needs no clock
    // to end.
    untrusted.tls.reset(); // the system's trust, which does not know the test root
    VektamorSpeedTest engine(untrusted);
    const auto out = startRun(engine, 30.0);
    ASSERT_TRUE(waitForDone(out));
    EXPECT_EQ(out->result, nothingMeasured());
    EXPECT_TRUE(server->requests().isEmpty()) << "no request passed an unverified handshake";
}

TEST_F(SpeedTestRun, ServerComesFromTheSetting) {
    auto defaults = std::make_shared<platform::MemoryUserDefaults>();
    // Installs the memory defaults as the process-wide settings that `speedtest::baseURL` reads;
    // the services stay installed for the rest of the test.
    const TestAppServices services(defaults);
    const QString key = QLatin1String(speedtest::baseURLKey);
    EXPECT_EQ(speedtest::baseURL(), QUrl(QLatin1String(speedtest::defaultBaseURL)));
    // Plain http, a URL without a host, one with user info, free text and an empty value are each
    // refused in favour of the default.
    for (const char* unusable :
         {"http://127.0.0.1:1", "https://", "https://user@example.com", "not a url", ""}) {
        defaults->setValue(key, QString::fromLatin1(unusable));
        EXPECT_EQ(speedtest::baseURL(), QUrl(QLatin1String(speedtest::defaultBaseURL))) << unusable;
    }

    defaults->setValue(key, QString::fromLatin1(server->baseURL()));
    server->setPlanner([](const std::string&, int) { return answerWith(503); });
    VektamorSpeedTest::Options fromSetting = options(true);
    // With no base URL in the options, the engine falls back to the setting, which now names the
    // test server.
    fromSetting.baseURL = QUrl();
    VektamorSpeedTest engine(fromSetting);
    const auto out = startRun(engine, 8.0);
    ASSERT_TRUE(waitForDone(out));
    EXPECT_EQ(server->countOf(latencyTarget), 8);

    // A plain-http server given directly is refused without a request.
    VektamorSpeedTest::Options plain = options(true);
    plain.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server->port()));
    VektamorSpeedTest plainEngine(plain);
    const auto refused = startRun(plainEngine, 8.0);
    ASSERT_TRUE(waitForDone(refused));
    EXPECT_EQ(refused->result, nothingMeasured());
    // The total is still the first engine's 16 requests, so the plain-http engine sent none.
    EXPECT_EQ(server->requests().size(), 16);
}
