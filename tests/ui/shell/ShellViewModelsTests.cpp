/*
 * Table-driven tests for the shell's pure decision and text functions. They cover the status menu
 * model built from session and connection snapshots, what closing the window or quitting should
 * do, the confirm-and-quit note and the About version line. Each table row carries a name that is
 * passed to SCOPED_TRACE, so a failing row is reported by that name.
 */
#include "ui/shell/ShellViewModels.h"

#include <gtest/gtest.h>

namespace {

// The inputs that menuModel turns into a SessionSnapshot and a ConnectionSnapshot; an empty
// nodeName leaves currentNode unset.
struct MenuState {
    TunnelStatus status;
    bool connecting, walking, signedIn;
    std::optional<QString> nodeName;
};

struct MenuRow {
    const char* name;
    MenuState state;
    StatusMenuModel expected;
};

// Only the fields named in MenuState are set; every other field keeps the snapshots' defaults.
StatusMenuModel menuModel(const MenuState& state) {
    SessionSnapshot session;
    session.signedIn = state.signedIn;
    ConnectionSnapshot connection;
    connection.status = state.status;
    connection.connecting = state.connecting;
    connection.walking = state.walking;
    if (state.nodeName) {
        connection.currentNode.emplace();
        connection.currentNode->name = *state.nodeName;
    }
    return statusMenuModel(session, connection);
}

const QString kNode = QStringLiteral("Tallinn 2");

TEST(StatusMenuModel, FollowsTheStoreState) {
    using S = TunnelStatus;
    // Each expected value gives the status text, the action label and a flag. In these rows the
    // flag is false only when signed out with nothing up or starting. For example, signed out and
    // idle gives Disconnected, Connect, false, while signed out with the tunnel active still gives
    // Disconnect, true. The node name follows a middle dot only in the Connected text; reasserting
    // with a node still reads just Connecting.
    const MenuRow rows[] = {
        {"signed out, idle", {S::inactive, false, false, false, {}}, {"Disconnected", "Connect", false}},
        {"signed in, idle", {S::inactive, false, false, true, {}}, {"Disconnected", "Connect", true}},
        {"connected without a node", {S::active, false, false, true, {}}, {"Connected", "Disconnect", true}},
        {"connected to a node",
         {S::active, false, false, true, kNode},
         {"Connected · Tallinn 2", "Disconnect", true}},
        {"connecting", {S::activating, true, true, true, {}}, {"Connecting", "Disconnect", true}},
        {"reasserting", {S::reasserting, true, false, true, kNode}, {"Connecting", "Disconnect", true}},
        // The session was revoked while the tunnel ran: disconnecting must stay possible.
        {"signed out, tunnel up",
         {S::active, false, false, false, kNode},
         {"Connected · Tallinn 2", "Disconnect", true}},
        {"signed out, tunnel starting",
         {S::activating, true, false, false, {}},
         {"Connecting", "Disconnect", true}},
        {"signed out, walk running",
         {S::inactive, true, true, false, {}},
         {"Connecting", "Disconnect", true}},
        {"signed out, stopping",
         {S::deactivating, false, false, false, {}},
         {"Disconnected", "Connect", false}},
    };
    // Every row is checked even after one fails, and the trace names the failing row.
    for (const MenuRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(menuModel(row.state), row.expected);
    }
}

TEST(CloseDecision, NoteOnceWhileConnectedAndQuitWithoutTray) {
    struct Row {
        const char* name;
        bool active, noteShown, tray;
        CloseDecision expected;
    };
    // The arguments are whether a tunnel is active, whether the note was shown before, and whether
    // a tray exists. The note is added only when a tunnel is active and the note has not been
    // shown yet. Without a tray, close becomes quit: active, not shown, no tray gives
    // noteThenQuit.
    const Row rows[] = {
        {"disconnected", false, false, true, CloseDecision::close},
        {"connected, first time", true, false, true, CloseDecision::noteThenClose},
        {"connected, note shown before", true, true, true, CloseDecision::close},
        {"no tray, disconnected", false, false, false, CloseDecision::quit},
        {"no tray, connected, first time", true, false, false, CloseDecision::noteThenQuit},
        {"no tray, connected, note shown before", true, true, false, CloseDecision::quit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(closeDecision(row.active, row.noteShown, row.tray), row.expected);
    }
}

TEST(QuitDecision, WarnsForATunnelUpOrStartingAndWaitsForAnOpenSheet) {
    using S = TunnelStatus;
    struct Row {
        const char* name;
        bool sheet;
        std::optional<TrackedTunnel> tunnel;
        QuitDecision expected;
    };
    const auto tunnel = [](S status) { return TrackedTunnel{QStringLiteral("Vektamor"), status}; };
    // Only active and activating warn; reasserting and deactivating terminate at once. An open
    // sheet overrides every tunnel state with bringWindowForward, even an active one.
    const Row rows[] = {
        {"no tunnel", false, std::nullopt, QuitDecision::terminate},
        {"inactive", false, tunnel(S::inactive), QuitDecision::terminate},
        {"active", false, tunnel(S::active), QuitDecision::warnThenTerminate},
        {"activating", false, tunnel(S::activating), QuitDecision::warnThenTerminate},
        {"reasserting", false, tunnel(S::reasserting), QuitDecision::terminate},
        {"deactivating", false, tunnel(S::deactivating), QuitDecision::terminate},
        {"sheet open", true, tunnel(S::inactive), QuitDecision::bringWindowForward},
        {"sheet open, active", true, tunnel(S::active), QuitDecision::bringWindowForward},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(quitDecision(row.sheet, row.tunnel), row.expected);
    }
}

TEST(ConfirmAndQuitInfo, NamesATunnelThatIsUpOrStarting) {
    // An activating tunnel already reads as connected in this text, while no tunnel or an inactive
    // one gives the plain sentence.
    EXPECT_EQ(
        confirmAndQuitInfo(TrackedTunnel{QStringLiteral("Vektamor"), TunnelStatus::activating}),
        QStringLiteral("The tunnel “Vektamor” is connected. With the window closed, Vektamor keeps running "
                       "in the system tray."));
    const QString plain =
        QStringLiteral("With the window closed, Vektamor keeps running in the system tray.");
    EXPECT_EQ(confirmAndQuitInfo(std::nullopt), plain);
    EXPECT_EQ(confirmAndQuitInfo(TrackedTunnel{QStringLiteral("Vektamor"), TunnelStatus::inactive}), plain);
    // The name is placed as text, never read as a format.
    EXPECT_EQ(
        confirmAndQuitInfo(TrackedTunnel{QStringLiteral("%@ %1$@"), TunnelStatus::active}),
        QStringLiteral("The tunnel “%@ %1$@” is connected. With the window closed, Vektamor keeps running "
                       "in the system tray."));
}

// Without a tray, closing the window quits as well: the text says so and points at no tray icon.
TEST(ConfirmAndQuitInfo, WithoutTraySaysClosingQuits) {
    // Passing false selects the no-tray text; the one-argument calls above give the tray wording.
    // With a tunnel up, the text adds that the tunnel stays connected.
    EXPECT_EQ(
        confirmAndQuitInfo(std::nullopt, false),
        QStringLiteral("This desktop shows no tray icon, so closing the window quits Vektamor as well."));
    EXPECT_EQ(confirmAndQuitInfo(TrackedTunnel{QStringLiteral("Vektamor"), TunnelStatus::active}, false),
              QStringLiteral("The tunnel “Vektamor” is connected and stays connected. This desktop shows no "
                             "tray icon, so closing the window quits Vektamor as well."));
}

TEST(AboutVersionLine, VersionAndBuild) {
    // An empty build drops the parenthesis, and an empty version reads Unknown.
    EXPECT_EQ(aboutVersionLine(QStringLiteral("2.1"), {}), QStringLiteral("Version 2.1"));
    EXPECT_EQ(aboutVersionLine(QStringLiteral("2.1"), QStringLiteral("57")),
              QStringLiteral("Version 2.1 (57)"));
    EXPECT_EQ(aboutVersionLine({}, {}), QStringLiteral("Version Unknown"));
}

} // namespace
