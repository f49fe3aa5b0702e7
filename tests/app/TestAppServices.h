#pragma once

#include "app/AppServices.h"
#include "app/VektamorNetwork.h"
#include "platform/MemorySecretStore.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/NetworkPaths.h"
#include "platform/ReduceMotion.h"
#include "platform/vpn/ScriptedVpnBackend.h"

#include <memory>

// The process-wide services of a test, installed through the program's own owner. Whatever the
// test does not give is a double (memory defaults and secrets, a scripted VPN layer and network
// paths, motion not reduced), so no test reaches the user's settings, keyring, tunnels or desktop.
// The memory secrets stand for a Secret Service: what is saved there counts as kept.
class TestAppServices : public AppServices {
public:
    explicit TestAppServices(Replacements given = {}) : AppServices(withDoubles(std::move(given))) {}
    explicit TestAppServices(std::shared_ptr<platform::UserDefaults> defaults)
        : TestAppServices(Replacements{std::move(defaults), nullptr, nullptr, nullptr, nullptr}) {}

    // Memory defaults that read English texts.
    static std::shared_ptr<platform::MemoryUserDefaults> englishDefaults() {
        auto defaults = std::make_shared<platform::MemoryUserDefaults>();
        defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
        return defaults;
    }

private:
    static Replacements withDoubles(Replacements given) {
        if (!given.defaults)
            given.defaults = std::make_shared<platform::MemoryUserDefaults>();
        if (!given.secrets)
            given.secrets = std::make_shared<platform::MemorySecretStore>(
                platform::MemorySecretStore::Lifetime::standsForKeyring);
        if (!given.vpn)
            given.vpn = std::make_shared<platform::vpn::ScriptedVpnBackend>();
        if (!given.network)
            given.network =
                std::make_shared<VektamorNetwork>(std::make_unique<platform::ScriptedNetworkPaths>());
        if (!given.reduceMotion)
            given.reduceMotion = std::make_shared<platform::ManualReduceMotion>(false);
        return given;
    }
};
