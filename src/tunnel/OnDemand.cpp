/*
 * Turns the on-demand choices into ordered rule lists for the tunnel provider manager. An SSID
 * option produces the Wi-Fi rules, and each interface option adds its Ethernet rule around them.
 * apply() then writes the list and the enabled flag to the manager. In each SSID-specific list,
 * the rule naming networks comes before the general Wi-Fi rule with the opposite action.
 */
#include "tunnel/OnDemand.h"

namespace {

using platform::vpn::OnDemandRule;
using Action = platform::vpn::OnDemandRuleAction;
using Interface = platform::vpn::OnDemandInterfaceType;

OnDemandRule rule(Action action, Interface interfaceType, std::optional<QStringList> ssids = std::nullopt) {
    return OnDemandRule{action, interfaceType, std::move(ssids)};
}

// Merges the lambdas into one visitor for std::visit.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

} // namespace

QList<OnDemandRule> ActivateOnDemandSSIDOption::wiFiRules() const {
    return std::visit(
        Overloaded{
            [](const OnlySpecificSSIDs& only) {
                // Only-these: connect on the listed networks, then disconnect on any other Wi-Fi.
                // For example, ["Home"] gives connect(wiFi, Home) followed by disconnect(wiFi).
                return QList<OnDemandRule>{rule(Action::connect, Interface::wiFi, only.ssids),
                                           rule(Action::disconnect, Interface::wiFi)};
            },
            [](const ExceptSpecificSSIDs& except) {
                // The mirror of only-these: disconnect on the listed networks, then connect on the
                // rest of Wi-Fi.
                return QList<OnDemandRule>{rule(Action::disconnect, Interface::wiFi, except.ssids),
                                           rule(Action::connect, Interface::wiFi)};
            },
            [](const AnySSID&) { return QList<OnDemandRule>{rule(Action::connect, Interface::wiFi)}; },
        },
        m_value);
}

std::optional<QList<OnDemandRule>> OnDemandOption::rules() const {
    return std::visit(Overloaded{
                          [](const Off&) -> std::optional<QList<OnDemandRule>> { return std::nullopt; },
                          [](const WiFiOnly& option) -> std::optional<QList<OnDemandRule>> {
                              QList<OnDemandRule> rules = option.ssid.wiFiRules();
                              // Wi-Fi only ends with an Ethernet disconnect after the Wi-Fi rules.
                              rules.append(rule(Action::disconnect, Interface::ethernet));
                              return rules;
                          },
                          [](const EthernetOnly&) -> std::optional<QList<OnDemandRule>> {
                              return QList<OnDemandRule>{rule(Action::connect, Interface::ethernet),
                                                         rule(Action::disconnect, Interface::wiFi)};
                          },
                          [](const WiFiOrEthernet& option) -> std::optional<QList<OnDemandRule>> {
                              // With any SSID, both interfaces connect, so one rule on any
                              // interface covers them. Otherwise the Wi-Fi rules are followed by
                              // an Ethernet connect.
                              if (option.ssid.isAnySSID())
                                  return QList<OnDemandRule>{rule(Action::connect, Interface::any)};
                              QList<OnDemandRule> rules = option.ssid.wiFiRules();
                              rules.append(rule(Action::connect, Interface::ethernet));
                              return rules;
                          },
                      },
                      m_value);
}

void OnDemandOption::apply(platform::vpn::TunnelProviderManager& manager) const {
    std::optional<QList<OnDemandRule>> newRules = rules();
    // The current flag is read before the rules are replaced. For example, off gives no rules, so
    // the flag becomes false even when it was on.
    const bool keepOn = newRules.has_value() && manager.isOnDemandEnabled();
    manager.setOnDemandRules(std::move(newRules));
    manager.setOnDemandEnabled(keepOn);
}
