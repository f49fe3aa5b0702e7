/*
 * Derives the status menu's texts and toggle from the session and connection snapshots, and holds
 * the close and quit rules as stateless functions over plain values. trackedTunnel reduces a
 * tunnel container to its name and status, which isActiveOrActivating, quitDecision and
 * confirmAndQuitInfo then read.
 */
#include "ui/shell/ShellViewModels.h"

#include "config/Translate.h"
#include "platform/Strings.h"
#include "tunnel/TunnelContainer.h"

StatusMenuModel statusMenuModel(const SessionSnapshot& session, const ConnectionSnapshot& connection) {
    StatusMenuModel model;
    const bool active = connection.status == TunnelStatus::active;
    // When active, "Connected" is shown even while connecting is also set, with " · " and the node
    // name when there is a current node.
    if (active) {
        model.statusLine = translate(QStringLiteral("Connected"));
        if (connection.currentNode)
            model.statusLine += QStringLiteral(" · ") + connection.currentNode->name;
    } else if (connection.connecting) {
        model.statusLine = translate(QStringLiteral("Connecting"));
    } else {
        model.statusLine = translate(QStringLiteral("Disconnected"));
    }
    model.toggleTitle =
        translate(active || connection.connecting ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    // A session the panel revoked leaves the tunnel running: the user can still stop it.
    const bool tunnelUpOrStarting = active || connection.connecting || connection.walking;
    // Example: session signed out while the connection is walking gives an enabled toggle titled
    // "Connect". Signed out and idle gives a disabled one.
    model.toggleEnabled = session.signedIn || tunnelUpOrStarting;
    return model;
}

// Only the name and status are copied, so the rules never hold the container itself. A null
// container gives no tunnel, which counts as inactive.
std::optional<TrackedTunnel> trackedTunnel(const TunnelContainer* tunnel) {
    if (!tunnel)
        return std::nullopt;
    return TrackedTunnel{tunnel->name(), tunnel->status()};
}

bool isActiveOrActivating(const std::optional<TrackedTunnel>& tunnel) {
    return tunnel && (tunnel->status == TunnelStatus::active || tunnel->status == TunnelStatus::activating);
}

CloseDecision closeDecision(bool storeActive, bool noteShown, bool trayAvailable) {
    // The note is due only once and only while the store is active. The tray then decides between
    // closing and quitting.
    const bool note = storeActive && !noteShown;
    if (trayAvailable)
        return note ? CloseDecision::noteThenClose : CloseDecision::close;
    return note ? CloseDecision::noteThenQuit : CloseDecision::quit;
}

// Example: no sheet and an activating tunnel gives warnThenTerminate. A sheet gives
// bringWindowForward whatever the tunnel.
QuitDecision quitDecision(bool windowHasSheet, const std::optional<TrackedTunnel>& tunnel) {
    if (windowHasSheet)
        return QuitDecision::bringWindowForward;
    return isActiveOrActivating(tunnel) ? QuitDecision::warnThenTerminate : QuitDecision::terminate;
}

QString confirmAndQuitInfo(const std::optional<TrackedTunnel>& tunnel, bool trayAvailable) {
    // The tunnel's name fills the %@ of the chosen format; it is read only after the check has
    // found a tunnel.
    if (isActiveOrActivating(tunnel))
        return platform::localizedFormat(
            trayAvailable ? QStringLiteral("macConfirmAndQuitInfoWithActiveTunnel (%@)")
                          : QStringLiteral("confirmAndQuitInfoWithActiveTunnelWithoutTray (%@)"),
            {tunnel->name});
    return platform::localizedString(trayAvailable ? QStringLiteral("macConfirmAndQuitAlertInfo")
                                                   : QStringLiteral("confirmAndQuitAlertInfoWithoutTray"));
}

QString aboutVersionLine(const QString& version, const QString& build) {
    // Example: "2.1" with build "57" gives "2.1 (57)" inside the localized version format.
    QString text = version.isEmpty() ? QStringLiteral("Unknown") : version;
    if (!build.isEmpty())
        text += QStringLiteral(" (") + build + QStringLiteral(")");
    return platform::localizedFormat(QStringLiteral("macAppVersion (%@)"), {text});
}
