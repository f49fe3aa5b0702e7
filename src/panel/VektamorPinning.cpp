#include "panel/VektamorPinning.h"

#include "config/Log.h"
#include "platform/NetworkRequests.h"
#include "platform/StopSignal.h"
#include "platform/core/SharedInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QSslConfiguration>
#include <QThreadPool>
#include <memory>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

namespace VektamorPinning {

namespace {

using X509Handle = std::unique_ptr<X509, decltype(&X509_free)>;

X509Handle parse(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Handle(der.isEmpty() ? nullptr : d2i_X509(nullptr, &cursor, der.size()), X509_free);
}

} // namespace

std::optional<QString> spkiPin(const QSslCertificate& certificate) {
    const X509Handle x509 = parse(certificate);
    if (!x509)
        return std::nullopt;
    EVP_PKEY* key = X509_get0_pubkey(x509.get());
    if (!key)
        return std::nullopt;

    const int bits = EVP_PKEY_get_bits(key);
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        if (bits != 2048 && bits != 4096)
            return std::nullopt;
        break;
    case EVP_PKEY_EC: {
        char curve[64] = {};
        size_t curveLength = 0;
        if (EVP_PKEY_get_group_name(key, curve, sizeof curve, &curveLength) != 1)
            return std::nullopt;
        const QByteArray name(curve, static_cast<qsizetype>(curveLength));
        if (name != "prime256v1" && name != "secp384r1")
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }

    unsigned char* spki = nullptr;
    const int length = i2d_PUBKEY(key, &spki);
    if (length <= 0)
        return std::nullopt;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(spki, static_cast<size_t>(length), digest);
    OPENSSL_free(spki);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toBase64());
}

bool isPinnedHost(const QString& host, const QString& domain) {
    if (domain.isEmpty())
        return false;
    const QString lower = host.toLower();
    return lower == domain || lower.endsWith(u'.' + domain);
}

std::shared_ptr<X509_STORE> trustStore(const QList<QSslCertificate>& anchors) {
    std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
    if (!store)
        return nullptr;
    for (const QSslCertificate& anchor : anchors) {
        // The store takes its own reference; an anchor it cannot read is simply not trusted.
        if (const X509Handle x509 = parse(anchor))
            X509_STORE_add_cert(store.get(), x509.get());
    }
    return store;
}

QList<QSslCertificate> verifiedPath(X509_STORE* store, const QSslCertificate& leaf,
                                    const QList<QSslCertificate>& presented) {
    const X509Handle leafX509 = parse(leaf);
    const std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(
        sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); });
    const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                                  X509_STORE_CTX_free);
    if (!store || !leafX509 || !untrusted || !context)
        return {};
    for (const QSslCertificate& certificate : presented) {
        X509Handle x509 = parse(certificate);
        if (x509 && sk_X509_push(untrusted.get(), x509.get()) > 0)
            x509.release();
    }
    // The same purpose and trust rules as the TLS handshake's own verification of a server.
    if (X509_STORE_CTX_init(context.get(), store, leafX509.get(), untrusted.get()) != 1 ||
        X509_STORE_CTX_set_default(context.get(), "ssl_server") != 1 || X509_verify_cert(context.get()) != 1)
        return {};

    QList<QSslCertificate> path;
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    for (int index = 0; index < sk_X509_num(chain); ++index) {
        unsigned char* der = nullptr;
        const int length = i2d_X509(sk_X509_value(chain, index), &der);
        if (length <= 0)
            return {};
        path.append(QSslCertificate(QByteArray(reinterpret_cast<const char*>(der), length), QSsl::Der));
        OPENSSL_free(der);
    }
    return path;
}

bool chainHasPinnedKey(const QList<QSslCertificate>& chain, const QSet<QString>& pins) {
    for (const QSslCertificate& certificate : chain) {
        const std::optional<QString> pin = spkiPin(certificate);
        if (pin && pins.contains(*pin))
            return true;
    }
    return false;
}

QString pinnedDomain() {
    return QStringLiteral(VK_PANEL_PINNED_DOMAIN);
}

#ifdef VK_PANEL_STUB
// Development builds against the local stub also trust the key and CA the stub made on its first
// start; the folder comes from the environment of the run script.
static QString stubStateFile(const char* name) {
    const QString folder = qEnvironmentVariable("VEKTAMOR_PANEL_STUB_DIR");
    return folder.isEmpty() ? QString() : folder + u'/' + QLatin1String(name);
}
#endif

QSet<QString> pinSet() {
    static const QSet<QString> built = [] {
        QSet<QString> set;
        for (const QString& pin : QStringLiteral(VK_PANEL_PINS).split(u',', Qt::SkipEmptyParts))
            set.insert(pin.trimmed());
        return set;
    }();
    QSet<QString> pins = built;
#ifdef VK_PANEL_STUB
    // Without the folder there is no stub file to read (and QFile would warn about the empty name).
    if (const QString path = stubStateFile("pin.txt"); !path.isEmpty()) {
        QFile stubPin(path);
        if (stubPin.open(QIODevice::ReadOnly))
            pins.insert(QString::fromLatin1(stubPin.readAll().trimmed()));
    }
#endif
    return pins;
}

bool isStubBuild() {
#ifdef VK_PANEL_STUB
    return true;
#else
    return false;
#endif
}

bool isPinnedHost(const QString& host) {
    return isPinnedHost(host, pinnedDomain());
}

QList<QSslCertificate> stubTrustAnchors() {
#ifdef VK_PANEL_STUB
    const QString caPath = stubStateFile("ca.pem");
    if (!caPath.isEmpty())
        return QSslCertificate::fromPath(caPath, QSsl::Pem);
#endif
    return {};
}

std::optional<QUrl> stubConnectivityCheckUrl() {
#ifdef VK_PANEL_STUB
    // A stub that stopped has removed its file: its last address stays, so that the check fails
    // as it would with the network gone, rather than going elsewhere.
    static QMutex mutex;
    static std::optional<QUrl> last;
    const QMutexLocker lock(&mutex);
    const QString path = stubStateFile("connectivity-check.txt");
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return last;
    // Only an https address on this machine: the file must not send the check anywhere else.
    const QUrl url(QString::fromLatin1(file.read(256).trimmed()), QUrl::StrictMode);
    const QHostAddress host(url.host());
    if (url.isValid() && url.scheme() == QLatin1String("https") && host.isLoopback() && url.port() > 0)
        last = url;
    return last;
#else
    return std::nullopt;
#endif
}

} // namespace VektamorPinning

namespace {

PinningPolicy buildPolicy() {
    PinningPolicy policy;
    policy.pinnedDomain = VektamorPinning::pinnedDomain();
    policy.pins = VektamorPinning::pinSet();
    // Reading certificates starts the TLS library: left to the session's pool thread.
    policy.readExtraTrustAnchors = &VektamorPinning::stubTrustAnchors;
    return policy;
}

// Errors that carry an HTTP status: the server answered, and the body decides.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// The platform's text for an aborted transfer, for a call stopped before it began.
QString cancelledDescription() {
    return QCoreApplication::translate("QNetworkReplyHttpImpl", "Operation canceled");
}

// The platform's text for a connection that made no progress in time.
QString timedOutDescription() {
    return QCoreApplication::translate("QAbstractSocket", "Socket operation timed out");
}

// The description of a transfer that failed. Qt ends a transfer that makes no progress within its
// time-out by aborting it, and reports that like any abort; a reply that reaches this was not
// stopped, not oversized and passed the pin check, so its abort is the time-out.
QString transportFailure(const QNetworkReply& reply, const std::stop_token& stop) {
    if (reply.error() == QNetworkReply::OperationCanceledError && !stop.stop_requested())
        return timedOutDescription();
    return reply.errorString();
}

// Aborts `reply` once `stop` is requested, or once its body (announced or received) passes the cap,
// which `tooLarge` then records. Both aborts run from the event loop, outside the reply's signals.
void guardReply(QNetworkReply* reply, const std::stop_token& stop, const std::shared_ptr<bool>& tooLarge) {
    auto* stopper = new platform::StopSignal({stop}, reply);
    QObject::connect(stopper, &platform::StopSignal::stopped, reply, &QNetworkReply::abort);
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
            if (*tooLarge ||
                (received <= PinnedSession::maxBodyBytes && total <= PinnedSession::maxBodyBytes))
                return;
            *tooLarge = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
}

} // namespace

namespace {

// Marks the replies of perform(), whose own handler checks their connection.
constexpr char checksOwnConnection[] = "vektamorChecksOwnConnection";

// What a reply's connection showed: no chain yet, or a chain with or without a pinned key on its
// verified path.
enum class PeerCheck { unseen, pinned, notPinned };

} // namespace

PinnedSession::PinnedSession(PinningPolicy policy, QObject* parent)
    : QObject(parent), m_policy(std::move(policy)), m_manager(new QNetworkAccessManager(this)) {
    auto promise = std::make_shared<QPromise<Trust>>();
    m_trust = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, system = m_policy.trustSystemCertificates, read = m_policy.systemCertificates,
         extra = m_policy.extraTrustAnchors, readExtra = m_policy.readExtraTrustAnchors] {
            Trust trust;
            if (system)
                trust.anchors = read ? read() : QSslConfiguration::systemCaCertificates();
            trust.anchors += extra;
            if (readExtra)
                trust.anchors += readExtra();
            trust.store = VektamorPinning::trustStore(trust.anchors);
            promise->addResult(std::move(trust));
            promise->finish();
        });
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setCache(nullptr);
    m_manager->setCookieJar(nullptr);
    // Replies of perform() check their own connection; this covers the ones preconnect() opens.
    connect(m_manager, &QNetworkAccessManager::encrypted, this, &PinnedSession::checkPreconnected);
    // A chain that fails verification closes the connection (no error is ignored); only say so.
    connect(m_manager, &QNetworkAccessManager::sslErrors, this,
            [this](QNetworkReply* reply, const QList<QSslError>&) {
                if (reply->property(checksOwnConnection).toBool())
                    return;
                logEvent(LogLevel::error, QStringLiteral("TLS pin check failed for ") + reply->url().host());
                emit preconnected(false);
            });
}

PinnedSession::~PinnedSession() = default;

PinnedSession::Trust PinnedSession::trust() const {
    return m_trust.result();
}

namespace {

std::shared_ptr<PinnedSession> makeBuildSession() {
    return std::make_shared<PinnedSession>(buildPolicy());
}

platform::SharedInstance<PinnedSession>& sessionHolder() {
    static platform::SharedInstance<PinnedSession>& instance =
        platform::SharedInstance<PinnedSession>::forProcess(&makeBuildSession);
    return instance;
}

} // namespace

PinnedSession& PinnedSession::shared() {
    return sessionHolder().get();
}

void PinnedSession::setSharedForTesting(std::shared_ptr<PinnedSession> session) {
    sessionHolder().replace(std::move(session));
}

bool PinnedSession::peerIsPinned(const QSslConfiguration& peer) const {
    const QList<QSslCertificate> path = VektamorPinning::verifiedPath(
        trust().store.get(), peer.peerCertificate(), peer.peerCertificateChain());
    return VektamorPinning::chainHasPinnedKey(path, m_policy.pins);
}

bool PinnedSession::acceptsUrl(const QUrl& url) const {
    return url.isValid() && url.scheme() == QLatin1String("https") &&
           VektamorPinning::isPinnedHost(url.host(), m_policy.pinnedDomain);
}

QSslConfiguration PinnedSession::sslConfiguration() const {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(trust().anchors);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    return ssl;
}

void PinnedSession::preconnect(const QUrl& origin) {
    if (!acceptsUrl(origin)) {
        logEvent(LogLevel::error,
                 QStringLiteral("Refused panel connection to unpinned host ") + origin.host());
        return;
    }
    if (m_trust.isFinished())
        connectAhead(origin);
    else
        m_trust.then(this, [this, origin](const Trust&) { connectAhead(origin); });
}

void PinnedSession::connectAhead(const QUrl& origin) {
    m_manager->connectToHostEncrypted(origin.host(), static_cast<quint16>(origin.port(443)),
                                      sslConfiguration());
}

void PinnedSession::checkPreconnected(QNetworkReply* reply) {
    if (reply->property(checksOwnConnection).toBool())
        return;
    if (peerIsPinned(reply->sslConfiguration())) {
        emit preconnected(true);
        return;
    }
    logEvent(LogLevel::error, QStringLiteral("TLS pin check failed for ") + reply->url().host());
    // Aborting while the handshake reports closes the connection before it is handed any request;
    // dropping the kept connections afterwards makes sure nothing unchecked stays behind.
    reply->abort();
    QMetaObject::invokeMethod(m_manager, &QNetworkAccessManager::clearConnectionCache, Qt::QueuedConnection);
    emit preconnected(false);
}

QCoro::Task<PinnedExchange> PinnedSession::perform(QNetworkRequest request, QByteArray method,
                                                   QByteArray body, std::chrono::milliseconds timeout,
                                                   std::stop_token stop) {
    PinnedExchange out;
    if (stop.stop_requested()) {
        out.failure = cancelledDescription();
        co_return out;
    }
    const QUrl url = request.url();
    const QString host = url.host();
    if (!acceptsUrl(url)) {
        // Nothing leaves this session for a host whose keys it cannot check.
        logEvent(LogLevel::error, QStringLiteral("Refused panel request to unpinned host ") + host);
        out.failure = QStringLiteral("The host is not a pinned panel host.");
        co_return out;
    }

    if (!m_trust.isFinished()) {
        co_await m_trust;
        if (stop.stop_requested()) {
            out.failure = cancelledDescription();
            co_return out;
        }
    }
    request.setSslConfiguration(sslConfiguration());
    // The pin check below runs on the TLS handshake of each new connection; HTTP/1.1 keeps that
    // one handshake per connection and per checked reply.
    platform::isolateRequest(request);
    request.setTransferTimeout(static_cast<int>(timeout.count()));

    // The reply lives only as long as this call; a frame torn down early aborts it.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        method == "GET" ? m_manager->get(request) : m_manager->sendCustomRequest(request, method, body),
        [](QNetworkReply* r) {
            r->abort();
            r->deleteLater();
        });

    auto pinFailed = std::make_shared<bool>(false);
    // The check of the connection that carried this reply: taken on the handshake when the
    // connection is made for it, else when the answer's headers come over a kept connection, which
    // was checked on its own handshake. Qt hands the reply its connection's configuration once more
    // when it finishes, read from the connection's socket; a connection whose answer said "close"
    // may by then be opening anew for a waiting request, with no chain yet. That copy is not used.
    auto peer = std::make_shared<PeerCheck>(PeerCheck::unseen);
    QNetworkReply* raw = reply.get();
    raw->setProperty(checksOwnConnection, true);
    // Runs before any request data is written to the new connection.
    connect(raw, &QNetworkReply::encrypted, raw, [this, raw, pinFailed, peer, host] {
        if (peerIsPinned(raw->sslConfiguration())) {
            *peer = PeerCheck::pinned;
            return;
        }
        *peer = PeerCheck::notPinned;
        *pinFailed = true;
        logEvent(LogLevel::error, QStringLiteral("TLS pin check failed for ") + host);
        raw->abort();
    });
    // The configuration that comes just before the headers is the one of the connection reading
    // them.
    connect(raw, &QNetworkReply::metaDataChanged, raw, [this, raw, peer] {
        if (*peer != PeerCheck::unseen)
            return;
        const QSslConfiguration connection = raw->sslConfiguration();
        if (!connection.peerCertificate().isNull())
            *peer = peerIsPinned(connection) ? PeerCheck::pinned : PeerCheck::notPinned;
    });

    // A chain that fails verification is never accepted (no error is ignored); only say so.
    connect(raw, &QNetworkReply::sslErrors, raw, [pinFailed, host](const QList<QSslError>&) {
        if (*pinFailed)
            return;
        *pinFailed = true;
        logEvent(LogLevel::error, QStringLiteral("TLS pin check failed for ") + host);
    });

    auto tooLarge = std::make_shared<bool>(false);
    guardReply(raw, stop, tooLarge);

    co_await raw;

    if (*tooLarge) {
        logEvent(LogLevel::error, QStringLiteral("Refused an oversized reply from ") + host);
        out.failure = raw->errorString();
        out.tooLarge = true;
        co_return out;
    }
    if (*pinFailed) {
        // The abort finished the reply inside the handshake callback, while the network thread
        // waits for it; continue from the event loop instead, and only then drop every kept
        // connection so nothing unchecked is reused.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        m_manager->clearConnectionCache();
        out.failure = raw->errorString();
        co_return out;
    }
    const QNetworkReply::NetworkError error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error != QNetworkReply::NoError && !(status.isValid() && isHttpStatusError(error))) {
        out.failure = transportFailure(*raw, stop);
        co_return out;
    }
    // No body is read unless the connection it came over showed a pinned key.
    switch (*peer) {
    case PeerCheck::pinned:
        break;
    case PeerCheck::notPinned:
        m_manager->clearConnectionCache();
        logEvent(LogLevel::error, QStringLiteral("TLS pin check failed for ") + host);
        out.failure = QStringLiteral("The server's certificate keys are not pinned.");
        co_return out;
    case PeerCheck::unseen:
        // Qt hands over a chain with every answer's headers; without one nothing was verified.
        out.failure = QCoreApplication::translate("QHttp", "SSL handshake failed");
        co_return out;
    }
    out.statusCode = status.toInt();
    out.body = raw->readAll();
    co_return out;
}
