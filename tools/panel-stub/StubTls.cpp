#include "StubTls.h"

#include "platform/core/Files.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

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

CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool isCA) {
    CertPtr cert(X509_new(), X509_free);
    if (!cert)
        return cert;
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return CertPtr(nullptr, X509_free);
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), isCA ? 3650L * 86400 : 825L * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Vektamor panel stub"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509* issuerCert = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
    bool ok = addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash") &&
              addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
    if (isCA) {
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature") &&
             addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    }
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return CertPtr(nullptr, X509_free);
    return cert;
}

std::string pemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(length));
    BIO_free(bio);
    return out;
}

std::string pemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(length));
    BIO_free(bio);
    return out;
}

std::string pinOf(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0)
        return {};
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<size_t>(length), digest);
    OPENSSL_free(der);
    std::string out(4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, SHA256_DIGEST_LENGTH);
    out.resize(static_cast<size_t>(written));
    return out;
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool generate(const StubTlsFiles& files, std::string& error) {
    KeyPtr caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPtr leafKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!caKey || !leafKey) {
        error = "key generation failed";
        return false;
    }
    CertPtr ca = makeCertificate(caKey.get(), "Vektamor panel stub root", nullptr, nullptr, true);
    CertPtr leaf = ca ? makeCertificate(leafKey.get(), "localhost", ca.get(), caKey.get(), false)
                      : CertPtr(nullptr, X509_free);
    if (!leaf) {
        error = "certificate generation failed";
        return false;
    }
    // The CA key is not kept: nothing is ever signed with it again.
    // Each file whole or not at all, so a half-written key never stands under the real name.
    using platform::writeFileAtomically;
    if (writeFileAtomically(files.serverKey, pemOf(leafKey.get()), 0600) ||
        writeFileAtomically(files.serverChain, pemOf(leaf.get()) + pemOf(ca.get()), 0644) ||
        writeFileAtomically(files.caCertificate, pemOf(ca.get()), 0644) ||
        writeFileAtomically(files.caCertificate.parent_path() / "pin.txt", pinOf(leafKey.get()) + "\n",
                            0644)) {
        error = "could not write the TLS files";
        return false;
    }
    return true;
}

} // namespace

std::optional<StubTlsFiles> ensureStubTls(const fs::path& stateFolder, std::string& error) {
    std::error_code ec;
    fs::create_directories(stateFolder, ec);
    if (ec || ::chmod(stateFolder.c_str(), 0700) != 0) {
        error = "could not create the state folder " + stateFolder.string();
        return std::nullopt;
    }
    StubTlsFiles files{
        stateFolder / "ca.pem", stateFolder / "server.pem", stateFolder / "server-key.pem", {}};
    const fs::path pinPath = stateFolder / "pin.txt";
    const bool complete = fs::exists(files.caCertificate) && fs::exists(files.serverChain) &&
                          fs::exists(files.serverKey) && fs::exists(pinPath);
    if (!complete && !generate(files, error))
        return std::nullopt;
    std::optional<std::string> pin = readFile(pinPath);
    if (!pin) {
        error = "could not read " + pinPath.string();
        return std::nullopt;
    }
    while (!pin->empty() && (pin->back() == '\n' || pin->back() == '\r'))
        pin->pop_back();
    files.pin = *pin;
    return files;
}
