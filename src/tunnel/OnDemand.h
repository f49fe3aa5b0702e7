#pragma once

#include "platform/vpn/TunnelProviderManager.h"
#include "platform/vpn/VpnTypes.h"

#include <QList>
#include <QStringList>
#include <optional>
#include <variant>

// Which Wi-Fi networks count for on-demand activation.
class ActivateOnDemandSSIDOption {
public:
    struct OnlySpecificSSIDs {
        QStringList ssids;
        friend bool operator==(const OnlySpecificSSIDs&, const OnlySpecificSSIDs&) = default;
    };
    struct ExceptSpecificSSIDs {
        QStringList ssids;
        friend bool operator==(const ExceptSpecificSSIDs&, const ExceptSpecificSSIDs&) = default;
    };
    struct AnySSID {
        friend bool operator==(const AnySSID&, const AnySSID&) = default;
    };

    static ActivateOnDemandSSIDOption onlySpecificSSIDs(QStringList ssids) {
        return {OnlySpecificSSIDs{ssids}};
    }
    static ActivateOnDemandSSIDOption exceptSpecificSSIDs(QStringList ssids) {
        return {ExceptSpecificSSIDs{ssids}};
    }
    static ActivateOnDemandSSIDOption anySSID() { return {AnySSID{}}; }

    QList<platform::vpn::OnDemandRule> wiFiRules() const;
    bool isAnySSID() const { return std::holds_alternative<AnySSID>(m_value); }
    const std::variant<OnlySpecificSSIDs, ExceptSpecificSSIDs, AnySSID>& value() const { return m_value; }

    friend bool operator==(const ActivateOnDemandSSIDOption&, const ActivateOnDemandSSIDOption&) = default;

private:
    ActivateOnDemandSSIDOption(std::variant<OnlySpecificSSIDs, ExceptSpecificSSIDs, AnySSID> value)
        : m_value(std::move(value)) {}
    std::variant<OnlySpecificSSIDs, ExceptSpecificSSIDs, AnySSID> m_value;
};

// The on-demand behaviour of one tunnel. The application's own tunnel always uses off.
class OnDemandOption {
public:
    struct Off {
        friend bool operator==(const Off&, const Off&) = default;
    };
    struct WiFiOnly {
        ActivateOnDemandSSIDOption ssid;
        friend bool operator==(const WiFiOnly&, const WiFiOnly&) = default;
    };
    struct EthernetOnly {
        friend bool operator==(const EthernetOnly&, const EthernetOnly&) = default;
    };
    struct WiFiOrEthernet {
        ActivateOnDemandSSIDOption ssid;
        friend bool operator==(const WiFiOrEthernet&, const WiFiOrEthernet&) = default;
    };

    static OnDemandOption off() { return {Off{}}; }
    static OnDemandOption wiFiOnly(ActivateOnDemandSSIDOption ssid) { return {WiFiOnly{std::move(ssid)}}; }
    static OnDemandOption ethernetOnly() { return {EthernetOnly{}}; }
    static OnDemandOption wiFiOrEthernet(ActivateOnDemandSSIDOption ssid) {
        return {WiFiOrEthernet{std::move(ssid)}};
    }

    bool isOff() const { return std::holds_alternative<Off>(m_value); }
    const std::variant<Off, WiFiOnly, EthernetOnly, WiFiOrEthernet>& value() const { return m_value; }
    // The rules in order; nothing for off (no rule list at all, not an empty one).
    std::optional<QList<platform::vpn::OnDemandRule>> rules() const;
    // Sets the manager's rules and on-demand flag; the caller saves the manager. The flag stays on
    // only when rules were set and it was on already: no option switches it on.
    void apply(platform::vpn::TunnelProviderManager& manager) const;

    friend bool operator==(const OnDemandOption&, const OnDemandOption&) = default;

private:
    OnDemandOption(std::variant<Off, WiFiOnly, EthernetOnly, WiFiOrEthernet> value)
        : m_value(std::move(value)) {}
    std::variant<Off, WiFiOnly, EthernetOnly, WiFiOrEthernet> m_value;
};
