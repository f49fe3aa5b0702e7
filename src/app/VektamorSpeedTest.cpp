#include "app/VektamorSpeedTest.h"

#include "app/GeneratedBody.h"
#include "config/Log.h"
#include "panel/VektamorAPI.h"
#include "platform/Clock.h"
#include "platform/NetworkRequests.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <qcoro/qcoronetworkreply.h>
#include <vector>

using namespace std::chrono_literals;
using Phase = VektamorSpeedTest::Phase;
using SteadyTime = platform::Clock::SteadyTime;

namespace speedtest {

QUrl baseURL() {
    const QVariant stored = platform::UserDefaults::standard().value(QLatin1String(baseURLKey));
    if (stored.typeId() == QMetaType::QString) {
        const QUrl url(stored.toString(), QUrl::StrictMode);
        if (isUsableBaseURL(url))
            return url;
        logEvent(LogLevel::error,
                 QStringLiteral("The stored speed-test server is not an https origin; using the default"));
    }
    return QUrl(QLatin1String(defaultBaseURL), QUrl::StrictMode);
}

bool isUsableBaseURL(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

} // namespace speedtest

namespace {

const QByteArray userAgent = QByteArrayLiteral("Vektamor-SpeedTest");

// Keeps nothing: the test sends no cookie and stores none a server sets.
class DiscardingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

std::chrono::nanoseconds fromSeconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

double secondsBetween(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// What one run owns: its network session, its live replies and the download counter. Coroutine
// frames of the run share it, so it outlives the engine when the engine goes mid-run; it is
// deleted from the event loop, never inside a signal of one of its replies.
class SpeedRun final : public QObject {
public:
    SpeedRun(QUrl base, QSslConfiguration tls, platform::Clock& clock)
        : m_base(std::move(base)), m_tls(std::move(tls)), m_clock(clock),
          m_manager(new QNetworkAccessManager(this)), m_onStop(m_stop.get_token(), [this] {
              // Requested from any thread, and possibly from inside a caller that is not ready to
              // see the run finish; abort from the event loop.
              QMetaObject::invokeMethod(
                  this, [this] { abortAll(); }, Qt::QueuedConnection);
          }) {
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_manager->setCache(nullptr);
        m_manager->setCookieJar(new DiscardingCookieJar(m_manager));
        m_tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (m_tls.protocol() != QSsl::TlsV1_3OrLater)
            m_tls.setProtocol(QSsl::TlsV1_2OrLater);
        m_scratch.resize(64 * 1024);
    }

    void stop() { m_stop.request_stop(); }
    bool stopped() const { return m_stop.stop_requested(); }

    QCoro::Task<SpeedLatencyOutcome> measureLatency(int count);
    QCoro::Task<SpeedTransferOutcome> measureDownload(double seconds);
    QCoro::Task<SpeedTransferOutcome> measureUpload(double seconds);

private:
    // How a request ended: cut at its limit, or finished with success (no error, status 200).
    struct Ending {
        bool timedOut = false;
        bool succeeded = false;
        QByteArray ray;
    };

    QNetworkRequest request(const QString& path, std::optional<qint64> bytes) const;
    // Starts a request and keeps it among the run's live replies; bodies are read as they come.
    QNetworkReply* start(const QNetworkRequest& request, QIODevice* body, bool countBody);
    // Waits for the reply to end; aborts it when `limit` passes first.
    QCoro::Task<Ending> finish(QNetworkReply* reply, std::chrono::nanoseconds limit);
    void drain(QNetworkReply* reply);
    void abortAll();

    QCoro::Task<void> downloadStream(SteadyTime deadline);
    QCoro::Task<qint64> uploadStream(SteadyTime deadline, SteadyTime hardLimit);

    QUrl m_base;
    QSslConfiguration m_tls;
    platform::Clock& m_clock;
    QNetworkAccessManager* m_manager;
    std::stop_source m_stop;
    std::stop_callback<std::function<void()>> m_onStop;
    QHash<QNetworkReply*, bool> m_live; // reply -> its body counts as downloaded
    QByteArray m_scratch;
    qint64 m_downloaded = 0;
};

namespace {

// Aborts `reply` once `limit` has passed on `clock`, unless `cancel` comes first. Counts what
// had arrived before the abort.
QCoro::Task<void> limitReply(platform::Clock& clock, std::chrono::nanoseconds limit, std::stop_token cancel,
                             QPointer<QNetworkReply> reply, std::shared_ptr<bool> timedOut,
                             std::function<void(QNetworkReply*)> drain) {
    const bool fullWait = co_await clock.sleepFor(limit, std::move(cancel));
    if (!fullWait || !reply || reply->isFinished())
        co_return;
    *timedOut = true;
    drain(reply);
    reply->abort();
}

} // namespace

QNetworkRequest SpeedRun::request(const QString& path, std::optional<qint64> bytes) const {
    QUrl url = VektamorAPI::urlWithPath(m_base, path);
    if (bytes) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("bytes"), QString::number(*bytes));
        url.setQuery(query);
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(m_tls);
    request.setRawHeader("User-Agent", userAgent);
    // HTTP/1.1 gives one connection per stream, as a speed test measures several flows side by side.
    platform::isolateRequest(request);
    return request;
}

QNetworkReply* SpeedRun::start(const QNetworkRequest& request, QIODevice* body, bool countBody) {
    QNetworkReply* reply = body ? m_manager->post(request, body) : m_manager->get(request);
    if (body)
        body->setParent(reply);
    // No read-buffer bound: Qt's flow control under any bound costs a tenth or more of the rate on a
    // fast link. Reading everything at each readyRead keeps the buffer to what one turn of the
    // event loop receives.
    m_live.insert(reply, countBody);
    QObject::connect(reply, &QNetworkReply::readyRead, this, [this, reply] { drain(reply); });
    return reply;
}

void SpeedRun::drain(QNetworkReply* reply) {
    // An aborted reply is closed and has nothing left to read.
    if (!reply->isOpen())
        return;
    const bool counted = m_live.value(reply, false);
    for (;;) {
        const qint64 n = reply->read(m_scratch.data(), m_scratch.size());
        if (n <= 0)
            break;
        if (counted)
            m_downloaded += n;
    }
}

void SpeedRun::abortAll() {
    const QList<QNetworkReply*> live = m_live.keys();
    for (QNetworkReply* reply : live) {
        // An earlier abort in this loop may have finished the run and released its replies.
        if (m_live.contains(reply))
            reply->abort();
    }
}

QCoro::Task<SpeedRun::Ending> SpeedRun::finish(QNetworkReply* reply, std::chrono::nanoseconds limit) {
    std::stop_source timerStop;
    auto timedOut = std::make_shared<bool>(false);
    QPointer<SpeedRun> self(this);
    limitReply(m_clock, limit, timerStop.get_token(), reply, timedOut, [self](QNetworkReply* r) {
        if (self)
            self->drain(r);
    });
    co_await reply;
    timerStop.request_stop();
    drain(reply);
    m_live.remove(reply);
    Ending ending;
    ending.timedOut = *timedOut;
    ending.succeeded = reply->error() == QNetworkReply::NoError &&
                       reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    ending.ray = reply->rawHeader("cf-ray");
    reply->deleteLater();
    co_return ending;
}

QCoro::Task<SpeedLatencyOutcome> SpeedRun::measureLatency(int count) {
    SpeedLatencyOutcome outcome;
    std::vector<double> samples;
    for (int i = 0; i < count && !stopped(); ++i) {
        const SteadyTime started = m_clock.steadyNow();
        QNetworkReply* reply = start(request(QStringLiteral("/__down"), 0), nullptr, false);
        const Ending ending = co_await finish(reply, fromSeconds(speedtest::latencyTimeoutSeconds));
        if (!ending.succeeded) {
            ++outcome.failures;
            continue;
        }
        samples.push_back(secondsBetween(started, m_clock.steadyNow()) * 1000.0);
        if (!outcome.colo)
            outcome.colo = speedtest::coloFromRay(ending.ray);
    }
    outcome.samples = speedtest::keptLatencySamples(std::move(samples));
    co_return outcome;
}

QCoro::Task<void> SpeedRun::downloadStream(SteadyTime deadline) {
    while (!stopped() && m_clock.steadyNow() < deadline) {
        QNetworkReply* reply =
            start(request(QStringLiteral("/__down"), speedtest::downloadRequestBytes), nullptr, true);
        // The deadline, not the body size, ends a stream: a request still running then is cut.
        const Ending ending = co_await finish(reply, deadline - m_clock.steadyNow());
        if (ending.timedOut || !ending.succeeded)
            co_return;
    }
}

QCoro::Task<SpeedTransferOutcome> SpeedRun::measureDownload(double seconds) {
    m_downloaded = 0;
    const SteadyTime started = m_clock.steadyNow();
    const SteadyTime deadline =
        started + std::chrono::duration_cast<SteadyTime::duration>(fromSeconds(seconds));
    std::vector<QCoro::Task<void>> streams;
    for (int i = 0; i < speedtest::streams; ++i)
        streams.push_back(downloadStream(deadline));
    for (const auto& stream : streams)
        co_await stream;
    co_return SpeedTransferOutcome{
        m_downloaded, speedtest::phaseMilliseconds(seconds, secondsBetween(started, m_clock.steadyNow()))};
}

QCoro::Task<qint64> SpeedRun::uploadStream(SteadyTime deadline, SteadyTime hardLimit) {
    qint64 total = 0;
    qint64 size = speedtest::firstUploadBytes;
    while (!stopped() && m_clock.steadyNow() < deadline) {
        QNetworkRequest upload = request(QStringLiteral("/__up"), std::nullopt);
        upload.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        upload.setHeader(QNetworkRequest::ContentLengthHeader, size);
        const SteadyTime started = m_clock.steadyNow();
        QNetworkReply* reply = start(upload, new GeneratedBody(size), false);
        // A request started just before the deadline may run until the hard limit, never longer.
        const auto limit = std::max<std::chrono::nanoseconds>(hardLimit - started, 1s);
        const Ending ending = co_await finish(reply, limit);
        if (ending.timedOut || !ending.succeeded)
            co_return total;
        total += size;
        size = speedtest::nextUploadBytes(size, secondsBetween(started, m_clock.steadyNow()));
    }
    co_return total;
}

QCoro::Task<SpeedTransferOutcome> SpeedRun::measureUpload(double seconds) {
    const SteadyTime started = m_clock.steadyNow();
    const SteadyTime deadline =
        started + std::chrono::duration_cast<SteadyTime::duration>(fromSeconds(seconds));
    const SteadyTime hardLimit = deadline + std::chrono::duration_cast<SteadyTime::duration>(
                                                fromSeconds(speedtest::uploadGraceSeconds));
    std::vector<QCoro::Task<qint64>> streams;
    for (int i = 0; i < speedtest::streams; ++i)
        streams.push_back(uploadStream(deadline, hardLimit));
    qint64 bytes = 0;
    for (const auto& stream : streams)
        bytes += co_await stream;
    co_return SpeedTransferOutcome{
        bytes, speedtest::phaseMilliseconds(seconds + speedtest::uploadGraceSeconds,
                                            secondsBetween(started, m_clock.steadyNow()))};
}

namespace {

// The run under way in this process, if any; main thread only.
const SpeedRun*& currentRun() {
    static const SpeedRun* run = nullptr;
    return run;
}

} // namespace

bool VektamorSpeedTest::isAnyRunning() {
    return currentRun() != nullptr;
}

VektamorSpeedTest::VektamorSpeedTest(QObject* parent) : VektamorSpeedTest(Options{}, parent) {}

VektamorSpeedTest::VektamorSpeedTest(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {}

VektamorSpeedTest::~VektamorSpeedTest() {
    if (m_active)
        m_active->stop();
}

QCoro::Task<std::optional<VektamorSpeedResult>> VektamorSpeedTest::run(double seconds, std::stop_token stop) {
    if (currentRun()) {
        logEvent(LogLevel::info, QStringLiteral("A speed test is already running; not starting another"));
        co_return std::nullopt;
    }
    const QUrl base = m_options.baseURL.isEmpty() ? speedtest::baseURL() : m_options.baseURL;
    platform::Clock& clock = m_options.clock ? *m_options.clock : platform::Clock::system();
    std::shared_ptr<SpeedRun> run(
        new SpeedRun(base, m_options.tls.value_or(QSslConfiguration::defaultConfiguration()), clock),
        [](SpeedRun* r) { r->deleteLater(); });
    m_active = run;
    currentRun() = run.get();
    QPointer<VektamorSpeedTest> self(this);
    const std::stop_callback<std::function<void()>> onStop(std::move(stop), [run] { run->stop(); });

    auto enter = [&](Phase phase) {
        if (self)
            emit self->phaseStarted(phase);
    };

    std::optional<VektamorSpeedResult> result;
    if (!speedtest::isUsableBaseURL(base)) {
        logEvent(LogLevel::error, QStringLiteral("The speed-test server is not an https origin"));
        result = speedtest::composeSpeedResult({{}, speedtest::latencyRequests, std::nullopt}, {}, {});
    } else {
        // The phases do not depend on one another: a failed one does not stop the next.
        enter(Phase::latency);
        const SpeedLatencyOutcome latency = co_await run->measureLatency(speedtest::latencyRequests);
        SpeedTransferOutcome download;
        SpeedTransferOutcome upload;
        if (!run->stopped()) {
            enter(Phase::download);
            download = co_await run->measureDownload(seconds);
        }
        if (!run->stopped()) {
            enter(Phase::upload);
            upload = co_await run->measureUpload(seconds);
        }
        if (!run->stopped())
            result = speedtest::composeSpeedResult(latency, download, upload);
    }
    if (currentRun() == run.get())
        currentRun() = nullptr;
    if (self && self->m_active == run)
        self->m_active.reset();
    if (result)
        enter(Phase::finished);
    co_return result;
}

TaskPointer VektamorSpeedTest::start(double seconds,
                                     std::function<void(std::optional<VektamorSpeedResult>)> done) {
    QPointer<VektamorSpeedTest> self(this);
    return spawn([self, seconds, done = std::move(done)](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<std::optional<VektamorSpeedResult>> running = self->run(seconds, std::move(stop));
        std::optional<VektamorSpeedResult> result = co_await std::move(running);
        if (done)
            done(std::move(result));
    });
}
