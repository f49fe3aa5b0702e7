#include "StubTls.h"

#include "CertificateMaker.h"
#include "platform/core/Files.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Returns the file's bytes unchanged, or nothing when the file cannot be opened.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Nothing is written until both keys, both PEM texts and the pin exist. The writes then go in
// order and stop at the first one that fails.
bool generate(const StubTlsFiles& files, std::string& error) {
    const certmaker::Key caKey = certmaker::generateKey(certmaker::KeyKind::ec256);
    const certmaker::Key leafKey = certmaker::generateKey(certmaker::KeyKind::ec256);
    if (!caKey || !leafKey) {
        error = "key generation failed";
        return false;
    }
    certmaker::CertificateRequest root;
    root.organization = "Vektamor panel stub";
    root.commonName = "Vektamor panel stub root";
    root.isCA = true;
    // Offsets are in seconds: 3650 days for the root and 825 days for the leaf.
    root.notAfterOffset = 3650L * 86400;
    certmaker::CertificateRequest server;
    server.organization = root.organization;
    server.commonName = "localhost";
    server.dnsNames = {"localhost"};
    server.ipAddresses = {"127.0.0.1"};
    server.notAfterOffset = 825L * 86400;
    // The root passes no issuer, so it signs itself. The leaf is made only when the root exists; a
    // missing leaf shows up below as an empty PEM.
    const certmaker::Certificate ca = certmaker::makeCertificate(root, caKey.get(), nullptr, nullptr);
    const certmaker::Certificate leaf =
        ca ? certmaker::makeCertificate(server, leafKey.get(), ca.get(), caKey.get()) : nullptr;
    const std::string keyPem = certmaker::privateKeyPem(leafKey.get());
    const std::string leafPem = leaf ? certmaker::certificatePem(leaf.get()) : std::string();
    const std::string caPem = ca ? certmaker::certificatePem(ca.get()) : std::string();
    const std::string pin = certmaker::spkiPin(leafKey.get());
    if (keyPem.empty() || leafPem.empty() || caPem.empty() || pin.empty()) {
        error = "certificate generation failed";
        return false;
    }
    // The CA key is not kept: nothing is ever signed with it again.
    using platform::writeFileAtomically;
    // A result that tests true is a failure, so `||` stops at the first file that cannot be
    // written. Only the key gets 0600. The chain is the leaf's PEM followed by the root's. pin.txt
    // lands beside ca.pem, which is the same path that ensureStubTls checks.
    if (writeFileAtomically(files.serverKey, keyPem, 0600) ||
        writeFileAtomically(files.serverChain, leafPem + caPem, 0644) ||
        writeFileAtomically(files.caCertificate, caPem, 0644) ||
        writeFileAtomically(files.caCertificate.parent_path() / "pin.txt", pin + "\n", 0644)) {
        error = "could not write the TLS files";
        return false;
    }
    return true;
}

} // namespace

std::optional<StubTlsFiles> ensureStubTls(const fs::path& stateFolder, std::string& error) {
    std::error_code ec;
    fs::create_directories(stateFolder, ec);
    // chmod runs on every call, so an existing folder is also narrowed to its owner.
    if (ec || ::chmod(stateFolder.c_str(), 0700) != 0) {
        error = "could not create the state folder " + stateFolder.string();
        return std::nullopt;
    }
    StubTlsFiles files{
        stateFolder / "ca.pem", stateFolder / "server.pem", stateFolder / "server-key.pem", {}};
    const fs::path pinPath = stateFolder / "pin.txt";
    // A single missing file makes generate remake all four files, not just that one.
    const bool complete = fs::exists(files.caCertificate) && fs::exists(files.serverChain) &&
                          fs::exists(files.serverKey) && fs::exists(pinPath);
    if (!complete && !generate(files, error))
        return std::nullopt;
    std::optional<std::string> pin = readFile(pinPath);
    if (!pin) {
        error = "could not read " + pinPath.string();
        return std::nullopt;
    }
    // pin.txt ends in a newline; stripping trailing CR and LF gives back the bare pin.
    while (!pin->empty() && (pin->back() == '\n' || pin->back() == '\r'))
        pin->pop_back();
    files.pin = *pin;
    return files;
}
