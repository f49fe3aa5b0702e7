/*
 * Builds the process-wide services, taking any given replacement in place of the default, and
 * registers each as the global instance before the next is made. The destructor withdraws them in
 * the reverse order. For each service it first clears the global, then drops the owner's
 * reference. Once the global is cleared, the accessors no longer hand out a service that is about
 * to be released; only holders who took their own shared pointer keep it alive.
 */
#include "app/AppServices.h"

#include "app/VektamorNetwork.h"
#include "platform/DesktopReduceMotion.h"
#include "platform/FileUserDefaults.h"
#include "platform/NetworkPaths.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/vpn/LinuxVpnBackend.h"

AppServices::AppServices() : AppServices(Replacements{}) {}

AppServices::AppServices(Replacements replacements) {
    // Each is made after those it may read: the secret store and the backend log, the watcher
    // starts a thread that outlives none of them.
    m_defaults =
        replacements.defaults
            ? std::move(replacements.defaults)
            : std::make_shared<platform::FileUserDefaults>(platform::FileUserDefaults::defaultFilePath());
    platform::UserDefaults::setStandard(m_defaults);
    // The secret store is made after the defaults are registered, so it can already find them
    // through UserDefaults::standard().
    m_secrets =
        replacements.secrets ? std::move(replacements.secrets) : platform::SecretStore::connectDefault();
    platform::SecretStore::setShared(m_secrets);
    m_vpn =
        replacements.vpn ? std::move(replacements.vpn) : std::make_shared<platform::vpn::LinuxVpnBackend>();
    platform::vpn::VpnBackend::setShared(m_vpn);
    m_network = replacements.network ? std::move(replacements.network)
                                     : std::make_shared<VektamorNetwork>(platform::makeLinuxNetworkPaths());
    VektamorNetwork::setShared(m_network);
    m_reduceMotion = replacements.reduceMotion ? std::move(replacements.reduceMotion)
                                               : std::make_shared<platform::DesktopReduceMotion>();
    platform::ReduceMotion::setShared(m_reduceMotion);
}

AppServices::~AppServices() {
    // The network watcher and the services after it go first, while the defaults, secrets and VPN
    // backend they may still reach stay registered.
    platform::ReduceMotion::setShared(nullptr);
    m_reduceMotion.reset();
    VektamorNetwork::setShared(nullptr);
    m_network.reset();
    platform::vpn::VpnBackend::setShared(nullptr);
    m_vpn.reset();
    platform::SecretStore::setShared(nullptr);
    m_secrets.reset();
    platform::UserDefaults::setStandard(nullptr);
    // The defaults are released last, because every other service may read them up to its own
    // release.
    m_defaults.reset();
}
