/*
 * Translates between the rule lists installed on a tunnel's provider and the on-demand option the
 * editor works with. onDemandOptionFromRules recognizes a rule set by its count (zero to three)
 * and by each rule's action and interface type. Anything else reads as off, and most such cases
 * write an error line to the log. ActivateOnDemandViewModel spreads an option over two interface
 * flags, an SSID choice and an SSID list. toOnDemandOption folds these back into an option,
 * treating a list with no usable names as any network.
 */
#include "ui/manager/model/OnDemandViewModel.h"

#include "config/Log.h"
#include "platform/Strings.h"
#include "tunnel/TunnelContainer.h"

#include <QSet>

namespace {

using platform::vpn::OnDemandInterfaceType;
using platform::vpn::OnDemandRule;
using platform::vpn::OnDemandRuleAction;
using SSIDOption = ActivateOnDemandViewModel::OnDemandSSIDOption;

// Lets std::visit take one lambda per variant alternative.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

// Logs the rule count followed by `what`, then falls back to off.
OnDemandOption unexpectedRules(qsizetype count, const char* what) {
    logEvent(LogLevel::error, QStringLiteral("Unexpected onDemandRules set on tunnel provider manager: %1%2")
                                  .arg(count)
                                  .arg(QString::fromLatin1(what)));
    return OnDemandOption::off();
}

// Returns a pointer into `rules`, valid only while that list lives, or nullptr when no rule
// matches.
const OnDemandRule* firstWith(const QList<OnDemandRule>& rules, auto predicate) {
    for (const OnDemandRule& rule : rules) {
        if (predicate(rule))
            return &rule;
    }
    return nullptr;
}

// Copies the SSID choice into the model. Choosing any SSID also clears the list, so no earlier
// names remain.
void setSSIDs(ActivateOnDemandViewModel& model, const ActivateOnDemandSSIDOption& option) {
    std::visit(Overloaded{
                   [&](const ActivateOnDemandSSIDOption::AnySSID&) {
                       model.ssidOption = SSIDOption::anySSID;
                       model.selectedSSIDs.clear();
                   },
                   [&](const ActivateOnDemandSSIDOption::OnlySpecificSSIDs& only) {
                       model.ssidOption = SSIDOption::onlySpecificSSIDs;
                       model.selectedSSIDs = only.ssids;
                   },
                   [&](const ActivateOnDemandSSIDOption::ExceptSpecificSSIDs& except) {
                       model.ssidOption = SSIDOption::exceptSpecificSSIDs;
                       model.selectedSSIDs = except.ssids;
                   },
               },
               option.value());
}

} // namespace

OnDemandOption onDemandOptionFromRules(const std::optional<QList<OnDemandRule>>& maybeRules) {
    // A missing rule list and an empty one both read as off.
    const QList<OnDemandRule> rules = maybeRules.value_or(QList<OnDemandRule>{});
    const qsizetype count = rules.size();
    if (count == 0)
        return OnDemandOption::off();
    // A single rule means Wi-Fi or Ethernet on any network if it connects, whatever its interface
    // type, and off otherwise.
    if (count == 1) {
        return rules[0].action == OnDemandRuleAction::connect
                   ? OnDemandOption::wiFiOrEthernet(ActivateOnDemandSSIDOption::anySSID())
                   : OnDemandOption::off();
    }
    // With two rules, a Wi-Fi connect paired with an Ethernet disconnect is Wi-Fi only, and the
    // reverse is Ethernet only, both on any network.
    if (count == 2) {
        const OnDemandRule* connect =
            firstWith(rules, [](const OnDemandRule& r) { return r.action == OnDemandRuleAction::connect; });
        const OnDemandRule* disconnect = firstWith(
            rules, [](const OnDemandRule& r) { return r.action == OnDemandRuleAction::disconnect; });
        if (connect == nullptr)
            return unexpectedRules(count, " rules found but no connect rule.");
        if (disconnect == nullptr)
            return unexpectedRules(count, " rules found but no disconnect rule.");
        if (connect->interfaceType == OnDemandInterfaceType::wiFi &&
            disconnect->interfaceType == OnDemandInterfaceType::ethernet)
            return OnDemandOption::wiFiOnly(ActivateOnDemandSSIDOption::anySSID());
        if (connect->interfaceType == OnDemandInterfaceType::ethernet &&
            disconnect->interfaceType == OnDemandInterfaceType::wiFi)
            return OnDemandOption::ethernetOnly();
        return unexpectedRules(count, " rules found but interface types are inconsistent.");
    }
    // With three rules, only the first Wi-Fi rule with an SSID match and the first Ethernet rule
    // are read. A connecting Wi-Fi rule means only these SSIDs, and a disconnecting one means all
    // except them. A connecting Ethernet rule adds Ethernet. For example, Wi-Fi disconnect with
    // Ethernet connect gives Wi-Fi or Ethernet, except the listed SSIDs.
    if (count == 3) {
        const OnDemandRule* wiFi = firstWith(rules, [](const OnDemandRule& r) {
            return r.interfaceType == OnDemandInterfaceType::wiFi && r.ssidMatch.has_value();
        });
        const OnDemandRule* ethernet = firstWith(
            rules, [](const OnDemandRule& r) { return r.interfaceType == OnDemandInterfaceType::ethernet; });
        // Unlike the other unexpected shapes, this one reads as off without a log line.
        if (wiFi == nullptr || ethernet == nullptr)
            return OnDemandOption::off();
        const QStringList ssids = *wiFi->ssidMatch;
        const bool wiFiConnects = wiFi->action == OnDemandRuleAction::connect;
        const bool ethernetConnects = ethernet->action == OnDemandRuleAction::connect;
        if (wiFiConnects && !ethernetConnects)
            return OnDemandOption::wiFiOnly(ActivateOnDemandSSIDOption::onlySpecificSSIDs(ssids));
        if (wiFiConnects && ethernetConnects)
            return OnDemandOption::wiFiOrEthernet(ActivateOnDemandSSIDOption::onlySpecificSSIDs(ssids));
        if (!wiFiConnects && !ethernetConnects)
            return OnDemandOption::wiFiOnly(ActivateOnDemandSSIDOption::exceptSpecificSSIDs(ssids));
        // The remaining case: Wi-Fi disconnects and Ethernet connects.
        return OnDemandOption::wiFiOrEthernet(ActivateOnDemandSSIDOption::exceptSpecificSSIDs(ssids));
    }
    // Reached for four or more rules.
    logEvent(
        LogLevel::error,
        QStringLiteral("Unexpected number of onDemandRules set on tunnel provider manager: %1 rules found")
            .arg(count));
    return OnDemandOption::off();
}

ActivateOnDemandViewModel::ActivateOnDemandViewModel(const TunnelContainer& tunnel) {
    // A tunnel without a provider keeps the defaults: both interfaces off, any SSID, and an empty
    // list.
    if (const auto& manager = tunnel.tunnelProvider())
        *this = ActivateOnDemandViewModel(onDemandOptionFromRules(manager->onDemandRules()));
}

// Off leaves every member at its default, so the result equals a default-constructed model.
ActivateOnDemandViewModel::ActivateOnDemandViewModel(const OnDemandOption& option) {
    std::visit(Overloaded{
                   [](const OnDemandOption::Off&) {},
                   [this](const OnDemandOption::EthernetOnly&) { isNonWiFiInterfaceEnabled = true; },
                   [this](const OnDemandOption::WiFiOnly& o) {
                       isWiFiInterfaceEnabled = true;
                       setSSIDs(*this, o.ssid);
                   },
                   [this](const OnDemandOption::WiFiOrEthernet& o) {
                       isNonWiFiInterfaceEnabled = true;
                       isWiFiInterfaceEnabled = true;
                       setSSIDs(*this, o.ssid);
                   },
               },
               option.value());
}

OnDemandOption ActivateOnDemandViewModel::toOnDemandOption() const {
    // With Wi-Fi off, the SSID choice and list are ignored.
    if (!isWiFiInterfaceEnabled)
        return isNonWiFiInterfaceEnabled ? OnDemandOption::ethernetOnly() : OnDemandOption::off();
    ActivateOnDemandSSIDOption ssid = ActivateOnDemandSSIDOption::anySSID();
    // An SSID list with nothing in it means any network.
    if (ssidOption != SSIDOption::anySSID && !cleanedSSIDs().isEmpty()) {
        // The test looks at the cleaned list, but the option carries selectedSSIDs as they stand,
        // including empties and repeats.
        ssid = ssidOption == SSIDOption::onlySpecificSSIDs
                   ? ActivateOnDemandSSIDOption::onlySpecificSSIDs(selectedSSIDs)
                   : ActivateOnDemandSSIDOption::exceptSpecificSSIDs(selectedSSIDs);
    }
    return isNonWiFiInterfaceEnabled ? OnDemandOption::wiFiOrEthernet(ssid) : OnDemandOption::wiFiOnly(ssid);
}

// Keeps first occurrences in order; for example, {"home", "", "cafe", "home"} gives {"home",
// "cafe"}.
QStringList ActivateOnDemandViewModel::cleanedSSIDs() const {
    QStringList out;
    QSet<QString> seen;
    for (const QString& ssid : selectedSSIDs) {
        if (!ssid.isEmpty() && !seen.contains(ssid)) {
            seen.insert(ssid);
            out.append(ssid);
        }
    }
    return out;
}

QString ActivateOnDemandViewModel::localizedInterfaceDescription() const {
    // The key follows the two interface flags the same way toOnDemandOption does.
    const char* key =
        !isWiFiInterfaceEnabled
            ? (isNonWiFiInterfaceEnabled ? "tunnelOnDemandOptionEthernetOnly" : "tunnelOnDemandOptionOff")
        : isNonWiFiInterfaceEnabled ? "tunnelOnDemandOptionWiFiOrEthernet"
                                    : "tunnelOnDemandOptionWiFiOnly";
    return platform::localizedString(QString::fromLatin1(key));
}

QString ActivateOnDemandViewModel::localizedTitle(OnDemandSSIDOption option) {
    switch (option) {
    case OnDemandSSIDOption::anySSID:
        return platform::localizedString(QStringLiteral("tunnelOnDemandAnySSID"));
    case OnDemandSSIDOption::onlySpecificSSIDs:
        return platform::localizedString(QStringLiteral("tunnelOnDemandOnlyTheseSSIDs"));
    case OnDemandSSIDOption::exceptSpecificSSIDs:
        return platform::localizedString(QStringLiteral("tunnelOnDemandExceptTheseSSIDs"));
    }
    // Reached only for a value outside the enum, and gives an empty string.
    return {};
}

QStringList onDemandSSIDCompletions(const QStringList& currentSSIDs, const QString& typed) {
    QStringList out;
    for (const QString& ssid : currentSSIDs) {
        // A case-sensitive prefix match, so an empty typed text matches every name.
        if (ssid.startsWith(typed, Qt::CaseSensitive))
            out.append(ssid);
    }
    return out;
}
