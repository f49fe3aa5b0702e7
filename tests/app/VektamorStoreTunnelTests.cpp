/*
 * Tests how the store follows tunnel status, toggles connections, installs profiles and shows
 * activation errors, over a scripted VPN backend and a tunnels manager. installedStore prepares a
 * signed-in store with the profile installed, and connect starts activation through the manager,
 * so status reaches the store by the same path as at run time. Other tests call handleStatus
 * directly or set fields through the door to reach a state quickly. waitFor polls until a
 * condition holds, and settle runs queued work before the counts are read.
 */
#include "app/ConnectTestSupport.h"
#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"

#include "config/core/TunnelConfiguration.h"

using namespace std::chrono_literals;
using platform::vpn::ScriptedVpnBackend;

namespace {

// Shared setup for the tunnel tests; each helper leaves the backend and manager in a known state.
class StoreTunnelTest : public StoreFixture {
protected:
    // A signed-in store over a loaded manager, with the profile installed as "Vektamor".
    std::unique_ptr<VektamorStore> installedStore() {
        // The account is remembered and the manager loaded before the store is built, and the
        // store gets the manager before installing, since install adds the tunnel to that manager.
        rememberAccount();
        loadManager();
        auto store = makeStore();
        door(store).setTunnelsManager(m_manager.get());
        door(store).setIsSignedIn(true);
        EXPECT_EQ(finish(start(store->install(tunneltest::confText(), false))), std::nullopt);
        return store;
    }
    // Starts activation through the manager and waits until the store itself reports active.
    void connect(VektamorStore& store) {
        m_manager->startActivation(m_manager->tunnelNamed("Vektamor"));
        ASSERT_TRUE(waitFor([&] { return store.status() == TunnelStatus::active; }));
    }
    // The conf text kept in the first backend record, or an empty string when there is no record
    // or no protocol configuration.
    QString storedConfText() {
        const auto records = m_backend->records();
        if (records.isEmpty() || !records.first().protocolConfiguration)
            return {};
        return records.first().protocolConfiguration->providerConfiguration.value(kConfTextKey).toString();
    }
};

TEST_F(StoreTunnelTest, StatusReactions) {
    const auto store = makeStore();
    door(store).setIsSignedIn(true);

    // With no phase text, activating sets "Starting tunnel…"; a text already in place is left as
    // it is.
    store->handleStatus(TunnelStatus::activating);
    EXPECT_EQ(store->phaseText(), QStringLiteral("Starting tunnel…"));
    door(store).setPhaseText(QStringLiteral("Securing tunnel…"));
    store->handleStatus(TunnelStatus::activating);
    EXPECT_EQ(store->phaseText(), QStringLiteral("Securing tunnel…")) << "a text in place stays";

    // A tunnel that never became active has nothing to reconnect, so reasserting here adds
    // nothing.
    store->handleStatus(TunnelStatus::reasserting);
    EXPECT_EQ(store->reconnects(), 0) << "reasserting after activating counts nothing";
    // The first active status asks for notification permission, marks the session verified, starts
    // the monitor loop and clears the phase text.
    store->handleStatus(TunnelStatus::active);
    EXPECT_EQ(m_notifier.authorizationRequests, 1);
    EXPECT_TRUE(store->sessionVerified());
    EXPECT_NE(store->monitorTask(), nullptr);
    EXPECT_FALSE(store->phaseText().has_value());
    const QDateTime since = *store->connectedSince();
    m_clock.advance(30s);
    // Reasserting after the tunnel was active counts one reconnect and shows "Reconnecting…".
    store->handleStatus(TunnelStatus::reasserting);
    EXPECT_EQ(store->reconnects(), 1);
    EXPECT_EQ(store->phaseText(), QStringLiteral("Reconnecting…"));
    store->handleStatus(TunnelStatus::active);
    EXPECT_EQ(*store->connectedSince(), since) << "a reconnect keeps the first time";
    const TaskPointer monitor = store->monitorTask();
    store->handleStatus(TunnelStatus::active);
    EXPECT_EQ(store->monitorTask(), monitor) << "a second active status starts no second loop";
    EXPECT_EQ(m_notifier.authorizationRequests, 1);

    // A drop during a walk only moves the status.
    door(store).setWalking(true);
    store->handleStatus(TunnelStatus::inactive);
    EXPECT_EQ(store->status(), TunnelStatus::inactive);
    EXPECT_NE(store->monitorTask(), nullptr);
    EXPECT_TRUE(m_notifier.notices.empty());
    door(store).setWalking(false);

    store->handleStatus(TunnelStatus::active);
    // Received bytes and a loss sample are set so the drop below can be seen clearing them.
    door(store).setRxBytes(500);
    store->lossWatch().record(10, 5, 1000);
    // A drop outside a walk clears the counters, the loss samples and the connection time, cancels
    // the saved monitor and posts one disconnect notice.
    store->handleStatus(TunnelStatus::inactive);
    EXPECT_TRUE(store->lossWatch().snapshot().empty());
    ASSERT_EQ(m_notifier.notices.size(), 1u);
    EXPECT_EQ(m_notifier.notices[0].identifier, "vektamor.disconnected");
    EXPECT_EQ(store->rxBytes(), 0u);
    EXPECT_EQ(store->monitorTask(), nullptr);
    EXPECT_TRUE(monitor->isCancelled());
    EXPECT_FALSE(store->connectedSince().has_value());
    EXPECT_FALSE(store->sessionVerified());
    EXPECT_TRUE(m_defaults->contains("VektamorDayHistory")) << "stopping the monitor saves the history";
}

// A notice is posted only when the tunnel drops from active or reasserting, the store is signed in
// and the alert is on; each row changes one of these.
TEST_F(StoreTunnelTest, DropAlertOnlyForAnUnexpectedDropWhileSignedInWithTheAlertOn) {
    struct Case {
        const char* name;
        TunnelStatus from;
        bool signedIn;
        bool alert;
        int notices;
    };
    for (const Case& c : {Case{"drop from active", TunnelStatus::active, true, true, 1},
                          Case{"drop from reasserting", TunnelStatus::reasserting, true, true, 1},
                          Case{"from activating", TunnelStatus::activating, true, true, 0},
                          Case{"signed out", TunnelStatus::active, false, true, 0},
                          Case{"alert off", TunnelStatus::active, true, false, 0}}) {
        SCOPED_TRACE(c.name);
        m_notifier.notices.clear();
        const auto store = makeStore();
        door(store).setIsSignedIn(c.signedIn);
        store->chooseDisconnectAlert(c.alert);
        // The earlier status is set directly, since handleStatus judges the drop by the status it
        // replaces.
        door(store).setStatus(c.from);
        store->handleStatus(TunnelStatus::inactive);
        EXPECT_EQ(static_cast<int>(m_notifier.notices.size()), c.notices);
    }
}

// While deactivating the store is stopping and not connecting even when busy; waiting counts as
// connecting without busy; active counts as connected only outside a walk.
TEST_F(StoreTunnelTest, Predicates) {
    const auto store = makeStore();
    door(store).setBusy(true);
    door(store).setStatus(TunnelStatus::deactivating);
    EXPECT_TRUE(store->isStopping());
    EXPECT_FALSE(store->isConnecting()) << "stopping wins over busy";
    door(store).setStatus(TunnelStatus::waiting);
    door(store).setBusy(false);
    EXPECT_TRUE(store->isConnecting());
    door(store).setStatus(TunnelStatus::active);
    EXPECT_TRUE(store->isConnected());
    door(store).setWalking(true);
    EXPECT_FALSE(store->isConnected());
}

// With no manager, the toggle starts no walk and sends nothing to the panel.
TEST_F(StoreTunnelTest, ToggleDoesNothingBeforeTheManagerLoads) {
    const auto store = makeStore();
    finish(start(store->toggleConnection()));
    EXPECT_EQ(store->walkTask(), nullptr);
    EXPECT_TRUE(m_panel.calls.empty());
}

// The first toggle clears the old error and starts a walk that waits on the panel's config answer,
// since no reply is queued. The second toggle cancels that walk and clears its flags.
TEST_F(StoreTunnelTest, ToggleConnectsThenCancelsTheWalk) {
    rememberAccount();
    loadManager();
    const auto store = makeStore();
    door(store).setTunnelsManager(m_manager.get());
    door(store).setErrorMessage(QStringLiteral("old"));
    door(store).setStatus(TunnelStatus::waiting);
    const auto connecting = start(store->toggleConnection());
    ASSERT_TRUE(waitFor([&] { return m_panel.count("config") == 1; }));
    EXPECT_FALSE(store->errorMessage().has_value());
    EXPECT_TRUE(store->walking());
    EXPECT_TRUE(store->busy());
    EXPECT_EQ(store->phaseText(), QStringLiteral("Downloading profile…"));

    finish(start(store->toggleConnection()));
    EXPECT_FALSE(store->walking());
    EXPECT_FALSE(store->busy());
    EXPECT_FALSE(store->phaseText().has_value());
    EXPECT_FALSE(store->userStopping()) << "nothing was running to stop";
    EXPECT_EQ(store->walkTask(), nullptr);
    finish(connecting);
    // The first task, once run out, installs no tunnel.
    EXPECT_FALSE(store->walking()) << "the cancelled walk still finishes";
    EXPECT_EQ(m_manager->tunnelNamed("Vektamor"), nullptr);
}

// Signing out while a walk waits on the panel ends the walk: its flags and start time are cleared,
// a late answer is refused, and no tunnel or token remains.
TEST_F(StoreTunnelTest, SigningOutDuringAWalkEndsItCleanly) {
    rememberAccount();
    loadManager();
    const auto store = makeStore();
    door(store).setTunnelsManager(m_manager.get());
    door(store).setIsSignedIn(true);
    const auto connecting = start(store->toggleConnection());
    ASSERT_TRUE(waitFor([&] { return m_panel.count("config") == 1; }));
    ASSERT_TRUE(store->walking());
    finish(start(store->signOut()));
    finish(connecting);
    EXPECT_FALSE(store->walking());
    EXPECT_FALSE(store->busy());
    EXPECT_FALSE(store->connectStartedAt().has_value());
    EXPECT_FALSE(m_panel.answer<VektamorConfigResponse>("config", 0, profileReply("tok-late")));
    settle();
    EXPECT_EQ(m_manager->tunnelNamed("Vektamor"), nullptr);
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
}

// With a queued config reply, a runtime answer to every backend message and a connectivity result,
// the walk can run through to an active tunnel.
TEST_F(StoreTunnelTest, ToggleConnectsThroughThePanelAndTheVpnLayer) {
    rememberAccount();
    loadManager();
    const auto store = makeStore();
    door(store).setTunnelsManager(m_manager.get());
    m_panel.queue<VektamorConfigResponse>("config", profileReply());
    // The walk waits for a handshake and a probe through the tunnel, polling on the clock.
    m_backend->setMessageHandler([](const QString&, const QByteArray&) -> std::optional<QByteArray> {
        return runtimeDump(0, 0, true);
    });
    m_probes.connectivityFallback = 42.0;
    const auto toggled = start(store->toggleConnection());
    // Each poll moves the fake clock 100 ms, because the walk waits on that clock between its
    // checks.
    ASSERT_TRUE(waitFor([&] {
        m_clock.advance(100ms);
        return toggled.done();
    }));
    ASSERT_TRUE(waitFor([&] { return store->status() == TunnelStatus::active; }));
    EXPECT_TRUE(store->isConnected());
    EXPECT_FALSE(store->busy());
    EXPECT_FALSE(store->phaseText().has_value());
}

// Toggling a running tunnel stops it once, and the user-stop flag holds until the tunnel is
// inactive, so no drop notice is posted.
TEST_F(StoreTunnelTest, ToggleDisconnectsARunningTunnelWithoutAnAlert) {
    const auto store = installedStore();
    connect(*store);
    finish(start(store->toggleConnection()));
    EXPECT_EQ(m_backend->stopCalls().size(), 1);
    EXPECT_TRUE(store->userStopping());
    ASSERT_TRUE(waitFor([&] { return store->status() == TunnelStatus::inactive; }));
    EXPECT_FALSE(store->userStopping());
    EXPECT_TRUE(m_notifier.notices.empty());

    // A walk running while the tunnel is already deactivating: not asked again.
    connect(*store);
    // The stop sequence holds at disconnecting, so the status stays at deactivating for the toggle
    // below.
    m_backend->setStopSequence({platform::vpn::VpnStatus::disconnecting});
    m_manager->startDeactivation(m_manager->tunnelNamed("Vektamor"));
    ASSERT_TRUE(waitFor([&] { return store->status() == TunnelStatus::deactivating; }));
    const auto stops = m_backend->stopCalls().size();
    door(store).setWalking(true);
    finish(start(store->toggleConnection()));
    EXPECT_EQ(m_backend->stopCalls().size(), stops);
    EXPECT_TRUE(store->isStopping());
}

// A report that the tunnel is still up, handled after the user's disconnect and before the stop
// is reported, is no new connection: the user's stop stays in force and posts no alert.
TEST_F(StoreTunnelTest, AStillActiveReportDuringTheUsersDisconnectPostsNoAlert) {
    const auto store = installedStore();
    connect(*store);
    finish(start(store->toggleConnection()));
    ASSERT_TRUE(store->userStopping());
    // An active report arriving mid-stop leaves the user-stop flag set; cleared here, the inactive
    // status that follows would count as an unexpected drop and post a notice.
    store->handleStatus(TunnelStatus::active);
    EXPECT_TRUE(store->userStopping());
    ASSERT_TRUE(waitFor([&] { return store->status() == TunnelStatus::inactive; }));
    EXPECT_FALSE(store->userStopping());
    EXPECT_TRUE(m_notifier.notices.empty());
}

// An empty profile is refused as a bad response and leaves the earlier profile and its gateway in
// place.
TEST_F(StoreTunnelTest, InstallFailuresAndWhatTheyLeave) {
    const auto store = installedStore();
    const auto empty = finish(start(store->install(QString(), false)));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->kind(), VektamorAPIError::Kind::badResponse);
    EXPECT_TRUE(store->hasInstalledProfile()) << "the earlier profile stays";
    EXPECT_EQ(store->tunnelGateway(), QStringLiteral("10.8.0.1"));

    // A profile with only an IPv6 address installs and leaves no IPv4 gateway.
    QString ipv6Only = tunneltest::confText();
    ipv6Only.replace("Address = 10.8.0.2/32", "Address = fd00::2/128");
    EXPECT_EQ(finish(start(store->install(ipv6Only, false))), std::nullopt);
    EXPECT_EQ(store->tunnelGateway(), std::nullopt) << "the old gateway is not kept";

    // A failed save in the backend is reported as a server error with some text.
    m_backend->failNext(
        ScriptedVpnBackend::Operation::save,
        platform::vpn::VpnError::vpn(platform::vpn::VpnErrorCode::configurationReadWriteFailed));
    const auto refused = finish(start(store->install(tunneltest::confText(), false)));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), VektamorAPIError::Kind::server);
    EXPECT_FALSE(refused->text().isEmpty());
}

// With the HTTPS transport off, install removes a saved front. With it on, the node's front is
// saved, and a front whose path climbs with ".." removes the saved one rather than being stored.
TEST_F(StoreTunnelTest, HttpsFrontIsSavedOnlyForTheTransportOrTheLastResort) {
    const auto store = installedStore();
    VektamorNode node;
    node.id = "n1";
    node.wss = VektamorWssInfo{QStringLiteral("front.example.com"), QStringLiteral("/ws")};
    door(store).setCurrentNode(node);
    m_defaults->setValue("VektamorWssFront", QVariantMap{{"host", "stale.example.com"}, {"path", "/x"}});
    finish(start(store->install(tunneltest::confText(), false)));
    EXPECT_FALSE(m_defaults->contains("VektamorWssFront"));
    store->chooseHttpsTransport(true);
    settle();
    finish(start(store->install(tunneltest::confText(), false)));
    EXPECT_EQ(m_defaults->value("VektamorWssFront").toMap().value("host"), "front.example.com");
    node.wss = VektamorWssInfo{QStringLiteral("front.example.com"), QStringLiteral("/../etc")};
    door(store).setCurrentNode(node);
    finish(start(store->install(tunneltest::confText(), false)));
    EXPECT_FALSE(m_defaults->contains("VektamorWssFront")) << "an invalid front is never saved";
}

TEST_F(StoreTunnelTest, LiveInstallUpdatesARunningTunnelWithoutARestart) {
    const auto store = installedStore();
    door(store).setBypassHosts({QStringLiteral("10.0.0.0/8")});
    // Inactive: only saved, no message.
    finish(start(store->install(tunneltest::confText(), true)));
    EXPECT_TRUE(m_backend->sentMessages().isEmpty());
    EXPECT_FALSE(storedConfText().contains("0.0.0.0/0")) << "the bypassed block left the routes";

    // Once the tunnel is connected, a live install sends an update message to the running tunnel
    // instead of restarting it.
    connect(*store);
    const auto starts = m_backend->startCalls().size();
    // A one-byte reply queued for the live update; the checks below show it is taken as accepted.
    m_backend->queueReply(QByteArray(1, '\x01'));
    door(store).setBypassHosts({QStringLiteral("192.168.0.0/16")});
    EXPECT_EQ(finish(start(store->install(tunneltest::confText(), true))), std::nullopt);
    // The monitor's runtime queries (0x00) go the same way; one live update went.
    const auto sent = m_backend->sentMessages();
    ASSERT_EQ(
        std::count_if(sent.begin(), sent.end(), [](const auto& m) { return m.message.startsWith('\x01'); }),
        1);
    settle();
    EXPECT_EQ(m_backend->stopCalls().size(), 0) << "accepted live: no restart";
    EXPECT_EQ(m_backend->startCalls().size(), starts);
    EXPECT_EQ(store->status(), TunnelStatus::active);

    // Refused live: saved with a restart.
    m_backend->queueReply(QByteArray("no"));
    door(store).setBypassHosts({QStringLiteral("172.16.0.0/12")});
    finish(start(store->install(tunneltest::confText(), true)));
    ASSERT_TRUE(waitFor([&] { return m_backend->stopCalls().size() == 1; }));
}

// The tunnel's record changed outside the application: the manager lists a new tunnel for it, and
// the store goes on showing what that one does.
TEST_F(StoreTunnelTest, TheStoreFollowsItsTunnelWhenAnOutsideChangeReplacesIt) {
    const auto store = installedStore();
    connect(*store);
    TunnelContainer* before = m_manager->tunnelNamed("Vektamor");
    platform::vpn::VpnManagerRecord outside = before->tunnelProvider()->record();
    outside.protocolConfiguration->providerConfiguration.insert(
        kConfTextKey, tunneltest::confText(QStringLiteral("198.51.100.7:51820"), 1400));
    m_backend->changeRecordOutside(outside);
    ASSERT_TRUE(waitFor([&] {
        TunnelContainer* listed = m_manager->tunnelNamed("Vektamor");
        return listed && listed != before && listed->status() == TunnelStatus::active;
    }));
    settle();
    EXPECT_EQ(store->status(), TunnelStatus::active);

    // A disconnect on the new record reaches the store and posts one notice.
    m_backend->setStatus(outside.identifier, platform::vpn::VpnStatus::disconnected);
    ASSERT_TRUE(waitFor([&] { return store->status() == TunnelStatus::inactive; }));
    ASSERT_EQ(m_notifier.notices.size(), 1u) << "a drop of the new tunnel is a drop";
}

// A write of the record that began after a list was read leaves the store watching the same tunnel.
TEST_F(StoreTunnelTest, AReloadReadBeforeAnInstallLeavesTheStoreWatchingItsTunnel) {
    // A reload started before the install still leaves the same container listed under the name,
    // so the store keeps watching it and can connect.
    const auto store = installedStore();
    const QPointer<TunnelContainer> tunnel = m_manager->tunnelNamed("Vektamor");
    m_manager->reload();
    EXPECT_EQ(finish(start(
                  store->install(tunneltest::confText(QStringLiteral("198.51.100.7:51820"), 1400), false))),
              std::nullopt);
    settle();
    ASSERT_TRUE(tunnel) << "replaced by a tunnel with the settings it had before";
    ASSERT_EQ(m_manager->tunnelNamed("Vektamor"), tunnel.data());
    connect(*store);
}

// Install with no tunnel yet adds one with activate-on-demand off, and the store follows its
// status from then on.
TEST_F(StoreTunnelTest, InstallAddsAMissingTunnelAndObservesIt) {
    loadManager();
    const auto store = makeStore();
    door(store).setTunnelsManager(m_manager.get());
    EXPECT_EQ(finish(start(store->install(tunneltest::confText(), false))), std::nullopt);
    TunnelContainer* tunnel = m_manager->tunnelNamed("Vektamor");
    ASSERT_NE(tunnel, nullptr);
    EXPECT_FALSE(tunnel->isActivateOnDemandEnabled());
    m_manager->startActivation(tunnel);
    ASSERT_TRUE(waitFor([&] { return store->status() == TunnelStatus::active; }));
}

// Outside a walk an activation error is shown and the phase text is cleared; during a walk it only
// marks the activation as failed, and no error is shown.
TEST_F(StoreTunnelTest, ActivationErrorsShowOutsideAWalkOnly) {
    const auto store = makeStore();
    door(store).setPhaseText(QStringLiteral("Starting tunnel…"));
    store->activationErrorReceived(QStringLiteral("The tunnel could not start."));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("The tunnel could not start."));
    EXPECT_FALSE(store->phaseText().has_value());
    store->dismissError();
    door(store).setWalking(true);
    store->activationErrorReceived(QStringLiteral("refused"));
    EXPECT_TRUE(store->activationFailed());
    EXPECT_FALSE(store->errorMessage().has_value());
}

// A start failure in the backend travels through the manager the store is attached to until it
// shows as the store's error.
TEST_F(StoreTunnelTest, ARelayedActivationFailureReachesTheStore) {
    rememberAccount();
    loadManager();
    const auto store = makeStore();
    store->attach(m_manager.get());
    finish(start(store->install(tunneltest::confText(), false)));
    m_backend->failNext(ScriptedVpnBackend::Operation::start,
                        platform::vpn::VpnError::vpn(platform::vpn::VpnErrorCode::connectionFailed), 8);
    m_manager->startActivation(m_manager->tunnelNamed("Vektamor"));
    ASSERT_TRUE(waitFor([&] { return store->errorMessage().has_value(); }));
}

} // namespace
