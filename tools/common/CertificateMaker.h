#pragma once

#include <memory>
#include <string>
#include <vector>

struct x509_st;
struct evp_pkey_st;

// Keys and X.509 certificates made with OpenSSL for local TLS servers (the tests' loopback servers
// and the panel stub). Every maker gives nothing (null or empty) when OpenSSL fails.
namespace certmaker {

enum class KeyKind { ec256, ec384, ec521, rsa2048, rsa3072, rsa4096 };

using Key = std::shared_ptr<evp_pkey_st>;
using Certificate = std::shared_ptr<x509_st>;

// What a certificate states. A CA signs certificates; any other is a TLS server's certificate for
// the names given.
struct CertificateRequest {
    std::string organization;
    std::string commonName;
    bool isCA = false;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    // Validity relative to now, in seconds.
    long notBeforeOffset = -3600;
    long notAfterOffset = 365L * 24 * 3600;
};

Key generateKey(KeyKind kind);

// The certificate of `key`, issued and signed by `issuer` with `issuerKey`; self-signed when
// `issuer` is null.
Certificate makeCertificate(const CertificateRequest& request, evp_pkey_st* key, x509_st* issuer,
                            evp_pkey_st* issuerKey);

std::string certificatePem(x509_st* certificate);
std::string privateKeyPem(evp_pkey_st* key);
// Standard base64 of SHA-256 over the key's DER SubjectPublicKeyInfo.
std::string spkiPin(evp_pkey_st* key);

} // namespace certmaker
