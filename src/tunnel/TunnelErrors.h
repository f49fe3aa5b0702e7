/*
 * Declares the errors the tunnel code can show as alerts, each deriving from TunnelAppError and
 * yielding an AlertText. Each error holds a kind, and the system-call variants also hold the
 * platform VPN error. Values are made only through static factories over private constructors, so
 * a kind and its attached error always agree. Equality compares kind and attached error, or the
 * whole variant for ActivationError, so callers and tests can compare errors directly. The texts
 * are built from localisation keys in the matching source file.
 */
#pragma once

#include "config/core/ParseError.h"
#include "platform/vpn/VpnTypes.h"
#include "tunnel/TunnelStatus.h"

#include <QString>
#include <optional>
#include <variant>

// Title and message of the alert an error yields.
struct AlertText {
    QString title;
    QString message;
    friend bool operator==(const AlertText&, const AlertText&) = default;
};

// An error of the tunnel code that can be shown as an alert. Texts come from the localisation
// keys of the strings table.
class TunnelAppError {
public:
    virtual ~TunnelAppError() = default;
    // Each subclass builds a fresh title and message from localised strings on every call.
    virtual AlertText alertText() const = 0;
};

// The message text of a failed system VPN call.
QString nevpnErrorText(const platform::vpn::VpnError& error);

// The lower-case name of the status for log lines; values outside the enum give "unknown (n)".
QString debugDescription(platform::vpn::VpnStatus status);

class TunnelsManagerError : public TunnelAppError {
public:
    // Order matters: toString indexes a name table by this value.
    enum class Kind {
        systemErrorOnListingTunnels,
        systemErrorOnAddTunnel,
        systemErrorOnModifyTunnel,
        systemErrorOnRemoveTunnel,
        tunnelNameEmpty,
        tunnelAlreadyExistsWithThatName,
    };

    // The four system-error factories always attach the failing VPN error; the two name checks
    // below attach none.
    static TunnelsManagerError systemErrorOnListingTunnels(platform::vpn::VpnError error) {
        return {Kind::systemErrorOnListingTunnels, std::move(error)};
    }
    static TunnelsManagerError systemErrorOnAddTunnel(platform::vpn::VpnError error) {
        return {Kind::systemErrorOnAddTunnel, std::move(error)};
    }
    static TunnelsManagerError systemErrorOnModifyTunnel(platform::vpn::VpnError error) {
        return {Kind::systemErrorOnModifyTunnel, std::move(error)};
    }
    static TunnelsManagerError systemErrorOnRemoveTunnel(platform::vpn::VpnError error) {
        return {Kind::systemErrorOnRemoveTunnel, std::move(error)};
    }
    static TunnelsManagerError tunnelNameEmpty() { return {Kind::tunnelNameEmpty, std::nullopt}; }
    static TunnelsManagerError tunnelAlreadyExistsWithThatName() {
        return {Kind::tunnelAlreadyExistsWithThatName, std::nullopt};
    }

    Kind kind() const { return m_kind; }
    const std::optional<platform::vpn::VpnError>& systemError() const { return m_systemError; }
    AlertText alertText() const override;
    // For log lines.
    QString toString() const;

    friend bool operator==(const TunnelsManagerError& a, const TunnelsManagerError& b) {
        return a.m_kind == b.m_kind && a.m_systemError == b.m_systemError;
    }

private:
    TunnelsManagerError(Kind kind, std::optional<platform::vpn::VpnError> error)
        : m_kind(kind), m_systemError(std::move(error)) {}
    Kind m_kind;
    std::optional<platform::vpn::VpnError> m_systemError;
};

// A failure the packet-tunnel extension reports through "last-error.txt". Raw values are the
// case names.
class PacketTunnelProviderError : public TunnelAppError {
public:
    // Order matches the provider table in the source file, which is indexed by this value and
    // holds each case's raw name and alert keys.
    enum class Kind {
        savedProtocolConfigurationIsInvalid,
        dnsResolutionFailure,
        couldNotStartBackend,
        couldNotDetermineFileDescriptor,
        couldNotSetNetworkSettings,
    };

    // The raw value and alert keys come from the table row at this kind's index.
    explicit PacketTunnelProviderError(Kind kind) : m_kind(kind) {}
    // Exact match only: another letter case or a trailing blank gives nothing.
    static std::optional<PacketTunnelProviderError> fromRawValue(const QString& raw);

    Kind kind() const { return m_kind; }
    QString rawValue() const;
    AlertText alertText() const override;

    friend bool operator==(const PacketTunnelProviderError& a, const PacketTunnelProviderError& b) {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

// A start that could not get under way.
class ActivationAttemptError : public TunnelAppError {
public:
    // startFailed, saveFailed and reloadFailed name the step that failed. retriesExhausted carries
    // the last error seen, and tunnelIsNotInactive is the only kind without a system error.
    enum class Kind { startFailed, saveFailed, reloadFailed, retriesExhausted, tunnelIsNotInactive };

    static ActivationAttemptError startFailed(platform::vpn::VpnError error) {
        return {Kind::startFailed, std::move(error)};
    }
    static ActivationAttemptError saveFailed(platform::vpn::VpnError error) {
        return {Kind::saveFailed, std::move(error)};
    }
    static ActivationAttemptError reloadFailed(platform::vpn::VpnError error) {
        return {Kind::reloadFailed, std::move(error)};
    }
    static ActivationAttemptError retriesExhausted(platform::vpn::VpnError lastError) {
        return {Kind::retriesExhausted, std::move(lastError)};
    }
    static ActivationAttemptError tunnelIsNotInactive() { return {Kind::tunnelIsNotInactive, std::nullopt}; }

    Kind kind() const { return m_kind; }
    const std::optional<platform::vpn::VpnError>& systemError() const { return m_systemError; }
    AlertText alertText() const override;

    friend bool operator==(const ActivationAttemptError& a, const ActivationAttemptError& b) {
        return a.m_kind == b.m_kind && a.m_systemError == b.m_systemError;
    }

private:
    ActivationAttemptError(Kind kind, std::optional<platform::vpn::VpnError> error)
        : m_kind(kind), m_systemError(std::move(error)) {}
    Kind m_kind;
    std::optional<platform::vpn::VpnError> m_systemError;
};

// An accepted start that ended badly.
class ActivationError : public TunnelAppError {
public:
    // wasOnDemandEnabled is stored and compared but not used in the alert text.
    struct Failed {
        bool wasOnDemandEnabled = false;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct FailedWithExtensionError {
        // Shown as given, not looked up as a localisation key; the same holds for message.
        QString title;
        QString message;
        bool wasOnDemandEnabled = false;
        friend bool operator==(const FailedWithExtensionError&, const FailedWithExtensionError&) = default;
    };
    struct HandshakeTimeout {
        // Seconds as given. Rounding to a whole number happens only in the alert, so equality
        // compares the raw double.
        double seconds = 0;
        friend bool operator==(const HandshakeTimeout&, const HandshakeTimeout&) = default;
    };
    using Value = std::variant<Failed, FailedWithExtensionError, HandshakeTimeout>;

    static ActivationError failed(bool wasOnDemandEnabled) {
        return ActivationError(Failed{wasOnDemandEnabled});
    }
    static ActivationError failedWithExtensionError(QString title, QString message, bool wasOnDemandEnabled) {
        return ActivationError(
            FailedWithExtensionError{std::move(title), std::move(message), wasOnDemandEnabled});
    }
    static ActivationError handshakeTimeout(double seconds) {
        return ActivationError(HandshakeTimeout{seconds});
    }

    const Value& value() const { return m_value; }
    AlertText alertText() const override;

    // Equal only when the same alternative is active and all its fields are equal.
    friend bool operator==(const ActivationError& a, const ActivationError& b) {
        return a.m_value == b.m_value;
    }

private:
    explicit ActivationError(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

// A conf or runtime text that could not be read, as an alert.
class ConfParseAppError : public TunnelAppError {
public:
    // Keeps its own copy of the parse error, and the alert keys are read from it each time
    // alertText runs.
    explicit ConfParseAppError(TunnelConfigurationParseError error) : m_error(std::move(error)) {}
    const TunnelConfigurationParseError& error() const { return m_error; }
    AlertText alertText() const override;

private:
    TunnelConfigurationParseError m_error;
};

// Whole seconds shown by the handshake time-out alert: rounded half away from zero, at least 1.
int handshakeTimeoutDisplaySeconds(double seconds);
