/*
 * Launches AppDelegate through ShellTest, which supplies the scripted VPN backend, the queued
 * panel responses, a recorder of alerts with scripted replies, the list of exit codes, the
 * defaults, the login item and a switch for tray availability. The tests check the status menu and
 * how it follows each store change, launch failures that show one alert and exit with 1, and the
 * login-start stamp. They also cover the close-window note and the quit paths with and without a
 * tray, including waits for a tunnel restart. The last tests check the tray icon after a sign-out
 * and after a session the panel revoked.
 */
#include "ShellTestSupport.h"

#include "app/StoreTestDoor.h"
#include "app/VektamorStore.h"
#include "panel/AccountKeychain.h"
#include "platform/LoginHelperStamp.h"
#include "platform/core/AppGroup.h"
#include "tunnel/TunnelContainer.h"
#include "tunnel/TunnelsTracker.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/StatusItemController.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

namespace {

using platform::vpn::ScriptedVpnBackend;
using platform::vpn::VpnError;

class AppDelegateTest : public ShellTest {
protected:
    // The tunnel "Vektamor" installed before launch, so the tracker can follow it; gives its
    // identifier in the VPN layer.
    QString installProductTunnel() {
        // The tunnel is added through a separate manager that is then dropped. Settling after the
        // drop lets the VPN layer finish, so the delegate's own manager finds the tunnel at
        // launch.
        loadManager();
        const QString identifier = addTunnel(QStringLiteral("Vektamor"))->tunnelProvider()->identifier();
        manager.reset();
        tunneltest::settle();
        return identifier;
    }
    // Looks the tunnel up by name in the delegate's manager; it gives null once the tunnel has
    // been removed.
    TunnelContainer* productTunnel() {
        return m_delegate->tunnelsManager()->tunnelNamed(QStringLiteral("Vektamor"));
    }
    // Status menu items are found by their objectName.
    QAction* statusItem(const char* name) {
        return m_delegate->statusMenu()->findChild<QAction*>(QLatin1String(name));
    }
    // Settling lets the close handling and any note it raises run before the caller checks.
    void closeWindow() {
        m_delegate->mainWindow()->close();
        tunneltest::settle();
    }
    // The app group folder must exist in the test environment, since the optional is dereferenced
    // without a check.
    std::filesystem::path stampFolder() { return *platform::appGroupFolder(); }
    // A remembered session and the tunnel up at launch; `sync` answers the launch's account sync.
    AppDelegate& launchSignedInWithTheTunnelUp(PanelResult<VektamorConfigResponse> sync) {
        // Both keychain saves have to report kept, so the launch finds the saved credentials and
        // session token.
        EXPECT_EQ(keychainSaveCredentials(QStringLiteral("alice"), QStringLiteral("pa55-secret")),
                  KeychainSave::kept);
        EXPECT_EQ(keychainSaveSessionToken(QStringLiteral("tok-1")), KeychainSave::kept);
        // The backend reports the installed tunnel as connected before launch.
        backend->setStatusSilently(installProductTunnel(), platform::vpn::VpnStatus::connected);
        // The launch's account sync is answered with the given result.
        m_panel.queue<VektamorConfigResponse>("config", std::move(sync));
        AppDelegate& app = launch();
        EXPECT_EQ(app.statusItemController()->image(), StatusIconKind::full);
        return app;
    }
};

TEST_F(AppDelegateTest, LaunchShowsTrayItemMenuAndWindow) {
    AppDelegate& app = launch();
    ASSERT_TRUE(app.store());
    EXPECT_EQ(app.store()->tunnelsManager(), app.tunnelsManager());
    ASSERT_TRUE(app.statusMenu());
    // The item shows before its menu and the store are built; both are in place once it is up.
    EXPECT_TRUE(app.trayIcon()->isVisible());
    EXPECT_EQ(app.trayIcon()->contextMenu(), app.statusMenu());
    EXPECT_EQ(app.trayIcon()->toolTip(), QStringLiteral("Vektamor · Disconnected"));
    ASSERT_TRUE(app.mainWindow());
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_EQ(app.mainWindow()->windowTitle(), QStringLiteral("Vektamor"));
    EXPECT_EQ(app.mainWindow()->minimumSize(), QSize(420, 640));
    EXPECT_EQ(app.statusItemController()->image(), StatusIconKind::dimmed);
    EXPECT_TRUE(m_alerts.shown.empty());
    EXPECT_TRUE(m_exits.empty());
    // The saved login-item choice is applied again at each launch.
    EXPECT_EQ(m_loginItem.calls, std::vector<bool>{false});
}

TEST_F(AppDelegateTest, StatusMenuItemsInOrder) {
    launch();
    QStringList names;
    // Separators are recorded as "-" so the order can be compared as plain text.
    for (QAction* action : m_delegate->statusMenu()->actions())
        names.append(action->isSeparator() ? QStringLiteral("-") : action->objectName());
    EXPECT_EQ(names, (QStringList{"StatusLine", "Toggle", "-", "Open", "About", "Quit"}));
    EXPECT_FALSE(statusItem("StatusLine")->isEnabled());
    EXPECT_EQ(statusItem("Open")->text(), QStringLiteral("Open Vektamor"));
    EXPECT_EQ(statusItem("Quit")->text(), QStringLiteral("Quit Vektamor"));
}

TEST_F(AppDelegateTest, StatusMenuFollowsEveryStoreChange) {
    launch();
    VektamorStore& store = *m_delegate->store();
    struct Step {
        const char* name;
        std::function<void()> change;
        QString line;
        QString toggle;
        bool enabled;
    };
    VektamorNode node;
    node.name = QStringLiteral("Riga 1");
    // Each step builds on the state the previous steps left. The toggle is enabled while signed in
    // or while the tunnel is up, so signing out with the tunnel up keeps it enabled.
    const Step steps[] = {
        {"signed out", [] {}, "Disconnected", "Connect", false},
        {"signed in", [&] { door(store).setIsSignedIn(true); }, "Disconnected", "Connect", true},
        {"connecting", [&] { door(store).setStatus(TunnelStatus::activating); }, "Connecting", "Disconnect",
         true},
        {"connected", [&] { door(store).setStatus(TunnelStatus::active); }, "Connected", "Disconnect", true},
        {"node", [&] { door(store).setCurrentNode(node); }, "Connected · Riga 1", "Disconnect", true},
        {"session revoked", [&] { door(store).setIsSignedIn(false); }, "Connected · Riga 1", "Disconnect",
         true},
        {"name with an ampersand",
         [&] {
             // QAction treats a single & as a shortcut marker, so the text has to double it to
             // show a literal ampersand.
             node.name = QStringLiteral("Riga & Co");
             door(store).setCurrentNode(node);
         },
         "Connected · Riga && Co", "Disconnect", true},
        {"tunnel down", [&] { door(store).setStatus(TunnelStatus::inactive); }, "Disconnected", "Connect",
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // The store's updates reach the menu through queued events, hence the settling before each
        // check.
        tunneltest::settle(3);
        EXPECT_EQ(statusItem("StatusLine")->text(), step.line);
        EXPECT_EQ(statusItem("Toggle")->text(), step.toggle);
        EXPECT_EQ(statusItem("Toggle")->isEnabled(), step.enabled);
        EXPECT_TRUE(statusItem("Open")->isEnabled());
        EXPECT_TRUE(statusItem("About")->isEnabled());
        EXPECT_TRUE(statusItem("Quit")->isEnabled());
    }
}

// Signed out, the toggle stays enabled while the tunnel is up, and triggering it stops the tunnel.
TEST_F(AppDelegateTest, SignedOutToggleStopsATunnelThatKeptRunning) {
    installProductTunnel();
    AppDelegate& app = launch();
    app.tunnelsManager()->startActivation(productTunnel());
    ASSERT_TRUE(tunneltest::waitUntil([&] { return app.store()->status() == TunnelStatus::active; }));
    ASSERT_FALSE(app.store()->isSignedIn());
    ASSERT_TRUE(statusItem("Toggle")->isEnabled());
    statusItem("Toggle")->trigger();
    EXPECT_TRUE(tunneltest::waitUntil([&] { return productTunnel()->status() == TunnelStatus::inactive; }));
}

// A failed loadAll gives exactly one alert and exit code 1, with no store, menu or tray icon
// built.
TEST_F(AppDelegateTest, FailedTunnelLoadShowsOneAlertAndExitsWithFailure) {
    backend->failNext(ScriptedVpnBackend::Operation::loadAll,
                      VpnError::other(QStringLiteral("no preferences")));
    AppDelegate& app = launch();
    ASSERT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_FALSE(m_alerts.shown[0].title.isEmpty());
    EXPECT_EQ(m_exits, std::vector<int>{1});
    EXPECT_FALSE(app.store());
    EXPECT_FALSE(app.statusMenu());
    EXPECT_FALSE(app.trayIcon());
    // Asking for the main window afterwards creates none.
    app.showMainWindow(); // what Open would do: there is nothing to open
    EXPECT_FALSE(app.mainWindow());
}

// An http panel address is refused before the tunnels manager is built, with exit code 1.
TEST_F(AppDelegateTest, UnusablePanelAddressShowsOneAlertAndExitsWithFailure) {
    defaults->setValue(QStringLiteral("VektamorPanelBaseURL"), QStringLiteral("http://panel.example/"));
    AppDelegate& app = launch();
    ASSERT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_EQ(m_alerts.shown[0].title, QStringLiteral("Vektamor cannot start"));
    EXPECT_EQ(m_exits, std::vector<int>{1});
    EXPECT_FALSE(app.tunnelsManager());
}

// launch(true) is a start at login: no window opens, and the login helper stamp does not remain. A
// window can still be opened later.
TEST_F(AppDelegateTest, LoginItemStartOpensNoWindowAndUsesTheStamp) {
    AppDelegate& app = launch(true);
    EXPECT_TRUE(app.launchedAtLogin());
    ASSERT_TRUE(app.store());
    EXPECT_FALSE(app.mainWindow());
    EXPECT_FALSE(std::filesystem::exists(stampFolder() / platform::loginHelperStampFileName));
    app.showMainWindow();
    ASSERT_TRUE(app.mainWindow());
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

// A stamp left from before is deleted on a start by the user.
TEST_F(AppDelegateTest, UserStartDeletesAStaleStampAndOpensTheWindow) {
    ASSERT_TRUE(platform::writeLoginHelperStamp(stampFolder(), 1));
    AppDelegate& app = launch(false);
    EXPECT_FALSE(app.launchedAtLogin());
    EXPECT_TRUE(app.mainWindow());
    EXPECT_FALSE(std::filesystem::exists(stampFolder() / platform::loginHelperStampFileName));
}

// Closing hides the window rather than deleting it, and showing it again reuses the same window.
TEST_F(AppDelegateTest, ShowMainWindowTwiceKeepsOneWindow) {
    AppDelegate& app = launch();
    MainWindow* first = app.mainWindow();
    closeWindow();
    EXPECT_FALSE(first->isVisible());
    app.showMainWindow();
    EXPECT_EQ(app.mainWindow(), first);
    EXPECT_TRUE(first->isVisible());
}

// The note appears on the window while connected and records closeNoteShownKey in the defaults, so
// the second close shows nothing and neither close quits.
TEST_F(AppDelegateTest, CloseNoteShowsOnceWhileConnected) {
    AppDelegate& app = launch();
    door(app.store()).setStatus(TunnelStatus::active);
    closeWindow();
    ASSERT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_EQ(m_alerts.shown[0].title, QStringLiteral("Vektamor is still connected"));
    EXPECT_EQ(
        m_alerts.shown[0].message,
        QStringLiteral("The VPN keeps running after you close the window. To disconnect or open Vektamor "
                       "again, use the Vektamor icon in the system tray."));
    EXPECT_TRUE(m_alerts.shown[0].onWindow);
    EXPECT_FALSE(app.mainWindow()->isVisible());
    EXPECT_TRUE(defaults->boolReading(QLatin1String(AppDelegate::closeNoteShownKey)));

    app.showMainWindow();
    closeWindow();
    EXPECT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_FALSE(app.mainWindow()->isVisible());
    EXPECT_TRUE(m_exits.empty());
}

// While still connecting there is no note, and the key stays unset.
TEST_F(AppDelegateTest, ClosingWhileConnectingShowsNoNote) {
    AppDelegate& app = launch();
    door(app.store()).setStatus(TunnelStatus::activating);
    closeWindow();
    EXPECT_TRUE(m_alerts.shown.empty());
    EXPECT_FALSE(app.mainWindow()->isVisible());
    EXPECT_FALSE(defaults->boolReading(QLatin1String(AppDelegate::closeNoteShownKey)));
}

// Without a tray, closing the window quits with code 0, with no note while disconnected.
TEST_F(AppDelegateTest, WithoutTrayClosingQuits) {
    m_trayAvailable = false;
    launch();
    closeWindow();
    EXPECT_TRUE(m_alerts.shown.empty());
    EXPECT_EQ(m_exits, std::vector<int>{0});
}

// Without a tray the note explains that closing quits, and the program then exits with 0.
TEST_F(AppDelegateTest, WithoutTrayTheCloseNoteSaysClosingQuits) {
    m_trayAvailable = false;
    AppDelegate& app = launch();
    door(app.store()).setStatus(TunnelStatus::active);
    closeWindow();
    ASSERT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_TRUE(m_alerts.shown[0].message.contains(QStringLiteral("closing the window quits")));
    EXPECT_EQ(m_exits, std::vector<int>{0});
}

TEST_F(AppDelegateTest, WithoutTrayClosingWithATunnelUpWarnsThenQuits) {
    m_trayAvailable = false;
    installProductTunnel();
    AppDelegate& app = launch();
    // The close note counts as already shown, so the only alert is the warning about the tunnel
    // that stays up.
    defaults->setValue(QLatin1String(AppDelegate::closeNoteShownKey), true);
    productTunnel()->setStatus(TunnelStatus::active);
    closeWindow();
    ASSERT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_EQ(m_alerts.shown[0].title, QStringLiteral("The tunnel is still connected"));
    EXPECT_EQ(m_exits, std::vector<int>{0});
    EXPECT_EQ(app.tunnelsTracker()->currentTunnel(), productTunnel());
}

// Without a tray a closed window would leave the process out of reach.
TEST_F(AppDelegateTest, WithoutTrayMainMenuCloseWindowQuitsAndSaysSo) {
    // Without a tray, the main menu's close-or-quit path ends in quitting.
    m_trayAvailable = false;
    installProductTunnel();
    AppDelegate& app = launch();
    productTunnel()->setStatus(TunnelStatus::active);
    // Replies answer alerts in order by button index; two zeros cover both alerts this path shows.
    m_alerts.replies = {0, 0};
    app.confirmAndQuit();
    ASSERT_EQ(m_alerts.shown.size(), 2u);
    EXPECT_EQ(m_alerts.shown[0].message,
              QStringLiteral("The tunnel “Vektamor” is connected and stays connected. This desktop shows no "
                             "tray icon, so closing the window quits Vektamor as well."));
    // Then the status menu's rule: the tunnel that stays up is named, and the program quits.
    EXPECT_EQ(m_alerts.shown[1].title, QStringLiteral("The tunnel is still connected"));
    EXPECT_EQ(m_exits, std::vector<int>{0});
}

TEST_F(AppDelegateTest, WithoutTrayALoginStartOpensTheWindow) {
    m_trayAvailable = false;
    AppDelegate& app = launch(true);
    EXPECT_TRUE(app.launchedAtLogin());
    ASSERT_TRUE(app.mainWindow());
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

// With no tunnel up, Quit from the status menu exits with 0 without asking.
TEST_F(AppDelegateTest, StatusMenuQuitWithoutTunnelQuitsAtOnce) {
    launch();
    statusItem("Quit")->trigger();
    EXPECT_TRUE(m_alerts.shown.empty());
    EXPECT_EQ(m_exits, std::vector<int>{0});
}

// A tunnel that is still activating counts as up for the quit warning.
TEST_F(AppDelegateTest, StatusMenuQuitWarnsAboutATunnelThatIsUp) {
    installProductTunnel();
    launch();
    productTunnel()->setStatus(TunnelStatus::activating);
    closeWindow();
    statusItem("Quit")->trigger();
    ASSERT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_EQ(m_alerts.shown[0].title, QStringLiteral("The tunnel is still connected"));
    // The window is closed: the warning stands on its own.
    EXPECT_FALSE(m_alerts.shown[0].onWindow);
    EXPECT_EQ(m_exits, std::vector<int>{0});
}

// A quit while the tunnel restarts to take a change of its record ends once the restart has: the
// tunnel would otherwise be left stopped, or running without the kill switch its record holds.
TEST_F(AppDelegateTest, QuitWaitsForARestartUnderWay) {
    // Quit is held while the tunnel restarts; the exit comes only after the status reaches active.
    installProductTunnel();
    launch();
    productTunnel()->setStatus(TunnelStatus::restarting);
    closeWindow();
    statusItem("Quit")->trigger();
    tunneltest::settle();
    EXPECT_TRUE(m_exits.empty()) << "quit during the restart";
    // Only the change to active lets the held quit go on to exit with 0.
    productTunnel()->setStatus(TunnelStatus::active);
    EXPECT_TRUE(tunneltest::waitUntil([&] { return m_exits == std::vector<int>{0}; }));
}

// Ending the session waits for the restart in the same way but shows no alert.
TEST_F(AppDelegateTest, TheSessionsEndQuitsWithoutAskingOnceARestartHasEnded) {
    installProductTunnel();
    launch();
    productTunnel()->setStatus(TunnelStatus::restarting);
    m_delegate->endSession();
    tunneltest::settle();
    EXPECT_TRUE(m_exits.empty());
    productTunnel()->setStatus(TunnelStatus::active);
    EXPECT_TRUE(tunneltest::waitUntil([&] { return m_exits == std::vector<int>{0}; }));
    EXPECT_TRUE(m_alerts.shown.empty());
}

TEST_F(AppDelegateTest, StatusMenuQuitWhileAnAlertIsOnTheWindowOnlyBringsItForward) {
    AppDelegate& app = launch();
    m_alerts.replies = {0};
    // Triggering Quit while the first alert is up must not start a second alert or an exit.
    m_alerts.whileShown = [&] { statusItem("Quit")->trigger(); };
    app.confirmAndQuit();
    EXPECT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_TRUE(m_exits.empty());
}

TEST_F(AppDelegateTest, StatusMenuQuitWhileASheetIsOpenOnlyBringsTheWindowForward) {
    AppDelegate& app = launch();
    // A window-modal dialog on the main window blocks Quit from the status menu until the dialog
    // is hidden.
    auto* sheet = new QDialog(app.mainWindow()->centralWidget());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    statusItem("Quit")->trigger();
    EXPECT_TRUE(m_exits.empty());
    sheet->hide();
    statusItem("Quit")->trigger();
    EXPECT_EQ(m_exits, std::vector<int>{0});
}

// The main menu's quit asks to close the window or quit, naming the connected tunnel; reply 0
// closes the window and reply 1 quits.
TEST_F(AppDelegateTest, MainMenuQuitAsksToCloseOrQuit) {
    installProductTunnel();
    AppDelegate& app = launch();
    productTunnel()->setStatus(TunnelStatus::active);

    // Closing the window from this question shows no close note, so only one alert has been
    // recorded.
    m_alerts.replies = {0};
    app.confirmAndQuit();
    ASSERT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_EQ(m_alerts.shown[0].title, QStringLiteral("Close the window or quit Vektamor?"));
    EXPECT_TRUE(m_alerts.shown[0].message.contains(QStringLiteral("“Vektamor”")));
    EXPECT_EQ(m_alerts.shown[0].buttons, (QStringList{"Close Window", "Quit Vektamor"}));
    EXPECT_TRUE(m_alerts.shown[0].onWindow);
    // Closing from here skips the close note.
    EXPECT_FALSE(app.mainWindow()->isVisible());
    EXPECT_TRUE(m_exits.empty());

    // With the window closed the question is asked on its own.
    m_alerts.replies = {1};
    // With the window closed, the same question appears alone and reply 1 exits with 0.
    app.confirmAndQuit();
    ASSERT_EQ(m_alerts.shown.size(), 2u);
    EXPECT_FALSE(m_alerts.shown[1].onWindow);
    EXPECT_EQ(m_exits, std::vector<int>{0});
}

// Quit and Close Window carry Ctrl+Q and Ctrl+W. The tunnel commands exist in the menu bar but are
// disabled.
TEST_F(AppDelegateTest, MainMenuHasLinuxShortcutsAndDisabledTunnelCommands) {
    AppDelegate& app = launch();
    QMenuBar* bar = app.mainWindow()->menuBar();
    const auto item = [&](const char* key) { return bar->findChild<QAction*>(QLatin1String(key)); };
    ASSERT_TRUE(item("macMenuQuit"));
    EXPECT_EQ(item("macMenuQuit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(item("macMenuCloseWindow")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    for (const char* key :
         {"macMenuViewLog", "macMenuAddEmptyTunnel", "macMenuImportTunnels", "macMenuExportTunnels",
          "macMenuToggleStatus", "macMenuEditTunnel", "macMenuDeleteSelected"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(item(key));
        EXPECT_FALSE(item(key)->isEnabled());
    }
    // Even with no tunnel, the main menu's quit asks first; reply 0 leaves the program running.
    m_alerts.replies = {0};
    item("macMenuQuit")->trigger();
    EXPECT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_TRUE(m_exits.empty());
}

// About shows one alert flagged as about, whose message starts with the version line.
TEST_F(AppDelegateTest, AboutShowsTheVersionLine) {
    launch();
    statusItem("About")->trigger();
    ASSERT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_TRUE(m_alerts.shown[0].about);
    EXPECT_TRUE(m_alerts.shown[0].message.startsWith(QStringLiteral("Version ")));
}

// The tray icon animates while the tracked tunnel activates, then stops on active with the full
// image.
TEST_F(AppDelegateTest, TrayIconFollowsTheTrackedTunnel) {
    installProductTunnel();
    AppDelegate& app = launch();
    StatusItemController& item = *app.statusItemController();
    productTunnel()->setStatus(TunnelStatus::activating);
    EXPECT_TRUE(item.isAnimating());
    productTunnel()->setStatus(TunnelStatus::active);
    EXPECT_FALSE(item.isAnimating());
    EXPECT_EQ(item.image(), StatusIconKind::full);
}

// Sign-out stops and removes the tunnel: the icon goes dim and the toggle off, also when the removal
// comes before the tunnel has finished stopping.
TEST_F(AppDelegateTest, SignOutDimsTheTrayIconAndDisablesTheToggle) {
    // The sync supplies a tunnel configuration and an account label; the label showing up in the
    // store marks the sync as done.
    VektamorConfigResponse sync;
    sync.config = tunneltest::confText();
    sync.accountLabel = QStringLiteral("Alice");
    AppDelegate& app = launchSignedInWithTheTunnelUp(sync);
    ASSERT_TRUE(
        tunneltest::waitUntil([&] { return app.store()->accountLabel() == QStringLiteral("Alice"); }));
    ASSERT_TRUE(app.store()->isSignedIn());
    app.store()->requestSignOut();
    // Sign-out is complete once the session is gone and the tunnel no longer exists in the
    // manager.
    ASSERT_TRUE(tunneltest::waitUntil([&] { return !app.store()->isSignedIn() && !productTunnel(); }));
    tunneltest::settle(3);
    EXPECT_EQ(app.statusItemController()->image(), StatusIconKind::dimmed);
    EXPECT_FALSE(app.statusItemController()->isAnimating());
    EXPECT_EQ(statusItem("Toggle")->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(statusItem("Toggle")->isEnabled());
}

// A session the panel revoked leaves the tunnel running: the full icon and "Disconnect" stay.
TEST_F(AppDelegateTest, ARevokedSessionKeepsTheFullTrayIconAndDisconnect) {
    // The launch's sync is answered with a revoked session: sign-in ends but the tunnel stays
    // active.
    AppDelegate& app = launchSignedInWithTheTunnelUp(VektamorAPIError::sessionRevoked(QString()));
    ASSERT_TRUE(tunneltest::waitUntil([&] { return !app.store()->isSignedIn(); }));
    EXPECT_TRUE(app.store()->errorMessage()) << "the revoked text shows";
    tunneltest::settle(3);
    ASSERT_NE(productTunnel(), nullptr);
    EXPECT_EQ(productTunnel()->status(), TunnelStatus::active);
    EXPECT_EQ(app.statusItemController()->image(), StatusIconKind::full);
    EXPECT_EQ(statusItem("Toggle")->text(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(statusItem("Toggle")->isEnabled());
}

} // namespace
