// Whole stories of the connection controller under a manual clock: the walk past a silent
// server, drops, severe loss, silence recovery, cancellation and replaced walks.
#include "app/ConnectTestSupport.h"

#include "app/RouteBandit.h"
#include "app/StoreTestDoor.h"
#include "config/Translate.h"
#include "platform/UserDefaults.h"

using namespace std::chrono_literals;
using platform::vpn::ScriptedVpnBackend;
using platform::vpn::VpnStatus;

namespace {

using ConnectStory = ConnectFixture;

std::optional<VektamorBanditArm> arm(const QString& routeKey,
                                     const QString& mode = QStringLiteral("normal")) {
    const VektamorBanditStore all = loadBanditArms(platform::UserDefaults::standard());
    const auto byMode = all.find(mode);
    if (byMode == all.end())
        return std::nullopt;
    const auto byNetwork = byMode->second.find(QStringLiteral("unknown"));
    if (byNetwork == byMode->second.end())
        return std::nullopt;
    const auto found = byNetwork->second.find(routeKey);
    if (found == byNetwork->second.end())
        return std::nullopt;
    return found->second;
}

bool sawPhase(const std::vector<QString>& phases, const char* text) {
    return std::find(phases.begin(), phases.end(), QString::fromUtf8(text)) != phases.end();
}

TEST_F(ConnectStory, SignInThenConnectPastASilentServer) {
    signIn();
    EXPECT_EQ(store->routeLatencies().value(QStringLiteral("a")), 20);
    EXPECT_EQ(store->preferredNode()->id, "a");
    QList<QString> order;
    for (const VektamorNode& candidate : store->connectCandidates({}))
        order.append(candidate.id);
    EXPECT_EQ(order, (QList<QString>{"a", "b", "c"}));

    silentServers = {QStringLiteral("a")};
    const int configsBefore = walkConfigCalls();
    // The panel hands out a new session token with the first profile.
    handedToken = QStringLiteral("tok-2");
    Running<bool> toggled = start(store->toggleConnection());

    // The first server starts but never hands shake: the wait gives up at its 15 s deadline.
    ASSERT_TRUE(advanceUntil([&] { return store->failedServers() == 1; }, 20s));
    EXPECT_TRUE(store->walking());
    EXPECT_EQ(store->currentNode()->id, "a");
    EXPECT_EQ(store->connectStage(), 2); // started, but no handshake seen
    const std::optional<VektamorBanditArm> failed = arm(QStringLiteral("a:51820"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->trials, 1);
    EXPECT_DOUBLE_EQ(failed->beta, 8.0);

    // The same server once more over its HTTPS front, which the install stores for the tunnel.
    ASSERT_TRUE(advanceUntil([&] { return m_defaults->contains(QStringLiteral("VektamorWssFront")); }, 2s));
    EXPECT_TRUE(sawPhase(phases, "Trying HTTPS…"));
    EXPECT_TRUE(store->httpsLastResort());
    EXPECT_EQ(walkConfigCalls() - configsBefore, 1);
    EXPECT_EQ(m_defaults->value(QStringLiteral("VektamorWssFront")).toMap().value("host"),
              "front.example.com");

    // Then the next server, which connects; the HTTPS attempt taught the bandit nothing.
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 40s));
    EXPECT_EQ(walkConfigCalls() - configsBefore, 2);
    EXPECT_EQ(m_panel.last(QStringLiteral("config"))->args.value("nodeId"), "b");
    EXPECT_EQ(m_panel.last(QStringLiteral("config"))->credentials.sessionToken, "tok-2");
    EXPECT_TRUE(sawPhase(phases, "Trying another server…"));
    EXPECT_TRUE(sawPhase(phases, "Securing tunnel…"));
    EXPECT_TRUE(sawPhase(phases, "Disconnecting…"));
    EXPECT_FALSE(store->walking());
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->connectStartedAt(), std::nullopt);
    EXPECT_EQ(store->phaseText(), std::nullopt);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(store->failedServers(), 1);
    EXPECT_EQ(store->connectStage(), 3);
    EXPECT_EQ(store->status(), TunnelStatus::active);
    EXPECT_TRUE(store->isConnected());
    EXPECT_FALSE(store->httpsLastResort());
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("VektamorWssFront")));
    ASSERT_TRUE(store->connectedRoute());
    EXPECT_EQ(store->connectedRoute()->key, "b:51820");
    EXPECT_EQ(store->connectedRoute()->mode, "normal");
    EXPECT_EQ(arm(QStringLiteral("a:51820"))->trials, 1);
    const std::optional<VektamorBanditArm> rewarded = arm(QStringLiteral("b:51820"));
    ASSERT_TRUE(rewarded);
    EXPECT_DOUBLE_EQ(rewarded->lastReward, 1.0 - 42.0 / 500.0);
    EXPECT_EQ(rewarded->trials, 1);
    EXPECT_TRUE(m_notifier.notices.empty());
}

TEST_F(ConnectStory, EveryServerSilentEndsWithTheFinalText) {
    nodes.append(node(QStringLiteral("d"), QStringLiteral("203.0.113.40")));
    nodes.append(node(QStringLiteral("e"), QStringLiteral("203.0.113.50")));
    signIn();
    silentServers = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const int walkCalls = walkConfigCalls();
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 120s));
    // Five servers ranked, the first three tried.
    EXPECT_EQ(walkConfigCalls() - walkCalls, 3);
    EXPECT_EQ(store->failedServers(), 3);
    EXPECT_EQ(store->errorMessage(), translate("Could not connect. Check your internet, then try again."));
    EXPECT_EQ(store->phaseText(), std::nullopt);
    EXPECT_FALSE(store->walking());
    EXPECT_EQ(store->status(), TunnelStatus::inactive);
    // One HTTPS attempt per walk at most, on the server that has a front.
    EXPECT_EQ(std::count(phases.begin(), phases.end(), translate("Trying HTTPS…")), 1);
    // A user-chosen server is tried alone and named in the text.
    door(store).setSelectedNodeId(QStringLiteral("c"));
    const int before = walkConfigCalls();
    toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 120s));
    EXPECT_EQ(walkConfigCalls() - before, 1);
    EXPECT_EQ(m_panel.last(QStringLiteral("config"))->args.value("nodeId"), "c");
    EXPECT_EQ(store->errorMessage(),
              translate("This server is not answering. Choose Automatic or another server."));
}

TEST_F(ConnectStory, GamingModeKeepsTheStickyRouteOfTheServerThatConnected) {
    mode = QStringLiteral("gaming");
    signIn();
    const QString stickyKey = QStringLiteral("VektamorGamingSticky.unknown");
    m_defaults->setValue(stickyKey, QStringLiteral("a:51820"));
    silentServers = {QStringLiteral("a")};
    connect();
    // The sticky route came first, failed and was dropped; the one that connected took its place.
    EXPECT_EQ(m_panel.last(QStringLiteral("config"))->args.value("nodeId"), "b");
    EXPECT_EQ(m_defaults->value(stickyKey).toString(), "b:51820");
    EXPECT_EQ(store->connectedRoute()->mode, "gaming");

    // Silence recovery in gaming mode does not shun the current server.
    const int before = walkConfigCalls();
    m_probes.connectivityFallback = std::nullopt;
    ASSERT_TRUE(advanceUntil([&] { return store->reconnects() == 1; }, 20s));
    m_probes.connectivityFallback = 42.0;
    ASSERT_TRUE(advanceUntil([&] { return walkConfigCalls() > before; }, 2s));
    EXPECT_EQ(m_panel.last(QStringLiteral("config"))->args.value("nodeId"), "b");
}

// The HTTPS attempt runs over the server's front even when the profile's reply names no server.
TEST_F(ConnectStory, AReplyWithoutItsServerStillGetsTheHttpsFront) {
    signIn();
    replyNamesServer = false;
    silentServers = {QStringLiteral("a")};
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return m_defaults->contains(QStringLiteral("VektamorWssFront")); }, 20s));
    EXPECT_TRUE(sawPhase(phases, "Trying HTTPS…"));
    EXPECT_EQ(store->currentNode()->id, "a");
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 40s));
    EXPECT_EQ(store->connectedRoute()->key, "b:51820");
    EXPECT_EQ(store->currentNode()->id, "b");
}

TEST_F(ConnectStory, WithTheHttpsTransportOnNoSeparateHttpsAttempt) {
    signIn();
    store->chooseHttpsTransport(true);
    silentServers = {QStringLiteral("a")};
    connect();
    EXPECT_FALSE(sawPhase(phases, "Trying HTTPS…"));
    EXPECT_EQ(store->failedServers(), 1);
    EXPECT_EQ(store->connectedRoute()->key, "b:51820");
}

TEST_F(ConnectStory, ATunnelThatStaysDownFailsAfterThreeSecondsNotFifteen) {
    signIn();
    m_backend->setStartSequence({VpnStatus::connecting, VpnStatus::disconnected});
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil(
        [&] {
            return store->walking() && store->status() == TunnelStatus::inactive && walkConfigCalls() > 0;
        },
        2s));
    ASSERT_TRUE(advanceUntil([&] { return store->failedServers() == 1; }, 5s));
    m_backend->setStartSequence({VpnStatus::connecting, VpnStatus::connected});
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 60s));
}

TEST_F(ConnectStory, WithoutServersOneAttemptLetsThePanelChoose) {
    nodes.clear();
    loadManager();
    store = makeStore();
    store->attach(m_manager.get());
    Running<bool> signingIn = start(store->signIn(QStringLiteral("alice"), QStringLiteral("pa55-secret")));
    ASSERT_TRUE(advanceUntil([&] { return signingIn.done(); }, 5s));
    ASSERT_TRUE(store->nodes().isEmpty());
    const int calls = m_panel.count(QStringLiteral("config"));
    connect();
    EXPECT_EQ(m_panel.count(QStringLiteral("config")) - calls, 1);
    EXPECT_FALSE(m_panel.last(QStringLiteral("config"))->args.contains("nodeId"));
    EXPECT_EQ(store->connectedRoute()->key, "auto");
    EXPECT_EQ(store->connectedRoute()->port, 0);
}

TEST_F(ConnectStory, ChoosingAServerResyncsAndIsPreferred) {
    signIn();
    EXPECT_EQ(store->preferredNode()->id, "a");
    const int calls = m_panel.count(QStringLiteral("config"));
    Running<bool> choosing = start(store->selectNode(QStringLiteral("c")));
    EXPECT_TRUE(store->busy());
    ASSERT_TRUE(advanceUntil([&] { return choosing.done(); }, 2s));
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(m_defaults->value(QStringLiteral("VektamorSelectedNode")).toString(), "c");
    EXPECT_EQ(m_panel.count(QStringLiteral("config")) - calls, 1);
    EXPECT_EQ(m_panel.last(QStringLiteral("config"))->args.value("nodeId"), "c");
    EXPECT_EQ(store->preferredNode()->id, "c");
    // A chosen server that is not listed falls back to the fastest measured one.
    door(store).setSelectedNodeId(QStringLiteral("gone"));
    EXPECT_EQ(store->preferredNode()->id, "a");
    // Only the chosen server is a candidate then, whatever is excluded.
    door(store).setSelectedNodeId(std::nullopt);
    QList<QString> order;
    for (const VektamorNode& candidate : store->connectCandidates({QStringLiteral("a")}))
        order.append(candidate.id);
    EXPECT_EQ(order, (QList<QString>{"b", "c", "a"}));
}

TEST_F(ConnectStory, DropOutsideAWalkNotifiesOnceStopsTheMonitorAndSavesHistory) {
    signIn();
    connect();
    advance(12s);
    EXPECT_GE(store->checksTotal(), 3);
    ASSERT_FALSE(store->dayHistory().buckets.empty());
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("VektamorDayHistory")));

    EXPECT_EQ(store->lastLatencyMs(), 42.0);
    EXPECT_EQ(store->recentLossPercent(), 0);
    EXPECT_EQ(store->linkQuality(), translate("Excellent"));

    m_backend->setStatus(tunnelIdentifier(), VpnStatus::disconnected);
    ASSERT_TRUE(advanceUntil([&] { return store->status() == TunnelStatus::inactive; }, 2s));
    advance(10s);
    ASSERT_EQ(m_notifier.notices.size(), 1u);
    EXPECT_EQ(m_notifier.notices[0].identifier, "vektamor.disconnected");
    EXPECT_EQ(m_notifier.notices[0].body,
              translate("The VPN connection dropped. Your traffic is no longer protected."));
    EXPECT_EQ(store->monitorTask(), nullptr);
    EXPECT_TRUE(store->samples().empty());
    EXPECT_EQ(store->checksTotal(), 0);
    EXPECT_EQ(store->connectedRoute(), std::nullopt);
    const std::optional<VektamorDayHistory> saved =
        VektamorDayHistory::fromJson(m_defaults->value(QStringLiteral("VektamorDayHistory")).toByteArray());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, store->dayHistory());
}

TEST_F(ConnectStory, ThePanelConnectionOpensAheadOnlyWhenAConnectCanFollow) {
    // Signed out: nothing to ask the panel for.
    loadManager();
    {
        std::unique_ptr<VektamorStore> signedOut = makeStore();
        signedOut->attach(m_manager.get());
        signedOut->preparePanelConnection();
        EXPECT_EQ(m_panel.preconnects, 0);
    }

    signIn();
    store->preparePanelConnection();
    EXPECT_EQ(m_panel.preconnects, 1);

    // During a walk its own requests are under way; once connected, a press disconnects.
    silentServers = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return store->walking(); }, 1s));
    store->preparePanelConnection();
    EXPECT_EQ(m_panel.preconnects, 1);
    Running<bool> stopped = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return stopped.done() && toggled.done() && !store->walking(); }, 20s));
    silentServers.clear();
    connect();
    store->preparePanelConnection();
    EXPECT_EQ(m_panel.preconnects, 1);
}

TEST_F(ConnectStory, UserDisconnectPostsNothing) {
    signIn();
    connect();
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(
        advanceUntil([&] { return toggled.done() && store->status() == TunnelStatus::inactive; }, 5s));
    EXPECT_TRUE(m_notifier.notices.empty());
    EXPECT_EQ(store->monitorTask(), nullptr);
}

TEST_F(ConnectStory, SevereLossSwitchesExactlyOncePerSession) {
    signIn();
    connect();
    ASSERT_EQ(store->connectedRoute()->key, "a:51820");
    const int configsBefore = walkConfigCalls();
    // 40 % of every burst lost, on whichever server.
    m_probes.pingFallback = {10, 4, false};

    ASSERT_TRUE(advanceUntil([&] { return store->reconnects() == 1; }, 120s));
    ASSERT_TRUE(advanceUntil([&] { return !store->walkPending() && store->connectedRoute(); }, 30s));
    // Away from the lossy server, which was penalised once.
    EXPECT_NE(store->connectedRoute()->key, "a:51820");
    EXPECT_EQ(walkConfigCalls() - configsBefore, 1);
    EXPECT_DOUBLE_EQ(arm(QStringLiteral("a:51820"))->beta, 1.0 + 42.0 / 500.0 * 0.15 + 0.3);
    EXPECT_TRUE(sawPhase(phases, "Reconnecting…"));
    EXPECT_TRUE(m_notifier.notices.empty());

    // The new server loses as much, past the 10-minute cooldown too: no second switch.
    advance(12min);
    EXPECT_EQ(store->reconnects(), 1);
    EXPECT_EQ(walkConfigCalls() - configsBefore, 1);
    EXPECT_TRUE(store->isConnected());
}

TEST_F(ConnectStory, ThreeSilentCyclesRecoverToAnotherServer) {
    signIn();
    connect();
    ASSERT_EQ(store->connectedRoute()->key, "a:51820");
    m_probes.connectivityFallback = std::nullopt;
    // Two silent cycles only count.
    ASSERT_TRUE(advanceUntil([&] { return store->monitorMisses() == 2; }, 11s));
    advance(4s);
    EXPECT_EQ(store->monitorMisses(), 2);
    EXPECT_EQ(store->reconnects(), 0);
    // The third reconnects, away from the silent server.
    ASSERT_TRUE(advanceUntil([&] { return store->reconnects() == 1; }, 2s));
    EXPECT_TRUE(store->linkSilent());
    EXPECT_EQ(store->monitorMisses(), 0);
    m_probes.connectivityFallback = 42.0;
    ASSERT_TRUE(advanceUntil([&] { return !store->walkPending(); }, 30s));
    EXPECT_NE(store->connectedRoute()->key, "a:51820");
    EXPECT_NE(m_panel.last(QStringLiteral("config"))->args.value("nodeId"), "a");
    advance(6s);
    EXPECT_FALSE(store->linkSilent());
}

TEST_F(ConnectStory, TrafficKeepsASilentProbeFromCountingAsAMiss) {
    signIn();
    connect();
    m_probes.connectivityFallback = std::nullopt;
    for (int cycle = 0; cycle < 6; ++cycle) {
        rx += 32;
        advance(5s);
    }
    EXPECT_EQ(store->reconnects(), 0);
    EXPECT_EQ(store->monitorMisses(), 0);
}

// Silence recovery and the loss watch due in the same cycle: the second finds the first's
// switch already asked for.
TEST_F(ConnectStory, RecoveryAndLossWatchInOneCycleSwitchOnce) {
    signIn();
    connect();
    const double betaBefore = arm(QStringLiteral("a:51820"))->beta;
    m_probes.pingFallback = {10, 4, false};
    m_probes.connectivityFallback = std::nullopt;
    // Busy holds the loss watch back while its window fills, and being offline holds recovery
    // back while the silent cycles mount up.
    door(store).setBusy(true);
    m_network->applyPath(platform::NetworkPath{});
    advance(40s);
    EXPECT_EQ(store->reconnects(), 0);
    EXPECT_GE(store->monitorMisses(), 3);
    // Both are due at the next cycle.
    door(store).setBusy(false);
    platform::NetworkPath online;
    online.satisfied = true;
    m_network->applyPath(online);
    ASSERT_TRUE(advanceUntil([&] { return store->reconnects() >= 1; }, 6s));
    advance(1s);
    EXPECT_EQ(store->reconnects(), 1);
    EXPECT_DOUBLE_EQ(arm(QStringLiteral("a:51820"))->beta, betaBefore + 0.3);
}

TEST_F(ConnectStory, CancelDuringTheWaitLeavesBanditAndCountUntouched) {
    signIn();
    silentServers = {QStringLiteral("a")};
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return store->status() == TunnelStatus::active; }, 5s));
    advance(2s);
    ASSERT_TRUE(store->walking());
    Running<bool> cancelled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return toggled.done() && cancelled.done(); }, 5s));
    advance(20s);
    EXPECT_EQ(store->failedServers(), 0);
    EXPECT_EQ(arm(QStringLiteral("a:51820")), std::nullopt);
    EXPECT_FALSE(store->walking());
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->status(), TunnelStatus::inactive);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_TRUE(m_notifier.notices.empty());
}

// A walk replaced by a newer one writes nothing, even when it comes back only after the newer
// one has begun; the newer one's state stands.
TEST_F(ConnectStory, AReplacedWalkLeavesTheStoreToItsSuccessor) {
    signIn();
    backend->holdSaves = true;
    const TaskPointer first = store->startWalk({}, false);
    ASSERT_TRUE(advanceUntil([&] { return backend->heldSaves.size() == 1; }, 2s));
    const TaskPointer second = store->startWalk({}, true);
    // One write of the record at a time: the newer walk's install waits for the first one's.
    advance(1s);
    ASSERT_EQ(backend->heldSaves.size(), 1u);
    ASSERT_TRUE(store->walking());
    ASSERT_TRUE(store->busy());
    // The replaced walk's install completes now, under the newer walk, whose own write follows.
    backend->releaseSave();
    ASSERT_TRUE(advanceUntil([&] { return first->isFinished() && backend->heldSaves.size() == 1; }, 1s));
    EXPECT_FALSE(second->isFinished());
    EXPECT_TRUE(store->walking());
    EXPECT_TRUE(store->busy());
    EXPECT_TRUE(store->connectStartedAt());
    EXPECT_EQ(store->phaseText(), translate("Securing tunnel…"));
    // The newer walk goes on to connect.
    backend->holdSaves = false;
    backend->releaseSave();
    ASSERT_TRUE(advanceUntil([&] { return second->isFinished(); }, 10s));
    EXPECT_TRUE(store->isConnected());
    EXPECT_EQ(store->reconnects(), 0);
}

// A walk stopped with no successor still ends through its finishing step.
TEST_F(ConnectStory, AStoppedWalkWithoutSuccessorStillFinishes) {
    signIn();
    answerPanel = false;
    const TaskPointer walk = store->startWalk({}, false);
    ASSERT_TRUE(advanceUntil([&] { return store->walking() && store->busy(); }, 1s));
    walk->cancel();
    ASSERT_TRUE(advanceUntil([&] { return walk->isFinished(); }, 1s));
    EXPECT_FALSE(store->walking());
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->connectStartedAt(), std::nullopt);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

// Cancelling the toggle that started a walk stops that walk, which ends as any stopped walk does.
TEST_F(ConnectStory, CancellingTheToggleStopsTheWalkItStarted) {
    signIn();
    answerPanel = false;
    const TaskPointer toggle = store->requestToggleConnection();
    ASSERT_TRUE(advanceUntil([&] { return store->walking() && store->busy(); }, 1s));
    const TaskPointer walk = store->walkTask();
    ASSERT_TRUE(walk);
    toggle->cancel();
    ASSERT_TRUE(waitFor([&] { return toggle->isFinished() && walk->isFinished(); }));
    EXPECT_TRUE(walk->isCancelled());
    EXPECT_FALSE(store->walking());
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

// An account sync that comes back while a walk waits for its handshake takes the account's
// fields but leaves the walk its server: the panel's choice (C) is neither installed nor made the
// current server. The walk's success on A then leaves A installed, current and credited; a
// settings resync asked for meanwhile installs once when the walk is over.
class SyncDuringTheWait : public ConnectFixture, public testing::WithParamInterface<bool> {};

TEST_P(SyncDuringTheWait, LeavesTheWalksServer) {
    using Operation = ScriptedVpnBackend::Operation;
    const bool settingsResync = GetParam(); // else a background sync
    signIn();
    // A holds its handshake back until the sync has come back.
    silentServers = {QStringLiteral("a")};
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil(
        [&] { return store->walking() && store->status() == TunnelStatus::active && profileServer == "a"; },
        5s));
    const int saves = backend->callCount(Operation::save);
    const int configs = m_panel.count("config");

    answerPanel = false;
    if (settingsResync)
        store->chooseKillSwitch(true);
    else
        start(store->syncAccount(false));
    ASSERT_TRUE(advanceUntil([&] { return m_panel.count("config") == configs + 1; }, 1s));
    VektamorConfigResponse chosen = configFor(std::nullopt);
    chosen.selectedNode = nodes[2];
    chosen.config = tunneltest::confText(QStringLiteral("203.0.113.30:51820"));
    chosen.accountLabel = QStringLiteral("Carol");
    ASSERT_TRUE(m_panel.answer<VektamorConfigResponse>(QStringLiteral("config"), configs, chosen));
    answerPanel = true;
    advance(1s);
    ASSERT_TRUE(store->walking());
    EXPECT_EQ(store->accountLabel(), "Carol") << "the account's fields are taken";
    EXPECT_EQ(store->currentNode()->id, "a");
    EXPECT_EQ(backend->callCount(Operation::save), saves) << "nothing installed during the walk";

    silentServers.clear();
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 20s));
    ASSERT_TRUE(store->connectedRoute());
    EXPECT_EQ(store->connectedRoute()->key, "a:51820");
    EXPECT_EQ(arm(QStringLiteral("a:51820"))->trials, 1);
    EXPECT_EQ(arm(QStringLiteral("c:51820")), std::nullopt);
    EXPECT_EQ(store->currentNode()->id, "a");

    // The resync's install, once, of the walk's profile.
    advance(5s);
    EXPECT_EQ(backend->callCount(Operation::save), saves + (settingsResync ? 1 : 0));
    const platform::vpn::TunnelProviderProtocol installed =
        *m_backend->records().front().protocolConfiguration;
    EXPECT_EQ(installed.serverAddress, "198.51.100.7:51820") << "the walk's server stays installed";
    EXPECT_EQ(store->currentNode()->id, "a");
    EXPECT_EQ(store->status(), TunnelStatus::active);
    EXPECT_EQ(m_panel.count("config"), configs + 1) << "the resync asks the panel once";
}

INSTANTIATE_TEST_SUITE_P(ConnectStory, SyncDuringTheWait, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "SettingsResync" : "BackgroundSync";
                         });

// A resync whose setting the walk's own install already carries installs nothing more.
TEST_F(ConnectStory, AResyncTheWalksInstallCoversInstallsNothingMore) {
    using Operation = ScriptedVpnBackend::Operation;
    signIn();
    answerPanel = false;
    const int configs = m_panel.count("config");
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return m_panel.count("config") == configs + 1; }, 1s));
    // The setting changes while the walk waits for its profile; the resync comes back first.
    store->chooseKillSwitch(true);
    ASSERT_TRUE(advanceUntil([&] { return m_panel.count("config") == configs + 2; }, 1s));
    const int saves = backend->callCount(Operation::save);
    ASSERT_TRUE(m_panel.answer<VektamorConfigResponse>(QStringLiteral("config"), configs + 1,
                                                       configFor(std::nullopt)));
    answerPanel = true;
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 20s));
    EXPECT_EQ(store->connectedRoute()->key, "a:51820");
    advance(5s);
    EXPECT_EQ(backend->callCount(Operation::save), saves + 1) << "the walk's install only";
}

// A revoked reply to the walk's profile request ends the walk. A walk that asked with a session
// token had that session revoked: it is cleared at once with the panel's text. Without a token
// the panel may only have lost track of the device, and one silent sign-in is tried first.
class RevokedDuringTheWalk : public ConnectFixture, public testing::WithParamInterface<bool> {};

TEST_P(RevokedDuringTheWalk, EndsTheWalk) {
    const bool token = GetParam();
    handedToken = token ? QStringLiteral("tok-1") : QString();
    signIn();
    ASSERT_EQ(store->sessionToken().has_value(), token);
    answerPanel = false;
    const int before = m_panel.count("config");
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return m_panel.count("config") == before + 1; }, 1s));
    EXPECT_EQ(m_panel.last("config")->credentials.sessionToken.has_value(), token);
    ASSERT_TRUE(m_panel.answer<VektamorConfigResponse>(
        QStringLiteral("config"), before,
        VektamorAPIError::sessionRevoked(QStringLiteral("Signed out elsewhere"))));
    if (!token) {
        // The one silent sign-in, which the panel refuses as well.
        ASSERT_TRUE(advanceUntil([&] { return m_panel.count("config") == before + 2; }, 1s));
        EXPECT_TRUE(m_panel.last("config")->args.value("signIn").toBool());
        ASSERT_TRUE(m_panel.answer<VektamorConfigResponse>(QStringLiteral("config"), before + 1,
                                                           VektamorAPIError::sessionRevoked(QString())));
    }
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 5s));
    advance(2s);
    EXPECT_EQ(m_panel.count("config"), before + (token ? 1 : 2)) << "no silent sign-in after a token";
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_EQ(store->sessionToken(), std::nullopt);
    EXPECT_FALSE(store->walking());
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->errorMessage(), "Signed out elsewhere");
}

INSTANTIATE_TEST_SUITE_P(ConnectStory, RevokedDuringTheWalk, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithASessionToken" : "WithoutAToken";
                         });

TEST_F(ConnectStory, RatesDivideByTheTimeBetweenCounterReadings) {
    signIn();
    connect();
    // Moves the clock until the next cycle has sent its counters query (cycles begin exactly
    // when their sleep ends).
    const auto toNextQuery = [&] {
        const auto sent = m_backend->sentMessages().size();
        // Stops before the reply is handled, which the test times itself.
        while (true) {
            m_clock.advance(1ms);
            if (m_backend->sentMessages().size() != sent)
                return;
            QCoreApplication::processEvents();
        }
    };
    rx = 1'000'000;
    toNextQuery();
    settle();
    ASSERT_EQ(store->rxBytes(), 1'000'000u);
    // The next cycle's counters arrive 3 s after it began: 8 s after the last reading.
    rx = 1'800'000;
    toNextQuery();
    m_clock.advance(3s);
    settle();
    EXPECT_EQ(store->rxBytes(), 1'800'000u);
    EXPECT_NEAR(store->rxRate(), 100'000.0, 100.0);
}

TEST_F(ConnectStory, ADayOfMonitoringStaysBounded) {
    signIn();
    connect();
    for (int cycle = 0; cycle < 24 * 720 + 50; ++cycle) {
        rx += 1000;
        m_clock.advance(5s);
        QCoreApplication::processEvents();
    }
    settle();
    EXPECT_GT(store->checksTotal(), 24 * 720);
    EXPECT_EQ(store->samples().size(), 720u);
    EXPECT_LE(store->dayHistory().buckets.size(), 97u);
    EXPECT_GE(store->dayHistory().buckets.size(), 96u);
    EXPECT_EQ(store->lossWatch().snapshot().size(), VektamorSevereLossWatch::kRingLimit);
    EXPECT_EQ(store->reconnects(), 0);
}

} // namespace
