/*
 * Turns a parse error into the localisation keys of its alert and into a description fit for logs.
 * alertKeys picks, for each kind, a title key, an optional title argument taken from the error's
 * text, and a message key. kindName gives the enumerator's spelled name, and logDescription adds
 * to it only the text's length. Both switches list every kind and fall back after the switch for a
 * value outside the enumeration.
 */
#include "config/core/ParseError.h"

using Kind = TunnelConfigurationParseError::Kind;

TunnelConfigurationParseError::AlertKeys TunnelConfigurationParseError::alertKeys() const {
    // withText passes the stored text as the title's format argument; plain leaves the argument
    // empty even when the kind carries a text, as the key kinds do, so their text never reaches
    // the alert.
    auto withText = [this](const char* title, const char* message) {
        return AlertKeys{title, m_text, message};
    };
    auto plain = [](const char* title, const char* message) {
        return AlertKeys{title, std::nullopt, message};
    };
    switch (m_kind) {
    case Kind::invalidLine:
        return withText("macAlertInvalidLine (%@)", "");
    case Kind::interfaceHasInvalidPrivateKey:
        return plain("macAlertPrivateKeyInvalid", "alertInvalidInterfaceMessagePrivateKeyInvalid");
    case Kind::interfaceHasInvalidListenPort:
        return withText("macAlertListenPortInvalid (%@)", "alertInvalidInterfaceMessageListenPortInvalid");
    case Kind::interfaceHasInvalidAddress:
        return withText("macAlertAddressInvalid (%@)", "alertInvalidInterfaceMessageAddressInvalid");
    case Kind::interfaceHasInvalidDNS:
        return withText("macAlertDNSInvalid (%@)", "alertInvalidInterfaceMessageDNSInvalid");
    case Kind::interfaceHasInvalidMTU:
        return withText("macAlertMTUInvalid (%@)", "alertInvalidInterfaceMessageMTUInvalid");
    case Kind::interfaceHasUnrecognizedKey:
        return withText("macAlertUnrecognizedInterfaceKey (%@)", "macAlertInfoUnrecognizedInterfaceKey");
    case Kind::interfaceHasInvalidCustomParam:
        return withText("macAlertInterfaceHasInvalidCustomParam (%@)", "");
    // A bad header-protection key gets the same keys as a bad private key, so the two alerts read
    // alike.
    case Kind::interfaceHasInvalidHeaderProtectionKey:
        return plain("macAlertPrivateKeyInvalid", "alertInvalidInterfaceMessagePrivateKeyInvalid");
    case Kind::peerHasInvalidPublicKey:
        return plain("macAlertPublicKeyInvalid", "alertInvalidPeerMessagePublicKeyInvalid");
    case Kind::peerHasInvalidPreSharedKey:
        return plain("macAlertPreSharedKeyInvalid", "alertInvalidPeerMessagePreSharedKeyInvalid");
    case Kind::peerHasInvalidAllowedIP:
        return withText("macAlertAllowedIPInvalid (%@)", "alertInvalidPeerMessageAllowedIPsInvalid");
    case Kind::peerHasInvalidEndpoint:
        return withText("macAlertEndpointInvalid (%@)", "alertInvalidPeerMessageEndpointInvalid");
    case Kind::peerHasInvalidPersistentKeepAlive:
        return withText("macAlertPersistentKeepliveInvalid (%@)",
                        "alertInvalidPeerMessagePersistentKeepaliveInvalid");
    // Transfer-byte and handshake-time errors reuse the invalid-line title, with their text as its
    // argument and no message.
    case Kind::peerHasInvalidTransferBytes:
        return withText("macAlertInvalidLine (%@)", "");
    case Kind::peerHasInvalidLastHandshakeTime:
        return withText("macAlertInvalidLine (%@)", "");
    case Kind::peerHasUnrecognizedKey:
        return withText("macAlertUnrecognizedPeerKey (%@)", "macAlertInfoUnrecognizedPeerKey");
    case Kind::multipleEntriesForKey:
        return withText("macAlertMultipleEntriesForKey (%@)", "");
    case Kind::noInterface:
        return plain("macAlertNoInterface", "");
    case Kind::multipleInterfaces:
        return plain("macAlertMultipleInterfaces", "");
    // The missing-key kinds use a "required" key as the title and the matching "invalid" key as
    // the message.
    case Kind::interfaceHasNoPrivateKey:
        return plain("alertInvalidInterfaceMessagePrivateKeyRequired",
                     "alertInvalidInterfaceMessagePrivateKeyInvalid");
    case Kind::peerHasNoPublicKey:
        return plain("alertInvalidPeerMessagePublicKeyRequired", "alertInvalidPeerMessagePublicKeyInvalid");
    case Kind::multiplePeersWithSamePublicKey:
        return plain("alertInvalidPeerMessagePublicKeyDuplicated", "");
    }
    // Reached only when m_kind holds a value outside the enumerators, e.g. one made by a cast; the
    // alert then has empty keys.
    return plain("", "");
}

const char* TunnelConfigurationParseError::kindName(Kind kind) {
    switch (kind) {
    case Kind::invalidLine:
        return "invalidLine";
    case Kind::interfaceHasInvalidPrivateKey:
        return "interfaceHasInvalidPrivateKey";
    case Kind::interfaceHasInvalidListenPort:
        return "interfaceHasInvalidListenPort";
    case Kind::interfaceHasInvalidAddress:
        return "interfaceHasInvalidAddress";
    case Kind::interfaceHasInvalidDNS:
        return "interfaceHasInvalidDNS";
    case Kind::interfaceHasInvalidMTU:
        return "interfaceHasInvalidMTU";
    case Kind::interfaceHasUnrecognizedKey:
        return "interfaceHasUnrecognizedKey";
    case Kind::interfaceHasInvalidCustomParam:
        return "interfaceHasInvalidCustomParam";
    case Kind::interfaceHasInvalidHeaderProtectionKey:
        return "interfaceHasInvalidHeaderProtectionKey";
    case Kind::peerHasInvalidPublicKey:
        return "peerHasInvalidPublicKey";
    case Kind::peerHasInvalidPreSharedKey:
        return "peerHasInvalidPreSharedKey";
    case Kind::peerHasInvalidAllowedIP:
        return "peerHasInvalidAllowedIP";
    case Kind::peerHasInvalidEndpoint:
        return "peerHasInvalidEndpoint";
    case Kind::peerHasInvalidPersistentKeepAlive:
        return "peerHasInvalidPersistentKeepAlive";
    case Kind::peerHasInvalidTransferBytes:
        return "peerHasInvalidTransferBytes";
    case Kind::peerHasInvalidLastHandshakeTime:
        return "peerHasInvalidLastHandshakeTime";
    case Kind::peerHasUnrecognizedKey:
        return "peerHasUnrecognizedKey";
    case Kind::multipleEntriesForKey:
        return "multipleEntriesForKey";
    case Kind::noInterface:
        return "noInterface";
    case Kind::multipleInterfaces:
        return "multipleInterfaces";
    case Kind::interfaceHasNoPrivateKey:
        return "interfaceHasNoPrivateKey";
    case Kind::peerHasNoPublicKey:
        return "peerHasNoPublicKey";
    case Kind::multiplePeersWithSamePublicKey:
        return "multiplePeersWithSamePublicKey";
    }
    // The same fallback for a value that matches no enumerator.
    return "unknown";
}

// For kind interfaceHasInvalidMTU with text "9000x" this gives "interfaceHasInvalidMTU (length
// 5)"; for noInterface it gives just "noInterface".
std::string TunnelConfigurationParseError::logDescription() const {
    std::string out = kindName(m_kind);
    // The kind decides, not whether the text is empty, so a text-carrying kind with an empty text
    // still shows "(length 0)".
    if (carriesText(m_kind))
        out += " (length " + std::to_string(m_text.size()) + ")";
    return out;
}
