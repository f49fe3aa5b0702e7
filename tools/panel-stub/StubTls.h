#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The stub's TLS material in its state folder, made on first start and never committed:
// ca.pem (the root the app trusts), server.pem (leaf then root), server-key.pem (0600) and
// pin.txt (base64 SHA-256 of the leaf's SubjectPublicKeyInfo, the pin the app adds).
struct StubTlsFiles {
    std::filesystem::path caCertificate;
    std::filesystem::path serverChain;
    std::filesystem::path serverKey;
    std::string pin;
};

// Loads the material, making it first when any file is missing. Nothing on failure, with the
// reason in `error`.
std::optional<StubTlsFiles> ensureStubTls(const std::filesystem::path& stateFolder, std::string& error);
