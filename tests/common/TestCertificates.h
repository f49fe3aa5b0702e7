#pragma once

#include "CertificateMaker.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <memory>

struct ssl_ctx_st;

// Certificates made at test time for loopback TLS servers: a root CA, an intermediate and
// leaves, with the SHA-256 pins of their public keys. Nothing here is ever written to disk
// unless a test asks for the PEM text.
namespace testcerts {

using KeyKind = certmaker::KeyKind;

struct TestCertificate {
    std::shared_ptr<x509_st> x509;
    std::shared_ptr<evp_pkey_st> key;

    QByteArray certificatePem() const;
    QByteArray privateKeyPem() const;
    QSslCertificate certificate() const;
    QSslKey privateKey() const;
    // Standard base64 of SHA-256 over the DER SubjectPublicKeyInfo.
    QString pin() const;
};

struct LeafOptions {
    QStringList dnsNames{QStringLiteral("localhost")};
    QStringList ipAddresses{QStringLiteral("127.0.0.1")};
    KeyKind keyKind = KeyKind::ec256;
    // Validity relative to now, in seconds; an expired leaf ends before now.
    long notBeforeOffset = -3600;
    long notAfterOffset = 30L * 24 * 3600;
};

TestCertificate makeRootCA(const QString& commonName, KeyKind keyKind = KeyKind::ec256);
TestCertificate makeIntermediateCA(const TestCertificate& issuer, const QString& commonName,
                                   KeyKind keyKind = KeyKind::ec256);
TestCertificate makeLeaf(const TestCertificate& issuer, const LeafOptions& options = {});

// Root -> intermediate -> leaf. The server sends leaf and intermediate; clients trust the root.
struct TestChain {
    TestCertificate root;
    TestCertificate intermediate;
    TestCertificate leaf;

    // Certificates a server presents, leaf first.
    QList<QSslCertificate> servedChain() const;
    // A server-side QSslConfiguration presenting the chain (for QSslSocket / QWebSocketServer).
    QSslConfiguration serverConfiguration() const;
    // Client-side configuration trusting only this chain's root.
    QSslConfiguration clientConfiguration() const;
};

TestChain makeChain(const LeafOptions& leafOptions = {});
// A chain whose root differs from `chain` but whose leaf names the same hosts.
TestChain makeChainWithOtherRoot(const LeafOptions& leafOptions = {});

// Sets certificate, key and intermediate of an OpenSSL server context (for cpp-httplib's
// SSLServer set-up callback). False when OpenSSL refuses one of them.
bool configureServerContext(ssl_ctx_st& context, const TestChain& chain);
bool configureServerContext(ssl_ctx_st& context, const TestCertificate& leaf,
                            const QList<TestCertificate>& intermediates);

} // namespace testcerts
