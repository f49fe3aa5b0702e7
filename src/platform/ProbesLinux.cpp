#include "platform/ProbesLinux.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <coroutine>
#include <netdb.h>
#include <qcoro/qcorofuture.h>
#include <sys/socket.h>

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

LinuxProbes::~LinuxProbes() = default;

QCoro::Task<std::optional<int>> LinuxProbes::tcpConnectMs(QString host, int port) {
    const auto clamped = static_cast<quint16>(std::clamp(port, 0, 65535));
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

    QElapsedTimer started;
    started.start();
    limit->start(m_limits.tcpConnectTimeout);
    socket->connectToHost(host, clamped);
    const bool connected = co_await outcome.wait();
    const double ms = elapsedMs(started);
    limit->stop();
    socket->abort();
    if (!connected)
        co_return std::nullopt;
    co_return static_cast<int>(ms);
}

QCoro::Task<std::optional<double>> LinuxProbes::connectivityProbe(QUrl url) {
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

    QElapsedTimer started;
    started.start();
    LaterPtr<QNetworkReply> reply(m_network->head(request));
    // Both deleted later: the awaiting coroutine usually resumes inside one of their signals.
    LaterPtr<QTimer> limit(new QTimer);
    limit->setSingleShot(true);
    FirstOutcome outcome;
    outcome.watch(
        QObject::connect(reply.get(), &QNetworkReply::finished, [&outcome] { outcome.report(true); }));
    outcome.watch(QObject::connect(limit.get(), &QTimer::timeout, [&outcome] { outcome.report(false); }));
    limit->start(m_limits.httpTimeout);
    const bool finished = co_await outcome.wait();
    const double ms = elapsedMs(started);
    limit->stop();
    if (!finished) {
        reply->abort();
        co_return std::nullopt;
    }
    // An HTTP error status is still an answer from the other side; only transport failures count.
    const bool answered = reply->error() == QNetworkReply::NoError ||
                          reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!answered)
        co_return std::nullopt;
    co_return ms;
}

QCoro::Task<std::optional<BurstResult>> LinuxProbes::pingBurst(std::optional<QString> gateway) {
    if (!gateway)
        co_return std::nullopt;
    const std::string host = gateway->toStdString();
    const ProbeLimits limits = m_limits;
    QFuture<BurstResult> future = QtConcurrent::run(m_pool, [host, limits] {
        return icmp::echoBurst(host, limits.burstCount, limits.burstTimeoutSeconds, limits.icmpSocket);
    });
    const BurstResult result = co_await future;
    co_return result;
}

QCoro::Task<std::vector<QHostAddress>> LinuxProbes::resolveHost(QString host) {
    QFuture<std::vector<QHostAddress>> future =
        QtConcurrent::run(m_pool, [host] { return resolveHostBlocking(host); });
    auto addresses = co_await future;
    co_return addresses;
}

} // namespace platform
