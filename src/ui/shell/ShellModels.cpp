/*
 * Reads the store into a plain StatusMenuState and derives the status menu's line and toggle from
 * it, then applies the close and quit rules to plain values. None of these functions keeps state,
 * so each answer depends only on its arguments and the current language.
 */
#include "ui/shell/ShellModels.h"

#include "app/VektamorStore.h"
#include "config/Translate.h"
#include "platform/Strings.h"
#include "tunnel/TunnelContainer.h"

// nodeName stays empty when the store has no current node, and the status line then shows no name.
StatusMenuState statusMenuState(const VektamorStore& store) {
    StatusMenuState state;
    state.status = store.status();
    state.connecting = store.isConnecting();
    state.walking = store.walking();
    state.signedIn = store.isSignedIn();
    if (store.currentNode())
        state.nodeName = store.currentNode()->name;
    return state;
}

StatusMenuModel statusMenuModel(const StatusMenuState& state) {
    StatusMenuModel model;
    const bool active = state.status == TunnelStatus::active;
    // Active wins over connecting: a state that is both reads "Connected", with the node name when
    // known.
    if (active) {
        model.statusLine = translate(QStringLiteral("Connected"));
        if (state.nodeName)
            model.statusLine += QStringLiteral(" · ") + *state.nodeName;
    } else if (state.connecting) {
        model.statusLine = translate(QStringLiteral("Connecting"));
    } else {
        model.statusLine = translate(QStringLiteral("Disconnected"));
    }
    model.toggleTitle =
        translate(active || state.connecting ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    // A session the panel revoked leaves the tunnel running: the user can still stop it.
    const bool tunnelUpOrStarting = active || state.connecting || state.walking;
    // Example: signed out, not active, not connecting, but walking: the toggle is enabled and its
    // title is "Connect".
    model.toggleEnabled = state.signedIn || tunnelUpOrStarting;
    return model;
}

std::optional<TrackedTunnel> trackedTunnel(const TunnelContainer* tunnel) {
    if (!tunnel)
        return std::nullopt;
    return TrackedTunnel{tunnel->name(), tunnel->status()};
}

bool isActiveOrActivating(const std::optional<TrackedTunnel>& tunnel) {
    return tunnel && (tunnel->status == TunnelStatus::active || tunnel->status == TunnelStatus::activating);
}

// Example: store active, note not yet shown, no tray gives noteThenQuit. The same with the note
// already shown gives quit.
CloseDecision closeDecision(bool storeActive, bool noteShown, bool trayAvailable) {
    const bool note = storeActive && !noteShown;
    if (trayAvailable)
        return note ? CloseDecision::noteThenClose : CloseDecision::close;
    return note ? CloseDecision::noteThenQuit : CloseDecision::quit;
}

// An open sheet wins over any tunnel state: nothing quits while it is there.
QuitDecision quitDecision(bool windowHasSheet, const std::optional<TrackedTunnel>& tunnel) {
    if (windowHasSheet)
        return QuitDecision::bringWindowForward;
    return isActiveOrActivating(tunnel) ? QuitDecision::warnThenTerminate : QuitDecision::terminate;
}

QString confirmAndQuitInfo(const std::optional<TrackedTunnel>& tunnel, bool trayAvailable) {
    // tunnel->name is only read once isActiveOrActivating has found a value.
    if (isActiveOrActivating(tunnel))
        return platform::localizedFormat(
            trayAvailable ? QStringLiteral("macConfirmAndQuitInfoWithActiveTunnel (%@)")
                          : QStringLiteral("confirmAndQuitInfoWithActiveTunnelWithoutTray (%@)"),
            {tunnel->name});
    return platform::localizedString(trayAvailable ? QStringLiteral("macConfirmAndQuitAlertInfo")
                                                   : QStringLiteral("confirmAndQuitAlertInfoWithoutTray"));
}

QString aboutVersionLine(const QString& version, const QString& build) {
    // Example: version empty, build "57" gives the text "Unknown (57)". Version "1.0" and no build
    // gives "1.0".
    QString text = version.isEmpty() ? QStringLiteral("Unknown") : version;
    if (!build.isEmpty())
        text += QStringLiteral(" (") + build + QStringLiteral(")");
    return platform::localizedFormat(QStringLiteral("macAppVersion (%@)"), {text});
}
