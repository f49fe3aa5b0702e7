/*
 * Checks that each OnDemandOption expands into one exact, ordered list of OnDemandRule values. It
 * also checks that apply writes that list to a TunnelProviderManager without ever switching the
 * on-demand flag on, and how SSID options compare for equality. The manager runs on a
 * ScriptedVpnBackend, so no system VPN settings are touched.
 */
#include "platform/vpn/ScriptedVpnBackend.h"
#include "tunnel/OnDemand.h"

#include <gtest/gtest.h>

using namespace platform::vpn;

namespace {

// Builds one rule. Leaving ssids absent gives a rule with no SSID list, which is distinct from an
// empty list.
OnDemandRule rule(OnDemandRuleAction action, OnDemandInterfaceType type,
                  std::optional<QStringList> ssids = std::nullopt) {
    return OnDemandRule{action, type, std::move(ssids)};
}
// Short names for the enum values, so the table rows fit on one line.
constexpr auto connect = OnDemandRuleAction::connect;
constexpr auto disconnect = OnDemandRuleAction::disconnect;
constexpr auto wiFi = OnDemandInterfaceType::wiFi;
constexpr auto ethernet = OnDemandInterfaceType::ethernet;
constexpr auto any = OnDemandInterfaceType::any;

// An absent rules value means the option produces no list at all, as off does.
struct RulesRow {
    const char* name;
    OnDemandOption option;
    std::optional<QList<OnDemandRule>> rules;
};

// For onlySpecificSSIDs the SSID-restricted connect rule comes before a plain Wi-Fi disconnect
// rule. For exceptSpecificSSIDs a restricted disconnect rule comes before a plain connect rule. An
// empty only list is kept as an empty SSID list, not dropped, and anySSID with both interfaces
// collapses to a single connect-on-any rule.
TEST(OnDemandTest, RulesPerOption) {
    const QStringList home{QStringLiteral("home"), QStringLiteral("office")};
    const RulesRow rows[] = {
        {"off", OnDemandOption::off(), std::nullopt},
        {"wiFiOnly any", OnDemandOption::wiFiOnly(ActivateOnDemandSSIDOption::anySSID()),
         QList<OnDemandRule>{rule(connect, wiFi), rule(disconnect, ethernet)}},
        {"wiFiOnly only", OnDemandOption::wiFiOnly(ActivateOnDemandSSIDOption::onlySpecificSSIDs(home)),
         QList<OnDemandRule>{rule(connect, wiFi, home), rule(disconnect, wiFi), rule(disconnect, ethernet)}},
        {"wiFiOnly except", OnDemandOption::wiFiOnly(ActivateOnDemandSSIDOption::exceptSpecificSSIDs(home)),
         QList<OnDemandRule>{rule(disconnect, wiFi, home), rule(connect, wiFi), rule(disconnect, ethernet)}},
        {"ethernetOnly", OnDemandOption::ethernetOnly(),
         QList<OnDemandRule>{rule(connect, ethernet), rule(disconnect, wiFi)}},
        {"wiFiOrEthernet any", OnDemandOption::wiFiOrEthernet(ActivateOnDemandSSIDOption::anySSID()),
         QList<OnDemandRule>{rule(connect, any)}},
        {"wiFiOrEthernet only empty",
         OnDemandOption::wiFiOrEthernet(ActivateOnDemandSSIDOption::onlySpecificSSIDs({})),
         QList<OnDemandRule>{rule(connect, wiFi, QStringList{}), rule(disconnect, wiFi),
                             rule(connect, ethernet)}},
        {"wiFiOrEthernet except",
         OnDemandOption::wiFiOrEthernet(ActivateOnDemandSSIDOption::exceptSpecificSSIDs(home)),
         QList<OnDemandRule>{rule(disconnect, wiFi, home), rule(connect, wiFi), rule(connect, ethernet)}},
    };
    // Equality on the optional list checks count and order together. The row name is added to the
    // failure message so a failing row can be found.
    for (const RulesRow& row : rows)
        EXPECT_EQ(row.option.rules(), row.rules) << row.name;
}

// backend is declared before manager, so it is constructed first and outlives the manager that is
// created from it.
class OnDemandApplyTest : public ::testing::Test {
protected:
    ScriptedVpnBackend backend;
    TunnelProviderManager::Pointer manager = TunnelProviderManager::create(backend);
};

// off removes the rule list entirely rather than leaving an empty one, and it also turns the flag
// off.
TEST_F(OnDemandApplyTest, OffClearsTheRuleListAndTheFlag) {
    manager->setOnDemandRules(QList<OnDemandRule>{rule(connect, any)});
    manager->setOnDemandEnabled(true);
    OnDemandOption::off().apply(*manager);
    EXPECT_FALSE(manager->onDemandRules().has_value());
    EXPECT_FALSE(manager->isOnDemandEnabled());
}

// Any option other than off leaves the enabled flag as it found it: false stays false, and true
// set by hand survives a second apply. ethernetOnly yields its two rules.
TEST_F(OnDemandApplyTest, FlagIsKeptButNeverSwitchedOn) {
    OnDemandOption::ethernetOnly().apply(*manager);
    EXPECT_FALSE(manager->isOnDemandEnabled());
    ASSERT_TRUE(manager->onDemandRules());
    EXPECT_EQ(manager->onDemandRules()->size(), 2);

    manager->setOnDemandEnabled(true);
    OnDemandOption::ethernetOnly().apply(*manager);
    EXPECT_TRUE(manager->isOnDemandEnabled());
}

// SSID lists compare element by element in order, so a and b in reverse order differ. The same
// list under only and under except also differs.
TEST(OnDemandEqualityTest, SsidListsCompareInOrder) {
    const QStringList ab{QStringLiteral("a"), QStringLiteral("b")};
    const QStringList ba{QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_NE(ActivateOnDemandSSIDOption::onlySpecificSSIDs(ab),
              ActivateOnDemandSSIDOption::onlySpecificSSIDs(ba));
    EXPECT_EQ(ActivateOnDemandSSIDOption::onlySpecificSSIDs(ab),
              ActivateOnDemandSSIDOption::onlySpecificSSIDs(ab));
    EXPECT_NE(ActivateOnDemandSSIDOption::onlySpecificSSIDs(ab),
              ActivateOnDemandSSIDOption::exceptSpecificSSIDs(ab));
    EXPECT_EQ(OnDemandOption::wiFiOnly(ActivateOnDemandSSIDOption::anySSID()),
              OnDemandOption::wiFiOnly(ActivateOnDemandSSIDOption::anySSID()));
    EXPECT_NE(OnDemandOption::wiFiOnly(ActivateOnDemandSSIDOption::anySSID()),
              OnDemandOption::wiFiOrEthernet(ActivateOnDemandSSIDOption::anySSID()));
    EXPECT_NE(OnDemandOption::off(), OnDemandOption::ethernetOnly());
}

} // namespace
