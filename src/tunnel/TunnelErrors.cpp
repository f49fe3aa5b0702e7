/*
 * Turns the tunnel errors into alert titles and messages by looking up localisation keys, and
 * gives log strings for errors and session statuses. nevpnErrorText turns a system VPN error into
 * a message, and the manager and activation errors use that as their message text. One table
 * drives the packet-tunnel provider errors, holding per kind the raw name and both alert keys.
 * Lookups by kind index the table directly, and lookups by name scan it.
 */
#include "tunnel/TunnelErrors.h"

#include "platform/Strings.h"

#include <cmath>
#include <limits>

using platform::localizedFormat;
using platform::localizedString;
using platform::vpn::VpnError;
using platform::vpn::VpnErrorCode;
using platform::vpn::VpnStatus;

// A non-VPN error keeps its own localized description. A VPN error whose code is absent or not one
// of the six named values gives an empty string.
QString nevpnErrorText(const VpnError& error) {
    if (!error.isVpnError())
        return error.localizedDescription();
    const std::optional<VpnErrorCode> code = error.vpnCode();
    if (!code)
        return QString();
    switch (*code) {
    case VpnErrorCode::configurationInvalid:
        return localizedString(QStringLiteral("alertSystemErrorMessageTunnelConfigurationInvalid"));
    case VpnErrorCode::configurationDisabled:
        return localizedString(QStringLiteral("alertSystemErrorMessageTunnelConfigurationDisabled"));
    case VpnErrorCode::connectionFailed:
        return localizedString(QStringLiteral("alertSystemErrorMessageTunnelConnectionFailed"));
    case VpnErrorCode::configurationStale:
        return localizedString(QStringLiteral("alertSystemErrorMessageTunnelConfigurationStale"));
    case VpnErrorCode::configurationReadWriteFailed:
        return localizedString(QStringLiteral("alertSystemErrorMessageTunnelConfigurationReadWriteFailed"));
    case VpnErrorCode::configurationUnknown:
        return localizedString(QStringLiteral("alertSystemErrorMessageTunnelConfigurationUnknown"));
    }
    return QString();
}

QString debugDescription(VpnStatus status) {
    switch (status) {
    case VpnStatus::invalid:
        return QStringLiteral("invalid");
    case VpnStatus::disconnected:
        return QStringLiteral("disconnected");
    case VpnStatus::connecting:
        return QStringLiteral("connecting");
    case VpnStatus::connected:
        return QStringLiteral("connected");
    case VpnStatus::reasserting:
        return QStringLiteral("reasserting");
    case VpnStatus::disconnecting:
        return QStringLiteral("disconnecting");
    }
    // A value outside the enum shows its number, for example 7 gives "unknown (7)".
    return QStringLiteral("unknown (%1)").arg(static_cast<int>(status));
}

AlertText TunnelsManagerError::alertText() const {
    // The four system-error kinds use this as their message; it is empty when no system error is
    // held.
    const QString systemText = m_systemError ? nevpnErrorText(*m_systemError) : QString();
    switch (m_kind) {
    case Kind::systemErrorOnListingTunnels:
        return {localizedString(QStringLiteral("alertSystemErrorOnListingTunnelsTitle")), systemText};
    case Kind::systemErrorOnAddTunnel:
        return {localizedString(QStringLiteral("alertSystemErrorOnAddTunnelTitle")), systemText};
    case Kind::systemErrorOnModifyTunnel:
        return {localizedString(QStringLiteral("alertSystemErrorOnModifyTunnelTitle")), systemText};
    case Kind::systemErrorOnRemoveTunnel:
        return {localizedString(QStringLiteral("alertSystemErrorOnRemoveTunnelTitle")), systemText};
    case Kind::tunnelNameEmpty:
        return {localizedString(QStringLiteral("alertTunnelNameEmptyTitle")),
                localizedString(QStringLiteral("alertTunnelNameEmptyMessage"))};
    case Kind::tunnelAlreadyExistsWithThatName:
        return {localizedString(QStringLiteral("alertTunnelAlreadyExistsWithThatNameTitle")),
                localizedString(QStringLiteral("alertTunnelAlreadyExistsWithThatNameMessage"))};
    }
    return {};
}

QString TunnelsManagerError::toString() const {
    // Indexed by the Kind value, so this order must follow the enum's declaration order.
    static const char* const names[] = {
        "systemErrorOnListingTunnels", "systemErrorOnAddTunnel", "systemErrorOnModifyTunnel",
        "systemErrorOnRemoveTunnel",   "tunnelNameEmpty",        "tunnelAlreadyExistsWithThatName"};
    QString text = QString::fromLatin1(names[static_cast<int>(m_kind)]);
    if (m_systemError)
        text += QStringLiteral("(") + m_systemError->toString() + QStringLiteral(")");
    return text;
}

namespace {

struct ProviderErrorEntry {
    PacketTunnelProviderError::Kind kind;
    const char* raw;
    const char* titleKey;
    const char* messageKey;
};

// Rows follow the order of PacketTunnelProviderError::Kind, because entryOf indexes by the enum
// value. The raw field is the exact string fromRawValue matches.
const ProviderErrorEntry kProviderErrors[] = {
    {PacketTunnelProviderError::Kind::savedProtocolConfigurationIsInvalid,
     "savedProtocolConfigurationIsInvalid", "alertTunnelActivationFailureTitle",
     "alertTunnelActivationSavedConfigFailureMessage"},
    {PacketTunnelProviderError::Kind::dnsResolutionFailure, "dnsResolutionFailure",
     "alertTunnelDNSFailureTitle", "alertTunnelDNSFailureMessage"},
    {PacketTunnelProviderError::Kind::couldNotStartBackend, "couldNotStartBackend",
     "alertTunnelActivationFailureTitle", "alertTunnelActivationBackendFailureMessage"},
    {PacketTunnelProviderError::Kind::couldNotDetermineFileDescriptor, "couldNotDetermineFileDescriptor",
     "alertTunnelActivationFailureTitle", "alertTunnelActivationFileDescriptorFailureMessage"},
    {PacketTunnelProviderError::Kind::couldNotSetNetworkSettings, "couldNotSetNetworkSettings",
     "alertTunnelActivationFailureTitle", "alertTunnelActivationSetNetworkSettingsMessage"},
};

const ProviderErrorEntry& entryOf(PacketTunnelProviderError::Kind kind) {
    return kProviderErrors[static_cast<int>(kind)];
}

} // namespace

std::optional<PacketTunnelProviderError> PacketTunnelProviderError::fromRawValue(const QString& raw) {
    // A linear scan with exact, case-sensitive comparison; the first row whose raw name equals the
    // input wins.
    for (const ProviderErrorEntry& entry : kProviderErrors) {
        if (raw == QLatin1String(entry.raw))
            return PacketTunnelProviderError(entry.kind);
    }
    return std::nullopt;
}

QString PacketTunnelProviderError::rawValue() const {
    return QString::fromLatin1(entryOf(m_kind).raw);
}

AlertText PacketTunnelProviderError::alertText() const {
    const ProviderErrorEntry& entry = entryOf(m_kind);
    return {localizedString(QString::fromLatin1(entry.titleKey)),
            localizedString(QString::fromLatin1(entry.messageKey))};
}

AlertText ActivationAttemptError::alertText() const {
    // This kind has fixed texts. Every other kind shares one title and puts the system error's
    // text into the message, which is empty when there is none.
    if (m_kind == Kind::tunnelIsNotInactive) {
        return {localizedString(QStringLiteral("alertTunnelActivationErrorTunnelIsNotInactiveTitle")),
                localizedString(QStringLiteral("alertTunnelActivationErrorTunnelIsNotInactiveMessage"))};
    }
    const QString systemText = m_systemError ? nevpnErrorText(*m_systemError) : QString();
    return {localizedString(QStringLiteral("alertTunnelActivationSystemErrorTitle")),
            localizedFormat(QStringLiteral("alertTunnelActivationSystemErrorMessage (%@)"), {systemText})};
}

// Examples: NaN gives 1, 0.4 rounds to 0 and gives 1, 2.5 gives 3, and a negative value gives 1.
// Anything from INT_MAX up, infinity included, gives INT_MAX, and that bound check keeps the cast
// to int in range.
int handshakeTimeoutDisplaySeconds(double seconds) {
    if (std::isnan(seconds))
        return 1;
    const double rounded = std::round(seconds); // halves away from zero
    if (rounded < 1)
        return 1;
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

AlertText ActivationError::alertText() const {
    // wasOnDemandEnabled plays no part in either failure text. The extension-error case shows the
    // title and message it carries unchanged.
    if (const auto* failed = std::get_if<Failed>(&m_value)) {
        (void)failed;
        return {localizedString(QStringLiteral("alertTunnelActivationFailureTitle")),
                localizedString(QStringLiteral("alertTunnelActivationFailureMessage"))};
    }
    if (const auto* extension = std::get_if<FailedWithExtensionError>(&m_value))
        return {extension->title, extension->message};
    // The variant has only these three alternatives, so after the two checks above this is the
    // handshake time-out.
    const auto& timeout = std::get<HandshakeTimeout>(m_value);
    return {localizedString(QStringLiteral("alertTunnelHandshakeTimeoutTitle")),
            localizedFormat(QStringLiteral("alertTunnelHandshakeTimeoutMessage (%d)"),
                            {QString::number(handshakeTimeoutDisplaySeconds(timeout.seconds))})};
}

AlertText ConfParseAppError::alertText() const {
    // The parse error supplies the keys. With a title argument, the title key is used as a format
    // with that one argument, and an empty message key yields an empty message.
    const TunnelConfigurationParseError::AlertKeys keys = m_error.alertKeys();
    const QString titleKey = QString::fromStdString(keys.titleKey);
    const QString title = keys.titleArgument
                              ? localizedFormat(titleKey, {QString::fromStdString(*keys.titleArgument)})
                              : localizedString(titleKey);
    const QString message =
        keys.messageKey.empty() ? QString() : localizedString(QString::fromStdString(keys.messageKey));
    return {title, message};
}
