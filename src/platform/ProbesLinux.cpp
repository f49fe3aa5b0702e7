#include "platform/ProbesLinux.h"
#include "platform/StopSignal.h"
#include "platform/core/UniqueFd.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <coroutine>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <qcoro/qcorofuture.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Resumes its awaiting coroutine once, with the first outcome reported; later reports are ignored.
class FirstOutcome {
public:
    FirstOutcome() = default;
    FirstOutcome(const FirstOutcome&) = delete;
    FirstOutcome& operator=(const FirstOutcome&) = delete;

    void report(bool value) {
        if (m_value)
            return;
        m_value = value;
        for (const auto& connection : m_connections)
            QObject::disconnect(connection);
        m_connections.clear();
        if (m_handle)
            std::exchange(m_handle, nullptr).resume();
    }
    void watch(QMetaObject::Connection connection) { m_connections.push_back(std::move(connection)); }

    // Awaited through a pointer: some compilers copy an awaited lvalue, and the copy would never
    // see the report.
    struct Awaiter {
        FirstOutcome* outcome;
        bool await_ready() const noexcept { return outcome->m_value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { outcome->m_handle = h; }
        bool await_resume() const noexcept { return *outcome->m_value; }
    };
    Awaiter wait() { return Awaiter{this}; }

    ~FirstOutcome() {
        for (const auto& connection : m_connections)
            QObject::disconnect(connection);
    }

private:
    std::optional<bool> m_value;
    std::coroutine_handle<> m_handle;
    std::vector<QMetaObject::Connection> m_connections;
};

template <typename T> struct LaterDeleter {
    void operator()(T* object) const { object->deleteLater(); }
};
template <typename T> using LaterPtr = std::unique_ptr<T, LaterDeleter<T>>;

double elapsedMs(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1'000'000.0;
}

} // namespace

std::vector<QHostAddress> resolveHostBlocking(const QString& host) {
    std::vector<QHostAddress> result;
    const QByteArray name = host.toUtf8();
    if (name.isEmpty() || name.contains('\0'))
        return result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &list) != 0 || list == nullptr)
        return result;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr == nullptr)
            continue;
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        QHostAddress address(entry->ai_addr);
        // Keep the bare address: a scope on a link-local answer is not part of a route.
        address.setScopeId(QString());
        if (std::find(result.begin(), result.end(), address) == result.end())
            result.push_back(address);
    }
    ::freeaddrinfo(list);
    return result;
}

LinuxProbes::LinuxProbes(ProbeLimits limits, QThreadPool* pool)
    : m_limits(limits), m_pool(pool != nullptr ? pool : QThreadPool::globalInstance()) {}

LinuxProbes::~LinuxProbes() {
    // Probes still waiting resume from the event loop with no answer; the replies of this
    // object's network manager go with it, and those probes see them gone.
    m_teardown.request_stop();
}

namespace {

// An address literal needs no lookup: a non-blocking connect on a plain socket costs far less to
// set up than a socket object, which matters when hundreds of probes start at once.
QCoro::Task<std::optional<int>> connectToAddress(QHostAddress address, quint16 port,
                                                 std::chrono::milliseconds timeout, StopSignal* stopper) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(v6->sin6_addr.s6_addr, bytes.c, 16);
        length = sizeof(sockaddr_in6);
    }
    QElapsedTimer started;
    started.start();
    UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        co_return std::nullopt;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&storage), length) == 0)
        co_return static_cast<int>(elapsedMs(started));
    if (errno != EINPROGRESS)
        co_return std::nullopt;

    LaterPtr<QSocketNotifier> writable(new QSocketNotifier(fd.get(), QSocketNotifier::Write));
    LaterPtr<QTimer> limit(new QTimer);
    limit->setSingleShot(true);
    FirstOutcome outcome;
    outcome.watch(
        QObject::connect(writable.get(), &QSocketNotifier::activated, [&outcome] { outcome.report(true); }));
    outcome.watch(QObject::connect(limit.get(), &QTimer::timeout, [&outcome] { outcome.report(false); }));
    outcome.watch(QObject::connect(stopper, &StopSignal::stopped, [&outcome] { outcome.report(false); }));
    limit->start(timeout);
    const bool ready = co_await outcome.wait();
    const double ms = elapsedMs(started);
    limit->stop();
    // Off before the descriptor closes with this frame.
    writable->setEnabled(false);
    if (!ready)
        co_return std::nullopt;
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0)
        co_return std::nullopt;
    co_return static_cast<int>(ms);
}

// The result of work on the thread pool, or nothing when `stopper` fires first. The work itself
// is not waited for after a stop; it must hold nothing of the caller's.
template <typename T>
QCoro::Task<std::optional<T>> resultUnlessStopped(QFuture<T> future, StopSignal* stopper) {
    LaterPtr<QFutureWatcher<T>> watcher(new QFutureWatcher<T>);
    FirstOutcome outcome;
    outcome.watch(
        QObject::connect(watcher.get(), &QFutureWatcherBase::finished, [&outcome] { outcome.report(true); }));
    outcome.watch(QObject::connect(stopper, &StopSignal::stopped, [&outcome] { outcome.report(false); }));
    watcher->setFuture(future);
    const bool finished = co_await outcome.wait();
    if (!finished)
        co_return std::nullopt;
    co_return future.result();
}

// Fires for the caller's stop and for the probes object's teardown.
LaterPtr<StopSignal> makeStopper(const std::stop_token& stop, const std::stop_source& teardown) {
    return LaterPtr<StopSignal>(new StopSignal({stop, teardown.get_token()}));
}

} // namespace

QCoro::Task<std::optional<int>> LinuxProbes::tcpConnectMs(QString host, int port, std::stop_token stop) {
    if (stop.stop_requested())
        co_return std::nullopt;
    const auto clamped = static_cast<quint16>(std::clamp(port, 0, 65535));
    const std::chrono::milliseconds timeout = m_limits.tcpConnectTimeout;
    const LaterPtr<StopSignal> stopper = makeStopper(stop, m_teardown);
    QHostAddress literal;
    if (literal.setAddress(host) && literal.scopeId().isEmpty() &&
        (literal.protocol() == QAbstractSocket::IPv4Protocol ||
         literal.protocol() == QAbstractSocket::IPv6Protocol)) {
        const auto ms = co_await connectToAddress(literal, clamped, timeout, stopper.get());
        co_return ms;
    }
    LaterPtr<QTcpSocket> socket(new QTcpSocket);
    // The probe measures the direct path to the server; a proxy would measure itself instead.
    socket->setProxy(QNetworkProxy::NoProxy);
    // Both deleted later: the awaiting coroutine usually resumes inside one of their signals.
    LaterPtr<QTimer> limit(new QTimer);
    limit->setSingleShot(true);
    FirstOutcome outcome;
    outcome.watch(
        QObject::connect(socket.get(), &QAbstractSocket::connected, [&outcome] { outcome.report(true); }));
    outcome.watch(QObject::connect(socket.get(), &QAbstractSocket::errorOccurred,
                                   [&outcome] { outcome.report(false); }));
    outcome.watch(QObject::connect(limit.get(), &QTimer::timeout, [&outcome] { outcome.report(false); }));
    outcome.watch(
        QObject::connect(stopper.get(), &StopSignal::stopped, [&outcome] { outcome.report(false); }));

    QElapsedTimer started;
    started.start();
    limit->start(timeout);
    socket->connectToHost(host, clamped);
    const bool connected = co_await outcome.wait();
    const double ms = elapsedMs(started);
    limit->stop();
    socket->abort();
    if (!connected)
        co_return std::nullopt;
    co_return static_cast<int>(ms);
}

QCoro::Task<std::optional<double>> LinuxProbes::connectivityProbe(QUrl url, std::stop_token stop) {
    if (stop.stop_requested())
        co_return std::nullopt;
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        co_return std::nullopt;
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setTransferTimeout(static_cast<int>(m_limits.httpTimeout.count()));
    if (m_readAnchors) {
        if (const QList<QSslCertificate> anchors = std::exchange(m_readAnchors, {})(); !anchors.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(anchors);
            m_tls = tls;
        }
    }
    if (m_tls)
        request.setSslConfiguration(*m_tls);
    const std::chrono::milliseconds timeout = m_limits.httpTimeout;
    const LaterPtr<StopSignal> stopper = makeStopper(stop, m_teardown);

    QElapsedTimer started;
    started.start();
    // The manager owns the reply and may be gone (with this object) when the probe resumes.
    const QPointer<QNetworkReply> reply(m_network->head(request));
    const auto dropReply = qScopeGuard([&reply] {
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
    });
    // Deleted later: the awaiting coroutine usually resumes inside its signal.
    LaterPtr<QTimer> limit(new QTimer);
    limit->setSingleShot(true);
    FirstOutcome outcome;
    outcome.watch(
        QObject::connect(reply.get(), &QNetworkReply::finished, [&outcome] { outcome.report(true); }));
    outcome.watch(QObject::connect(limit.get(), &QTimer::timeout, [&outcome] { outcome.report(false); }));
    outcome.watch(
        QObject::connect(stopper.get(), &StopSignal::stopped, [&outcome] { outcome.report(false); }));
    limit->start(timeout);
    const bool finished = co_await outcome.wait();
    const double ms = elapsedMs(started);
    limit->stop();
    if (!finished || !reply)
        co_return std::nullopt;
    // An HTTP error status is still an answer from the other side; only transport failures count.
    const bool answered = reply->error() == QNetworkReply::NoError ||
                          reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!answered)
        co_return std::nullopt;
    co_return ms;
}

void LinuxProbes::setExtraTrustAnchors(const QList<QSslCertificate>& anchors) {
    setExtraTrustAnchors([anchors] { return anchors; });
}

void LinuxProbes::setExtraTrustAnchors(std::function<QList<QSslCertificate>()> read) {
    m_tls.reset();
    m_readAnchors = std::move(read);
}

QCoro::Task<std::optional<BurstResult>> LinuxProbes::pingBurst(std::optional<QString> gateway,
                                                               std::stop_token stop) {
    if (!gateway || stop.stop_requested())
        co_return std::nullopt;
    const std::string host = gateway->toStdString();
    const ProbeLimits limits = m_limits;
    const LaterPtr<StopSignal> stopper = makeStopper(stop, m_teardown);
    // The burst stops sending and closes its socket soon after a stop; nobody waits for that.
    std::stop_source cutShort;
    QObject::connect(stopper.get(), &StopSignal::stopped, [cutShort]() mutable { cutShort.request_stop(); });
    QFuture<BurstResult> future = QtConcurrent::run(m_pool, [host, limits, token = cutShort.get_token()] {
        return icmp::echoBurst(host, limits.burstCount, limits.burstTimeoutSeconds, limits.icmpSocket, token);
    });
    const std::optional<BurstResult> result = co_await resultUnlessStopped(future, stopper.get());
    co_return result;
}

QCoro::Task<std::vector<QHostAddress>> LinuxProbes::resolveHost(QString host, std::stop_token stop) {
    if (stop.stop_requested())
        co_return std::vector<QHostAddress>{};
    const LaterPtr<StopSignal> stopper = makeStopper(stop, m_teardown);
    // getaddrinfo cannot be interrupted: a stopped lookup finishes on its own, unheard.
    QFuture<std::vector<QHostAddress>> future =
        QtConcurrent::run(m_pool, [host] { return resolveHostBlocking(host); });
    auto addresses = co_await resultUnlessStopped(future, stopper.get());
    co_return addresses.value_or(std::vector<QHostAddress>{});
}

} // namespace platform
