/*
 * Builds keys and certificates with OpenSSL and turns them into PEM text or a key pin.
 * makeCertificate fills in a certificate in a fixed order: serial, validity, public key, subject,
 * issuer name, extensions, and finally the signature. It uses the helpers in the anonymous
 * namespace for each step, and a failed serial, name, extension or signing step gives a null
 * Certificate. Keys from generateKey feed makeCertificate. certificatePem, privateKeyPem and
 * spkiPin then give strings, or an empty string on failure.
 */
#include "CertificateMaker.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace certmaker {

namespace {

// Builds the extension from OpenSSL's config-style text in a context naming issuer and subject,
// which the key identifier extensions read. The built extension is freed after X509_add_ext, which
// keeps its own copy. False means either step failed.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

bool addName(X509_NAME* name, const char* field, const std::string& value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1;
}

// 16 random bytes give a 128-bit serial. Clearing the first byte's top bit keeps the value below
// 2^127, so its DER integer fits in 16 octets with no leading zero.
bool setRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    bytes[0] &= 0x7f; // positive
    BIGNUM* serial = BN_bin2bn(bytes, sizeof bytes, nullptr);
    const bool set = serial && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)) != nullptr;
    BN_free(serial);
    return set;
}

std::string subjectAltNames(const CertificateRequest& request) {
    std::string names;
    for (const std::string& dns : request.dnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const std::string& ip : request.ipAddresses)
        names += (names.empty() ? "IP:" : ",IP:") + ip;
    return names;
}

// Takes over the memory BIO: copies its contents, then frees it. A negative length reads as empty.
std::string readBio(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(length > 0 ? length : 0));
    BIO_free(bio);
    return out;
}

} // namespace

Key generateKey(KeyKind kind) {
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
    return Key(key, EVP_PKEY_free);
}

Certificate makeCertificate(const CertificateRequest& request, EVP_PKEY* key, X509* issuer,
                            EVP_PKEY* issuerKey) {
    Certificate cert(X509_new(), X509_free);
    if (!cert || !key || (issuer && !issuerKey))
        return nullptr;
    X509_set_version(cert.get(), 2);
    if (!setRandomSerial(cert.get()))
        return nullptr;
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), request.notBeforeOffset);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), request.notAfterOffset);
    // The public key must be set before the extensions, because the subject key identifier "hash"
    // is computed from it.
    X509_set_pubkey(cert.get(), key);

    X509_NAME* name = X509_get_subject_name(cert.get());
    if (!addName(name, "O", request.organization) || !addName(name, "CN", request.commonName))
        return nullptr;
    X509* issuerCert = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));

    // The subject key identifier must come first. With "keyid:always", the authority key
    // identifier copies the issuer's identifier and fails if there is none. For a self-signed
    // certificate, the issuer is the certificate itself, so that identifier is the one just added.
    bool ok = addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash") &&
              addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
    if (request.isCA) {
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Key encipherment is a use of RSA keys only.
        const bool rsa = EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
        const std::string names = subjectAltNames(request);
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), issuerCert, NID_key_usage,
                          rsa ? "critical,digitalSignature,keyEncipherment" : "critical,digitalSignature") &&
             addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth") &&
             (names.empty() || addExtension(cert.get(), issuerCert, NID_subject_alt_name, names.c_str()));
    }
    if (!ok || X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

std::string certificatePem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio || PEM_write_bio_X509(bio, certificate) != 1) {
        BIO_free(bio);
        return {};
    }
    return readBio(bio);
}

std::string privateKeyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio || PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        BIO_free(bio);
        return {};
    }
    return readBio(bio);
}

// Hashes the DER public key, then base64-encodes the 32-byte digest. 4 * ((32 + 2) / 3) = 44
// characters, plus one for the NUL that EVP_EncodeBlock writes; the resize drops the NUL, so the
// pin is 44 characters.
std::string spkiPin(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0)
        return {};
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<std::size_t>(length), digest);
    OPENSSL_free(der);
    std::string out(4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, SHA256_DIGEST_LENGTH);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

} // namespace certmaker
