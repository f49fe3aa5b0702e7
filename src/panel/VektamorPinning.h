#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

class QNetworkAccessManager;
struct x509_store_st;
class QNetworkReply;

// Public-key pinning of the panel's certificates.
namespace VektamorPinning {

// Standard base64 of the SHA-256 over the certificate's DER SubjectPublicKeyInfo, for RSA keys of
// 2048 or 4096 bits and EC keys on P-256 or P-384; any other key has no pin.
std::optional<QString> spkiPin(const QSslCertificate& certificate);

// True when `host` (any case) is `domain` or one of its subdomains.
bool isPinnedHost(const QString& host, const QString& domain);

// True when some certificate of the chain carries a pinned key. An empty chain has none.
bool chainHasPinnedKey(const QList<QSslCertificate>& chain, const QSet<QString>& pins);

// The trust anchors made ready for path building, once per session; null when OpenSSL fails.
std::shared_ptr<x509_store_st> trustStore(const QList<QSslCertificate>& anchors);

// The path that certificate verification builds from `leaf` to an anchor of `store`, leaf first and
// anchor last, taking issuers from `presented` in any order and ignoring the ones no path uses.
// Empty when no such path verifies for a TLS server, or without a store. A server may send any
// certificate (pinned ones are public), so pins are looked for on this path only.
QList<QSslCertificate> verifiedPath(x509_store_st* store, const QSslCertificate& leaf,
                                    const QList<QSslCertificate>& presented);

// The build's pinned domain and pin set (plus the stub's pin in stub builds).
QString pinnedDomain();
QSet<QString> pinSet();
// True in development builds made to talk to the local panel stub.
bool isStubBuild();
bool isPinnedHost(const QString& host);

// Stub builds: the roots the stub made (its ca.pem), which the panel client trusts besides the
// system's; release builds: none.
QList<QSslCertificate> stubTrustAnchors();
// Stub builds: the connectivity check the stub serves on a listener of its own, as it wrote it into
// its state folder (the last one read once it has stopped; nothing before any stub ran). Release
// builds: always nothing.
std::optional<QUrl> stubConnectivityCheckUrl();

} // namespace VektamorPinning

// What a pinned session trusts.
struct PinningPolicy {
    QString pinnedDomain;
    QSet<QString> pins;
    // Extra roots trusted besides the system's (the stub's own CA, or a test's).
    QList<QSslCertificate> extraTrustAnchors;
    // More of them, read with the system's on the pool thread (the stub's CA file).
    std::function<QList<QSslCertificate>()> readExtraTrustAnchors;
    bool trustSystemCertificates = true;
    // Where the system's certificates come from when they are trusted: the platform's store unless
    // set. Called once, on a pool thread.
    std::function<QList<QSslCertificate>()> systemCertificates;
};

// The outcome of one exchange: a transport failure (with the platform's description), or the
// HTTP status and the whole body. A body past the size cap is not read: the exchange fails with
// `tooLarge` set.
struct PinnedExchange {
    std::optional<QString> failure;
    bool tooLarge = false;
    int statusCode = 0;
    QByteArray body;
};

// The panel client's one HTTPS session. Every request goes to a host of the pinned domain, is
// verified in full (chain and host name), and must show a pinned key on the verified path before any
// request data is sent; redirects are never followed and nothing is cached.
class PinnedSession : public QObject {
    Q_OBJECT
public:
    explicit PinnedSession(PinningPolicy policy, QObject* parent = nullptr);
    ~PinnedSession() override;

    const PinningPolicy& policy() const { return m_policy; }

    // Replies past this many bytes are aborted: no panel reply comes near it.
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;

    // `method` is "GET" or "POST"; `timeout` is the longest wait for any progress, past which the
    // exchange fails with the platform's time-out description. A stop aborts the reply at once, and
    // the exchange fails with the platform's cancellation description. The body is handed over only
    // when the connection that carried it showed a pinned key on its handshake.
    QCoro::Task<PinnedExchange> perform(QNetworkRequest request, QByteArray method, QByteArray body,
                                        std::chrono::milliseconds timeout, std::stop_token stop = {});

    // Opens a connection to `origin`'s host ahead of a request, so that the next request there can
    // go out without waiting for a TLS handshake. The connection is checked like any other: one
    // whose chain fails verification or shows no pinned key is closed before anything is sent.
    // Nothing happens for an origin this session would refuse.
    void preconnect(const QUrl& origin);

    // The process-wide session built from the build's pinning values.
    static PinnedSession& shared();
    // Tests install their own session; nullptr restores the build's. The replacement rule is
    // SharedInstance's.
    static void setSharedForTesting(std::shared_ptr<PinnedSession> session);

signals:
    // A connection opened by preconnect() finished its handshake: kept when `pinned`, else closed.
    void preconnected(bool pinned);

private:
    // A pinned key on the verified path from the peer's certificate to a trust anchor.
    bool peerIsPinned(const QSslConfiguration& peer) const;
    // Whether a request to `url` may leave this session.
    bool acceptsUrl(const QUrl& url) const;
    QSslConfiguration sslConfiguration() const;
    // The check of a connection opened by preconnect(), run before it serves any request.
    void checkPreconnected(QNetworkReply* reply);
    void connectAhead(const QUrl& origin);

    // The anchors and their store. Reading the system's certificates takes long enough to hold up a
    // window's first paint, so it runs on a pool thread from construction on; requests wait for it
    // without blocking, and what runs after a request has been sent finds it done.
    struct Trust {
        QList<QSslCertificate> anchors;
        std::shared_ptr<x509_store_st> store;
    };
    Trust trust() const;

    PinningPolicy m_policy;
    mutable QFuture<Trust> m_trust;
    QNetworkAccessManager* m_manager;
};
