#include "common/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace testcerts {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("test certificate: ") + what);
}

std::shared_ptr<evp_pkey_st> generateKey(KeyKind kind) {
    EVP_PKEY* key = nullptr;
    switch (kind) {
    case KeyKind::ec256:
        key = EVP_EC_gen("P-256");
        break;
    case KeyKind::ec384:
        key = EVP_EC_gen("P-384");
        break;
    case KeyKind::ec521:
        key = EVP_EC_gen("P-521");
        break;
    case KeyKind::rsa2048:
        key = EVP_RSA_gen(2048);
        break;
    case KeyKind::rsa3072:
        key = EVP_RSA_gen(3072);
        break;
    case KeyKind::rsa4096:
        key = EVP_RSA_gen(4096);
        break;
    }
    if (!key)
        fail("key generation");
    return {key, EVP_PKEY_free};
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        fail("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

struct Spec {
    QString commonName;
    bool isCA = false;
    QStringList dnsNames;
    QStringList ipAddresses;
    long notBeforeOffset = -3600;
    long notAfterOffset = 365L * 24 * 3600;
};

TestCertificate build(const Spec& spec, KeyKind keyKind, const TestCertificate* issuer) {
    TestCertificate out;
    out.key = generateKey(keyKind);
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    if (!cert)
        fail("X509_new");
    X509_set_version(cert.get(), 2);

    unsigned char serialBytes[16];
    RAND_bytes(serialBytes, sizeof serialBytes);
    serialBytes[0] &= 0x7f;
    BIGNUM* serial = BN_bin2bn(serialBytes, sizeof serialBytes, nullptr);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);

    X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.notBeforeOffset);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.notAfterOffset);
    X509_set_pubkey(cert.get(), out.key.get());

    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = spec.commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Vektamor Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->x509.get() : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));

    addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
    if (spec.isCA) {
        addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
        QStringList names;
        for (const QString& dns : spec.dnsNames)
            names << QStringLiteral("DNS:") + dns;
        for (const QString& ip : spec.ipAddresses)
            names << QStringLiteral("IP:") + ip;
        if (!names.isEmpty())
            addExtension(cert.get(), issuerCert, NID_subject_alt_name, names.join(',').toUtf8().constData());
    }

    EVP_PKEY* signingKey = issuer ? issuer->key.get() : out.key.get();
    if (X509_sign(cert.get(), signingKey, EVP_sha256()) <= 0)
        fail("X509_sign");
    out.x509 = std::move(cert);
    return out;
}

QByteArray readBio(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray out(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    return out;
}

} // namespace

QByteArray TestCertificate::certificatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x509.get());
    return readBio(bio);
}

QByteArray TestCertificate::privateKeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return readBio(bio);
}

QSslCertificate TestCertificate::certificate() const {
    return QSslCertificate(certificatePem(), QSsl::Pem);
}

QSslKey TestCertificate::privateKey() const {
    const QSsl::KeyAlgorithm algorithm = EVP_PKEY_base_id(key.get()) == EVP_PKEY_RSA ? QSsl::Rsa : QSsl::Ec;
    return QSslKey(privateKeyPem(), algorithm, QSsl::Pem, QSsl::PrivateKey);
}

QString TestCertificate::pin() const {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0)
        fail("i2d_PUBKEY");
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<size_t>(length), digest);
    OPENSSL_free(der);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH).toBase64());
}

TestCertificate makeRootCA(const QString& commonName, KeyKind keyKind) {
    Spec spec;
    spec.commonName = commonName;
    spec.isCA = true;
    return build(spec, keyKind, nullptr);
}

TestCertificate makeIntermediateCA(const TestCertificate& issuer, const QString& commonName,
                                   KeyKind keyKind) {
    Spec spec;
    spec.commonName = commonName;
    spec.isCA = true;
    return build(spec, keyKind, &issuer);
}

TestCertificate makeLeaf(const TestCertificate& issuer, const LeafOptions& options) {
    Spec spec;
    spec.commonName = options.dnsNames.isEmpty() ? QStringLiteral("leaf") : options.dnsNames.first();
    spec.dnsNames = options.dnsNames;
    spec.ipAddresses = options.ipAddresses;
    spec.notBeforeOffset = options.notBeforeOffset;
    spec.notAfterOffset = options.notAfterOffset;
    return build(spec, options.keyKind, &issuer);
}

QList<QSslCertificate> TestChain::servedChain() const {
    return {leaf.certificate(), intermediate.certificate()};
}

QSslConfiguration TestChain::serverConfiguration() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(servedChain());
    config.setPrivateKey(leaf.privateKey());
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

QSslConfiguration TestChain::clientConfiguration() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({root.certificate()});
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

namespace {

// "<owner> Test Root" -> "<owner> Test Intermediate" -> the leaf.
TestChain makeChainOf(const QString& owner, const LeafOptions& leafOptions) {
    TestChain chain;
    chain.root = makeRootCA(owner + QStringLiteral(" Test Root"));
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
    if (SSL_CTX_use_certificate(&context, leaf.x509.get()) != 1)
        return false;
    if (SSL_CTX_use_PrivateKey(&context, leaf.key.get()) != 1)
        return false;
    for (const TestCertificate& intermediate : intermediates) {
        if (SSL_CTX_add1_chain_cert(&context, intermediate.x509.get()) != 1)
            return false;
    }
    return SSL_CTX_check_private_key(&context) == 1;
}

} // namespace testcerts
