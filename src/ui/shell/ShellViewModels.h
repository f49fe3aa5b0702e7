#pragma once

#include "app/StoreSnapshots.h"
#include "tunnel/TunnelStatus.h"

#include <QString>
#include <optional>

class TunnelContainer;

struct StatusMenuModel {
    QString statusLine;
    QString toggleTitle;
    bool toggleEnabled = false;
    bool operator==(const StatusMenuModel&) const = default;
};

// Texts are translated on every call, so they follow a change of language.
StatusMenuModel statusMenuModel(const SessionSnapshot& session, const ConnectionSnapshot& connection);

// The tunnel the quit rules look at: the tracker's current one.
struct TrackedTunnel {
    QString name;
    TunnelStatus status = TunnelStatus::inactive;
};
std::optional<TrackedTunnel> trackedTunnel(const TunnelContainer* tunnel);
bool isActiveOrActivating(const std::optional<TrackedTunnel>& tunnel);

// Closing the main window. Without a tray the process would live on invisibly, so closing quits.
enum class CloseDecision {
    close,         // close at once
    noteThenClose, // the one-time note that the VPN keeps running, then close
    noteThenQuit,  // no tray: the one-time note that closing quits, then quit
    quit,          // no tray: quit by the status menu's rules
};
CloseDecision closeDecision(bool storeActive, bool noteShown, bool trayAvailable);

// The status menu's Quit.
enum class QuitDecision {
    bringWindowForward, // an alert is open on the window: it comes forward, nothing quits
    warnThenTerminate,  // a tunnel is up or starting: warn, then quit
    terminate,
};
QuitDecision quitDecision(bool windowHasSheet, const std::optional<TrackedTunnel>& tunnel);

// The main menu's Quit: the question's informative text. Without a tray, closing the window quits
// as well, and the text says so instead of pointing at a tray icon.
QString confirmAndQuitInfo(const std::optional<TrackedTunnel>& tunnel, bool trayAvailable = true);

// The About panel's version line: "Version 1.0 (57)", "Unknown" without a version.
QString aboutVersionLine(const QString& version, const QString& build);
