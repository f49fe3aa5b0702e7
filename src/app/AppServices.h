#pragma once

#include <memory>

class VektamorNetwork;

namespace platform {
class ReduceMotion;
class SecretStore;
class UserDefaults;
namespace vpn {
class VpnBackend;
}
} // namespace platform

// The process-wide services, owned by the program: made in order when it starts (user defaults,
// secret store, VPN backend, network watcher, the desktop's setting to reduce motion) and freed in
// reverse order when it ends, before the application object goes. While the owner lives, the
// services' accessors (UserDefaults::standard(), SecretStore::shared(), VpnBackend::shared(),
// VektamorNetwork::shared(), ReduceMotion::shared()) give what it made; a test makes its own owner
// with its doubles in place of any of them.
class AppServices {
public:
    struct Replacements {
        std::shared_ptr<platform::UserDefaults> defaults;
        std::shared_ptr<platform::SecretStore> secrets;
        std::shared_ptr<platform::vpn::VpnBackend> vpn;
        std::shared_ptr<VektamorNetwork> network;
        std::shared_ptr<platform::ReduceMotion> reduceMotion;
    };

    // The system's own services.
    AppServices();
    // The given ones; any left empty is made as the program makes it.
    explicit AppServices(Replacements replacements);
    ~AppServices();

    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    platform::UserDefaults& defaults() const { return *m_defaults; }
    platform::SecretStore& secrets() const { return *m_secrets; }
    platform::vpn::VpnBackend& vpn() const { return *m_vpn; }
    VektamorNetwork& network() const { return *m_network; }
    platform::ReduceMotion& reduceMotion() const { return *m_reduceMotion; }

private:
    std::shared_ptr<platform::UserDefaults> m_defaults;
    std::shared_ptr<platform::SecretStore> m_secrets;
    std::shared_ptr<platform::vpn::VpnBackend> m_vpn;
    std::shared_ptr<VektamorNetwork> m_network;
    std::shared_ptr<platform::ReduceMotion> m_reduceMotion;
};
