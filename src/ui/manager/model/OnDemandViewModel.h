#pragma once

#include "platform/vpn/VpnTypes.h"
#include "tunnel/OnDemand.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TunnelContainer;

// The on-demand option that a tunnel's rules stand for; the reverse of OnDemandOption::rules().
// Rule sets no option makes read as off, most of them with an error line in the log.
OnDemandOption onDemandOptionFromRules(const std::optional<QList<platform::vpn::OnDemandRule>>& rules);

// The on-demand choice as the editor's controls hold it.
class ActivateOnDemandViewModel {
public:
    // In the order of the pop-up menu.
    enum class OnDemandSSIDOption { anySSID, onlySpecificSSIDs, exceptSpecificSSIDs };
    static constexpr OnDemandSSIDOption allSSIDOptions[] = {OnDemandSSIDOption::anySSID,
                                                            OnDemandSSIDOption::onlySpecificSSIDs,
                                                            OnDemandSSIDOption::exceptSpecificSSIDs};

    bool isNonWiFiInterfaceEnabled = false;
    bool isWiFiInterfaceEnabled = false;
    QStringList selectedSSIDs;
    OnDemandSSIDOption ssidOption = OnDemandSSIDOption::anySSID;

    ActivateOnDemandViewModel() = default;
    // From the tunnel's installed rules.
    explicit ActivateOnDemandViewModel(const TunnelContainer& tunnel);
    explicit ActivateOnDemandViewModel(const OnDemandOption& option);

    OnDemandOption toOnDemandOption() const;
    // The SSID option menu shows while Wi-Fi is on; the SSID field while an SSID list is chosen.
    bool isSSIDOptionMenuVisible() const { return isWiFiInterfaceEnabled; }
    bool isSSIDsFieldVisible() const {
        return isWiFiInterfaceEnabled && ssidOption != OnDemandSSIDOption::anySSID;
    }
    // The SSIDs without empty entries and repeats, first occurrences in order.
    QStringList cleanedSSIDs() const;
    QString localizedInterfaceDescription() const;
    static QString localizedTitle(OnDemandSSIDOption option);

    friend bool operator==(const ActivateOnDemandViewModel&, const ActivateOnDemandViewModel&) = default;
};

// The token field's completions: the current Wi-Fi names that begin with the typed text.
QStringList onDemandSSIDCompletions(const QStringList& currentSSIDs, const QString& typed);
