/*
 * Checks that AppServices installs the replacements it is given as the process-wide shared
 * services, and that it releases them in reverse order when it goes. Each test double appends its
 * own name to a shared list from its destructor. The secret store double also notes, through a
 * weak pointer, whether the user defaults are still alive at that moment.
 */
#include "app/AppServices.h"
#include "app/VektamorNetwork.h"
#include "platform/MemorySecretStore.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/NetworkPaths.h"
#include "platform/ReduceMotion.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/vpn/ScriptedVpnBackend.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using Freed = std::vector<QString>;

// Each double notes when it goes and whether the user defaults, made first, are still there.
class NotedSecrets final : public platform::MemorySecretStore {
public:
    NotedSecrets(Freed& freed, std::weak_ptr<platform::UserDefaults> defaults)
        : m_freed(freed), m_defaults(std::move(defaults)) {}
    ~NotedSecrets() override {
        // A live weak pointer means the defaults outlived the secrets, which gives the expected
        // "secrets before defaults".
        m_freed.push_back(m_defaults.expired() ? "secrets" : "secrets before defaults");
    }

private:
    Freed& m_freed;
    std::weak_ptr<platform::UserDefaults> m_defaults;
};

class NotedBackend final : public platform::vpn::ScriptedVpnBackend {
public:
    explicit NotedBackend(Freed& freed) : m_freed(freed) {}
    ~NotedBackend() override { m_freed.push_back("vpn"); }

private:
    Freed& m_freed;
};

class NotedNetwork final : public VektamorNetwork {
public:
    explicit NotedNetwork(Freed& freed)
        : VektamorNetwork(std::make_unique<platform::ScriptedNetworkPaths>()), m_freed(freed) {}
    ~NotedNetwork() override { m_freed.push_back("network"); }

private:
    Freed& m_freed;
};

class NotedReduceMotion final : public platform::ReduceMotion {
public:
    explicit NotedReduceMotion(Freed& freed) : m_freed(freed) {}
    ~NotedReduceMotion() override { m_freed.push_back("reduce motion"); }
    bool reduce() const override { return false; }

private:
    Freed& m_freed;
};

TEST(AppServicesTest, ItsServicesAreTheProcessOnesAndGoInReverseOrder) {
    Freed freed;
    auto defaults = std::make_shared<platform::MemoryUserDefaults>();
    // The weak pointer shows when the defaults finally go, without keeping them alive.
    const std::weak_ptr<platform::UserDefaults> defaultsLeft = defaults;
    {
        AppServices services({defaults, std::make_shared<NotedSecrets>(freed, defaultsLeft),
                              std::make_shared<NotedBackend>(freed), std::make_shared<NotedNetwork>(freed),
                              std::make_shared<NotedReduceMotion>(freed)});
        // From here on AppServices holds the only share of the defaults, so its own release order
        // decides when they expire.
        defaults.reset();
        EXPECT_EQ(&platform::UserDefaults::standard(), &services.defaults());
        EXPECT_EQ(&platform::SecretStore::shared(), &services.secrets());
        EXPECT_EQ(&platform::vpn::VpnBackend::shared(), &services.vpn());
        EXPECT_EQ(&VektamorNetwork::shared(), &services.network());
        EXPECT_EQ(&platform::ReduceMotion::shared(), &services.reduceMotion());
        // Nothing is freed while the services are alive.
        EXPECT_TRUE(freed.empty());
    }
    // This is the reverse of the order the replacements were given in, and the defaults still
    // lived when the secrets went.
    EXPECT_EQ(freed, (Freed{"reduce motion", "network", "vpn", "secrets before defaults"}));
    EXPECT_TRUE(defaultsLeft.expired()) << "the owner held the last share of what it was given";
}

} // namespace
