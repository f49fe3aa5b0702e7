/*
 * Makes test certificates with the certmaker helpers and hands them out in Qt and OpenSSL forms.
 * build makes a key and then a certificate signed with the issuer's certificate and key;
 * makeRootCA passes no issuer. makeChainOf links root, intermediate and leaf. The TestChain
 * methods turn a chain into server and client QSslConfigurations, and configureServerContext loads
 * the same objects into an OpenSSL context. Failing to make a key, a certificate or a pin throws
 * std::runtime_error rather than returning a half-made certificate.
 */
#include "common/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <stdexcept>

namespace testcerts {
namespace {

// Every message starts with "test certificate: ", so a failing test shows which step broke.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("test certificate: ") + what);
}

std::vector<std::string> toStd(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& text : list)
        out.push_back(text.toStdString());
    return out;
}

certmaker::CertificateRequest request(const QString& commonName, bool isCA) {
    certmaker::CertificateRequest request;
    request.organization = "Vektamor Tests";
    request.commonName = commonName.toStdString();
    request.isCA = isCA;
    return request;
}

TestCertificate build(const certmaker::CertificateRequest& request, KeyKind keyKind,
                      const TestCertificate* issuer) {
    TestCertificate out;
    out.key = certmaker::generateKey(keyKind);
    if (!out.key)
        fail("key generation");
    // Both issuer values come from the same TestCertificate, so the signing key always matches the
    // issuer certificate given.
    out.x509 = certmaker::makeCertificate(request, out.key.get(), issuer ? issuer->x509.get() : nullptr,
                                          issuer ? issuer->key.get() : nullptr);
    if (!out.x509)
        fail("certificate");
    return out;
}

} // namespace

QByteArray TestCertificate::certificatePem() const {
    return QByteArray::fromStdString(certmaker::certificatePem(x509.get()));
}

QByteArray TestCertificate::privateKeyPem() const {
    return QByteArray::fromStdString(certmaker::privateKeyPem(key.get()));
}

QSslCertificate TestCertificate::certificate() const {
    return QSslCertificate(certificatePem(), QSsl::Pem);
}

QSslKey TestCertificate::privateKey() const {
    // Only RSA is told apart; every other key type is read as EC, which covers the ec256 default.
    const QSsl::KeyAlgorithm algorithm = EVP_PKEY_base_id(key.get()) == EVP_PKEY_RSA ? QSsl::Rsa : QSsl::Ec;
    return QSslKey(privateKeyPem(), algorithm, QSsl::Pem, QSsl::PrivateKey);
}

QString TestCertificate::pin() const {
    const std::string pin = certmaker::spkiPin(key.get());
    // An empty pin from spkiPin is taken as failure, so callers never compare against an empty
    // string.
    if (pin.empty())
        fail("pin");
    return QString::fromStdString(pin);
}

TestCertificate makeRootCA(const QString& commonName, KeyKind keyKind) {
    return build(request(commonName, true), keyKind, nullptr);
}

TestCertificate makeIntermediateCA(const TestCertificate& issuer, const QString& commonName,
                                   KeyKind keyKind) {
    return build(request(commonName, true), keyKind, &issuer);
}

TestCertificate makeLeaf(const TestCertificate& issuer, const LeafOptions& options) {
    certmaker::CertificateRequest leaf =
        request(options.dnsNames.isEmpty() ? QStringLiteral("leaf") : options.dnsNames.first(), false);
    leaf.dnsNames = toStd(options.dnsNames);
    leaf.ipAddresses = toStd(options.ipAddresses);
    leaf.notBeforeOffset = options.notBeforeOffset;
    leaf.notAfterOffset = options.notAfterOffset;
    return build(leaf, options.keyKind, &issuer);
}

QList<QSslCertificate> TestChain::servedChain() const {
    // The root is left out on purpose: a client must already trust it, as clientConfiguration
    // does.
    return {leaf.certificate(), intermediate.certificate()};
}

QSslConfiguration TestChain::serverConfiguration() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(servedChain());
    config.setPrivateKey(leaf.privateKey());
    // VerifyNone here only means the server asks no certificate of its clients.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

QSslConfiguration TestChain::clientConfiguration() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // setCaCertificates replaces the default trust list, so the system's CAs no longer count and a
    // chain from makeChainWithOtherRoot fails verification.
    config.setCaCertificates({root.certificate()});
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

namespace {

// "<owner> Test Root" -> "<owner> Test Intermediate" -> the leaf.
TestChain makeChainOf(const QString& owner, const LeafOptions& leafOptions) {
    TestChain chain;
    chain.root = makeRootCA(owner + QStringLiteral(" Test Root"));
    // The owner prefix goes into both CA names, so the two chains ("Vektamor" and "Other") differ
    // in root name and key. Both still take the same leaf options.
    chain.intermediate = makeIntermediateCA(chain.root, owner + QStringLiteral(" Test Intermediate"));
    chain.leaf = makeLeaf(chain.intermediate, leafOptions);
    return chain;
}

} // namespace

TestChain makeChain(const LeafOptions& leafOptions) {
    return makeChainOf(QStringLiteral("Vektamor"), leafOptions);
}

TestChain makeChainWithOtherRoot(const LeafOptions& leafOptions) {
    return makeChainOf(QStringLiteral("Other"), leafOptions);
}

bool configureServerContext(ssl_ctx_st& context, const TestChain& chain) {
    return configureServerContext(context, chain.leaf, {chain.intermediate});
}

bool configureServerContext(ssl_ctx_st& context, const TestCertificate& leaf,
                            const QList<TestCertificate>& intermediates) {
    // The order matters: the leaf certificate is set before its key, and the chain certificates
    // after both. Each refusal returns false at once, leaving the context partly set.
    if (SSL_CTX_use_certificate(&context, leaf.x509.get()) != 1)
        return false;
    if (SSL_CTX_use_PrivateKey(&context, leaf.key.get()) != 1)
        return false;
    for (const TestCertificate& intermediate : intermediates) {
        // The add1 form takes its own reference, so the context and the shared_ptr each keep the
        // intermediate alive.
        if (SSL_CTX_add1_chain_cert(&context, intermediate.x509.get()) != 1)
            return false;
    }
    // Checks that the private key matches the certificate just loaded.
    return SSL_CTX_check_private_key(&context) == 1;
}

} // namespace testcerts
