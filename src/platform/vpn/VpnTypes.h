#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace platform::vpn {

// Status of a provider session, by its raw values. A backend may report a raw value outside
// 0 to 5 (a later release); callers must cope with it.
enum class VpnStatus : int {
    invalid = 0,
    disconnected = 1,
    connecting = 2,
    connected = 3,
    reasserting = 4,
    disconnecting = 5,
};

// Codes of the VPN error domain.
enum class VpnErrorCode : int {
    configurationInvalid = 1,
    configurationDisabled = 2,
    connectionFailed = 3,
    configurationStale = 4,
    configurationReadWriteFailed = 5,
    configurationUnknown = 6,
};

// A failed preferences or session call. Either of the VPN domain (a code of VpnErrorCode, or
// another number a backend chose) or some other error that only has a description.
class VpnError {
public:
    static VpnError vpn(VpnErrorCode code, QString description = {});
    static VpnError vpnRaw(int code, QString description = {});
    static VpnError other(QString description);
    // configurationReadWriteFailed for a record that could not be written here, with the
    // system's error number (ENOSPC for a full disk).
    static VpnError writeFailed(QString description, int osError);

    bool isVpnError() const { return m_vpnDomain; }
    // Why a write failed, as the system's error number; 0 when not known.
    int osError() const { return m_osError; }
    // Only for VPN-domain errors.
    int code() const { return m_code; }
    std::optional<VpnErrorCode> vpnCode() const;
    // Shown for errors outside the VPN domain; may be empty.
    const QString& localizedDescription() const { return m_description; }
    // For log lines: domain, code and description.
    QString toString() const;

    friend bool operator==(const VpnError&, const VpnError&) = default;

private:
    VpnError(bool vpnDomain, int code, QString description)
        : m_vpnDomain(vpnDomain), m_code(code), m_description(std::move(description)) {}
    bool m_vpnDomain = false;
    int m_code = 0;
    QString m_description;
    int m_osError = 0;
};

enum class OnDemandRuleAction { connect, disconnect };
enum class OnDemandInterfaceType { any, ethernet, wiFi };

// One on-demand rule; every property not listed keeps its default.
struct OnDemandRule {
    OnDemandRuleAction action = OnDemandRuleAction::connect;
    OnDemandInterfaceType interfaceType = OnDemandInterfaceType::any;
    // Absent: the rule does not look at the network name. Present (possibly empty): it does.
    std::optional<QStringList> ssidMatch;

    friend bool operator==(const OnDemandRule&, const OnDemandRule&) = default;
};

// Protocol configuration of a tunnel-provider manager, read by the packet-tunnel extension.
struct TunnelProviderProtocol {
    QString providerBundleIdentifier;
    // Values are CBOR-representable: text, integers, bool, bytes, nested maps and lists.
    // After a save and a load, whole numbers come back as qlonglong (see asUInt32).
    QVariantMap providerConfiguration;
    QString serverAddress;
    bool includeAllNetworks = false;
    bool excludeLocalNetworks = false;
    std::optional<QByteArray> passwordReference;

    friend bool operator==(const TunnelProviderProtocol&, const TunnelProviderProtocol&) = default;
};

// The value as an unsigned 32-bit number when it holds a whole number (of any integer type) in
// range; text, floating-point and bool values give nothing.
std::optional<quint32> asUInt32(const QVariant& value);

} // namespace platform::vpn
