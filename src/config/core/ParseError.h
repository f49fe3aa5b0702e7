#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// The one error of the conf text and runtime-configuration readers. The first 18 kinds carry a
// text (the offending line, key, value or list element); the last 5 carry nothing.
class TunnelConfigurationParseError {
public:
    enum class Kind {
        invalidLine,
        interfaceHasInvalidPrivateKey,
        interfaceHasInvalidListenPort,
        interfaceHasInvalidAddress,
        interfaceHasInvalidDNS,
        interfaceHasInvalidMTU,
        interfaceHasUnrecognizedKey,
        interfaceHasInvalidCustomParam,
        interfaceHasInvalidHeaderProtectionKey,
        peerHasInvalidPublicKey,
        peerHasInvalidPreSharedKey,
        peerHasInvalidAllowedIP,
        peerHasInvalidEndpoint,
        peerHasInvalidPersistentKeepAlive,
        peerHasInvalidTransferBytes,
        peerHasInvalidLastHandshakeTime,
        peerHasUnrecognizedKey,
        multipleEntriesForKey,
        noInterface,
        multipleInterfaces,
        interfaceHasNoPrivateKey,
        peerHasNoPublicKey,
        multiplePeersWithSamePublicKey,
    };
    static constexpr int kindCount = 23;

    TunnelConfigurationParseError(Kind kind, std::string text = {}) : m_kind(kind), m_text(std::move(text)) {}

    Kind kind() const { return m_kind; }
    // Empty for the kinds that carry nothing. May hold key material for the key kinds: show it
    // only where the user typed it, never log it.
    const std::string& text() const { return m_text; }
    static bool carriesText(Kind kind) {
        return static_cast<int>(kind) < static_cast<int>(Kind::noInterface);
    }

    // Localisation keys of the alert. A title key ending in "(%@)" is a format whose argument is
    // `titleArgument`; an empty message key means an empty message.
    struct AlertKeys {
        std::string titleKey;
        std::optional<std::string> titleArgument;
        std::string messageKey;
        friend bool operator==(const AlertKeys&, const AlertKeys&) = default;
    };
    AlertKeys alertKeys() const;

    // The case name, e.g. "interfaceHasInvalidMTU".
    static const char* kindName(Kind kind);
    // For logs: the case name and the length of the text, never the text itself: a key pasted
    // into the wrong field, or a line without its "=", would otherwise reach the log.
    std::string logDescription() const;

    friend bool operator==(const TunnelConfigurationParseError&,
                           const TunnelConfigurationParseError&) = default;

private:
    Kind m_kind;
    std::string m_text;
};

// A parser's outcome: the value, or the first error met. Nothing partial.
template <class T> class TunnelParseResult {
public:
    using Error = TunnelConfigurationParseError;

    TunnelParseResult(T&& value) : m_state(std::in_place_index<0>, std::move(value)) {}
    TunnelParseResult(const T& value) : m_state(std::in_place_index<0>, value) {}
    TunnelParseResult(Error&& error) : m_state(std::in_place_index<1>, std::move(error)) {}
    TunnelParseResult(const Error& error) : m_state(std::in_place_index<1>, error) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only valid when !ok().
    const Error& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};
