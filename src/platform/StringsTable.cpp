/*
 * Holds the English texts as constant arrays of key and text pairs and hands each one out as a
 * span, which localizedString binary-searches. The arrays are static and constant, so the spans
 * stay valid for the whole run. Keys that end in " (%@)" or " (%d)" carry their placeholder in the
 * key itself, and the text repeats it in the spot where formatLocalized fills in the argument. A
 * key missing from every table comes back as the key itself, placeholder included.
 */
#include "platform/StringsTable.h"

// English texts for the localisation keys of the tunnel code, the conf parser and the menus.
// Keep each table sorted by key in byte order (the lookup binary-searches it; a test checks).

namespace platform {

namespace {

// The interface and peer validation alerts, the configuration parser's alerts, and the menu and
// quit texts. Byte order puts uppercase before lowercase: "macAlertMTUInvalid (%@)" comes before
// "macAlertMultipleEntriesForKey (%@)" because 'T' is 0x54 and 'u' is 0x75, and "…WithOnDemand
// (%@)" comes before "…WithoutOnDemand (%@)" for the same reason. An entry placed by case-blind
// alphabetical order can make lower_bound miss it, and the lookup then goes on to the next table
// or returns the key. Texts are decoded as UTF-8, so the curly quotes and the ellipsis must be
// stored as UTF-8 bytes.
constexpr LocalizedEntry kGeneral[] = {
    {"alertInvalidInterfaceMessageAddressInvalid", "Each interface address must be an IPv4 or IPv6 address, "
                                                   "optionally followed by a slash and a prefix length."},
    {"alertInvalidInterfaceMessageDNSInvalid",
     "Each DNS entry must be an IPv4 or IPv6 address or a search domain."},
    {"alertInvalidInterfaceMessageListenPortInvalid", "The listen port must be a number from 0 to 65535."},
    {"alertInvalidInterfaceMessageMTUInvalid", "The MTU must be a whole number from 0 to 65535."},
    {"alertInvalidInterfaceMessagePrivateKeyInvalid",
     "The interface needs a private key of 32 bytes written in base64."},
    {"alertInvalidInterfaceMessagePrivateKeyRequired", "The interface has no private key"},
    {"alertInvalidPeerMessageAllowedIPsInvalid",
     "Each allowed IP must be an IPv4 or IPv6 address, optionally followed by a slash and a prefix length."},
    {"alertInvalidPeerMessageEndpointInvalid",
     "The endpoint must be a host name or address followed by a colon and a port number."},
    {"alertInvalidPeerMessagePersistentKeepaliveInvalid",
     "The persistent keepalive must be a number of seconds."},
    {"alertInvalidPeerMessagePreSharedKeyInvalid",
     "A pre-shared key, when given, must be 32 bytes written in base64."},
    {"alertInvalidPeerMessagePublicKeyDuplicated", "Two or more peers have the same public key"},
    {"alertInvalidPeerMessagePublicKeyInvalid",
     "Each peer needs a public key of 32 bytes written in base64."},
    {"alertInvalidPeerMessagePublicKeyRequired", "A peer has no public key"},
    // The main menu's Quit on a desktop without a tray: closing the window quits as well.
    {"confirmAndQuitAlertInfoWithoutTray",
     "This desktop shows no tray icon, so closing the window quits Vektamor as well."},
    {"confirmAndQuitInfoWithActiveTunnelWithoutTray (%@)",
     "The tunnel “%@” is connected and stays connected. This desktop shows no tray icon, so closing the "
     "window quits Vektamor as well."},
    {"macAlertAddressInvalid (%@)", "The address “%@” is not valid"},
    {"macAlertAllowedIPInvalid (%@)", "The allowed IP range “%@” is not valid"},
    {"macAlertDNSInvalid (%@)", "The DNS server “%@” is not valid"},
    {"macAlertEndpointInvalid (%@)", "The endpoint “%@” is not valid"},
    {"macAlertInfoUnrecognizedInterfaceKey",
     "Remove the key or check its spelling. The interface section accepts only interface keys."},
    {"macAlertInfoUnrecognizedPeerKey",
     "Remove the key or check its spelling. A peer section accepts only peer keys."},
    {"macAlertInterfaceHasInvalidCustomParam (%@)", "The interface value “%@” is not valid"},
    {"macAlertInvalidLine (%@)", "This line is not valid: “%@”"},
    {"macAlertListenPortInvalid (%@)", "The listen port “%@” is not valid"},
    {"macAlertMTUInvalid (%@)", "The MTU “%@” is not valid"},
    {"macAlertMultipleEntriesForKey (%@)", "The key “%@” may appear only once in a section"},
    {"macAlertMultipleInterfaces", "The configuration has more than one interface section"},
    {"macAlertNoInterface", "The configuration has no interface section"},
    {"macAlertPersistentKeepliveInvalid (%@)", "The persistent keepalive “%@” is not valid"},
    {"macAlertPreSharedKeyInvalid", "The pre-shared key is not valid"},
    {"macAlertPrivateKeyInvalid", "The private key is not valid"},
    {"macAlertPublicKeyInvalid", "The public key is not valid"},
    {"macAlertUnrecognizedInterfaceKey (%@)", "The interface section has an unknown key: “%@”"},
    {"macAlertUnrecognizedPeerKey (%@)", "A peer section has an unknown key: “%@”"},
    {"macAppExitingWithActiveTunnelInfo",
     "The tunnel stays connected after Vektamor quits. Open Vektamor again to turn it off."},
    {"macAppExitingWithActiveTunnelMessage", "The tunnel is still connected"},
    {"macAppStoreUpdatingAlertInfoWithOnDemand (%@)",
     "The tunnel “%@” is connected and starts on demand. Turn off on-demand for it, disconnect it, then "
     "update again."},
    {"macAppStoreUpdatingAlertInfoWithoutOnDemand (%@)",
     "The tunnel “%@” is connected. Disconnect it, then update again."},
    {"macAppStoreUpdatingAlertMessage", "Vektamor cannot be updated while a tunnel is connected"},
    {"macAppVersion (%@)", "Version %@"},
    {"macConfirmAndQuitAlertCloseWindow", "Close Window"},
    {"macConfirmAndQuitAlertInfo", "With the window closed, Vektamor keeps running in the system tray."},
    {"macConfirmAndQuitAlertMessage", "Close the window or quit Vektamor?"},
    {"macConfirmAndQuitAlertQuitApp", "Quit Vektamor"},
    {"macConfirmAndQuitInfoWithActiveTunnel (%@)",
     "The tunnel “%@” is connected. With the window closed, Vektamor keeps running in the system tray."},
    {"macMenuAbout", "About Vektamor"},
    {"macMenuAddEmptyTunnel", "Add Empty Tunnel…"},
    {"macMenuCloseWindow", "Close"},
    {"macMenuCopy", "Copy"},
    {"macMenuCut", "Cut"},
    {"macMenuDeleteSelected", "Delete Selected Tunnel"},
    {"macMenuEdit", "Edit"},
    {"macMenuEditTunnel", "Edit Tunnel…"},
    {"macMenuExportTunnels", "Export Tunnels to Zip…"},
    {"macMenuFile", "File"},
    {"macMenuFullScreen", "Full Screen"},
    {"macMenuHideApp", "Hide Vektamor"},
    {"macMenuHideOtherApps", "Hide Others"},
    {"macMenuImportTunnels", "Import Tunnels from File…"},
    {"macMenuMinimize", "Minimise"},
    {"macMenuPaste", "Paste"},
    {"macMenuQuit", "Quit Vektamor"},
    {"macMenuRedo", "Redo"},
    {"macMenuSelectAll", "Select All"},
    {"macMenuShowAllApps", "Show All"},
    {"macMenuToggleStatus", "Turn Tunnel On or Off"},
    {"macMenuTunnel", "Tunnel"},
    {"macMenuUndo", "Undo"},
    {"macMenuViewLog", "View Log"},
    {"macMenuWindow", "Window"},
    {"macMenuZoom", "Zoom"},
};

// Tunnel management keys: tunnels manager, activation and extension errors.
// This section is maintained with the tunnel code.
constexpr LocalizedEntry kTunnel[] = {
    {"alertSystemErrorMessageTunnelConfigurationDisabled",
     "The tunnel configuration is turned off in the system settings."},
    {"alertSystemErrorMessageTunnelConfigurationInvalid",
     "The system found the tunnel configuration invalid."},
    {"alertSystemErrorMessageTunnelConfigurationReadWriteFailed",
     "The tunnel configuration could not be read or written."},
    {"alertSystemErrorMessageTunnelConfigurationStale",
     "The tunnel configuration was changed elsewhere. Reload it and try again."},
    {"alertSystemErrorMessageTunnelConfigurationUnknown",
     "The system reported an unknown tunnel configuration error."},
    {"alertSystemErrorMessageTunnelConnectionFailed", "The tunnel connection could not be made."},
    {"alertSystemErrorOnAddTunnelTitle", "Could not add the tunnel"},
    {"alertSystemErrorOnListingTunnelsTitle", "Could not read the saved tunnels"},
    {"alertSystemErrorOnModifyTunnelTitle", "Could not save the tunnel"},
    {"alertSystemErrorOnRemoveTunnelTitle", "Could not remove the tunnel"},
    {"alertTunnelActivationBackendFailureMessage", "The tunnel engine could not be started."},
    {"alertTunnelActivationErrorTunnelIsNotInactiveMessage",
     "This tunnel is already on or on its way. Wait for it to finish, then try again."},
    {"alertTunnelActivationErrorTunnelIsNotInactiveTitle", "The tunnel is already starting"},
    {"alertTunnelActivationFailureMessage", "Check that you are connected to the internet, then try again."},
    {"alertTunnelActivationFailureTitle", "The tunnel could not start"},
    {"alertTunnelActivationFileDescriptorFailureMessage", "The tunnel's network device could not be found."},
    {"alertTunnelActivationSavedConfigFailureMessage", "The saved tunnel configuration could not be read."},
    {"alertTunnelActivationSetNetworkSettingsMessage", "The tunnel's network settings could not be applied."},
    {"alertTunnelActivationSystemErrorMessage (%@)", "The system refused to start the tunnel. %@"},
    {"alertTunnelActivationSystemErrorTitle", "The tunnel could not start"},
    {"alertTunnelAlreadyExistsWithThatNameMessage",
     "Another tunnel already has this name. Choose a different one."},
    {"alertTunnelAlreadyExistsWithThatNameTitle", "That name is taken"},
    {"alertTunnelDNSFailureMessage", "The address of the tunnel's server could not be looked up."},
    {"alertTunnelDNSFailureTitle", "Server name lookup failed"},
    {"alertTunnelHandshakeTimeoutMessage (%d)", "No handshake with the server in %d seconds."},
    {"alertTunnelHandshakeTimeoutTitle", "The server did not answer"},
    {"alertTunnelNameEmptyMessage", "Give the tunnel a name, then try again."},
    {"alertTunnelNameEmptyTitle", "The tunnel has no name"},
};

} // namespace

// Converting the array to a span takes its length from the array, so adding an entry needs no
// count to be changed anywhere. Because localizedString tries this table first, it decides any key
// that another table also holds. For example, localizedFormat("alertTunnelHandshakeTimeoutMessage
// (%d)", {"5"}) misses here, finds "No handshake with the server in %d seconds." in the tunnel
// table, and gives "No handshake with the server in 5 seconds."; "%d" inserts the argument text
// unchanged.
std::span<const LocalizedEntry> generalStringsTable() {
    return kGeneral;
}
// The tunnel table is sorted on its own. Keys need no order across tables, even though many here
// share the "alert" prefix with general keys. When a key with a placeholder has no entry, the key
// itself is formatted. Without the "alertTunnelActivationSystemErrorMessage (%@)" entry, the
// argument "denied" would give "alertTunnelActivationSystemErrorMessage (denied)" and not "The
// system refused to start the tunnel. denied".
std::span<const LocalizedEntry> tunnelStringsTable() {
    return kTunnel;
}

} // namespace platform
