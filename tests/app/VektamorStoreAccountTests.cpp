/*
 * Tests how VektamorStore applies panel replies and drives panel calls for account data: server
 * info, connection mode, local sites (orderless access), nodes and their route probes, the inbox,
 * devices, release notes and diagnostics. It builds on StoreFixture, whose scripted panel
 * `m_panel` answers queued replies per endpoint and records each call's arguments. `m_probes`
 * fakes TCP probe timings and `m_defaults` holds settings. The `door` accessor puts a store into
 * states the tests need, such as signed in, tunnel active or a held server info. Coroutine actions
 * are run with `start` and `finish`. A parameterised suite at the end covers overlapping devices
 * requests whose replies are not applied.
 */
#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"

#include <QJsonDocument>

namespace {

VektamorDeviceSession device(const QString& id) {
    VektamorDeviceSession session;
    session.sessionId = id;
    return session;
}

class StoreAccountTest : public StoreFixture {
protected:
    // A store built after an account is remembered and then marked signed in, which the panel
    // actions below require before they send anything.
    std::unique_ptr<VektamorStore> signedInStore() {
        rememberAccount();
        auto store = makeStore();
        door(store).setIsSignedIn(true);
        return store;
    }
    static VektamorNode node(const QString& id, std::optional<QString> ip = std::nullopt,
                             std::optional<qint64> port = std::nullopt) {
        VektamorNode n;
        n.id = id;
        n.name = id;
        n.publicIp = std::move(ip);
        n.port = port;
        return n;
    }
    static VektamorServerInfo info(std::optional<bool> maintenance, std::optional<double> stamp,
                                   QString version = {}) {
        VektamorServerInfo i;
        i.maintenanceMode = maintenance;
        i.maintenanceUpdatedAt = stamp;
        if (!version.isEmpty())
            i.panelVersion = version;
        return i;
    }
};

TEST_F(StoreAccountTest, ServerInfoKeepsANewerStampedState) {
    struct Case {
        const char* name;
        std::optional<VektamorServerInfo> held;
        std::optional<VektamorServerInfo> incoming;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"nothing held", std::nullopt, info(true, 5), true},
        {"no maintenanceMode is ignored", info(false, 1000), info(std::nullopt, 2000), false},
        {"absent info", info(false, 1000), std::nullopt, false},
        {"older stamp", info(false, 1000), info(true, 900), false},
        {"same stamp, same mode", info(false, 1000), info(false, 1000, "v2"), true},
        {"same stamp, other mode", info(false, 1000), info(true, 1000), false},
        {"unstamped against a stamp", info(false, 1000), info(true, std::nullopt), false},
        {"zero stamp against a stamp", info(false, 1000), info(true, 0), false},
        {"newer stamp", info(false, 1000), info(true, 1001), true},
        {"negative stamp", info(false, 1000), info(true, -1), true},
        {"held unstamped takes anything", info(false, std::nullopt), info(true, std::nullopt), true},
    };
    const auto store = makeStore();
    // One store serves all cases; each case first puts its own held info in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        door(store).setServerInfo(c.held);
        store->applyServerInfo(c.incoming);
        const bool replaced = c.incoming && store->serverInfo() &&
                              store->serverInfo()->maintenanceMode == c.incoming->maintenanceMode &&
                              store->serverInfo()->maintenanceUpdatedAt == c.incoming->maintenanceUpdatedAt &&
                              store->serverInfo()->panelVersion == c.incoming->panelVersion;
        EXPECT_EQ(replaced, c.replaced);
    }
}

TEST_F(StoreAccountTest, ConnectionModeReplies) {
    const auto store = makeStore();
    door(store).setConnectionModeLocked(true);
    door(store).setConnectionModeMessage(QStringLiteral("old note"));
    VektamorConnectionModeResponse reply;
    reply.connectionMode = QStringLiteral("gaming");
    reply.selectable = QList<QString>{"normal", "gaming"};
    // This reply carries no locked flag and no message.
    store->applyConnectionMode(reply);
    EXPECT_EQ(store->connectionMode(), "gaming");
    EXPECT_TRUE(store->connectionModeLocked()) << "no locked keeps the value";
    EXPECT_EQ(store->connectionModeSelectable(), (QStringList{"normal", "gaming"}));
    EXPECT_FALSE(store->connectionModeMessage().has_value()) << "no message clears it";
    reply = {};
    reply.locked = false;
    // A reply with only `locked` leaves the mode as it was, so an absent mode is not treated as a
    // change.
    store->applyConnectionMode(reply);
    EXPECT_EQ(store->connectionMode(), "gaming");
    EXPECT_FALSE(store->connectionModeLocked());
}

TEST_F(StoreAccountTest, LocalSitesReplies) {
    const auto store = makeStore();
    VektamorOrderlessAccess entitled;
    entitled.entitled = true;
    entitled.country = QStringLiteral("ee");
    store->applyOrderlessAccess(entitled);
    // The country from an entitled reply is upper-cased, unlike the country picked from the list
    // later in this test.
    EXPECT_EQ(store->orderlessCountry(), "EE");

    VektamorOrderlessAccess vague;
    vague.enabled = true;
    vague.country = QStringLiteral("fi");
    store->applyOrderlessAccess(vague);
    EXPECT_EQ(store->orderlessCountry(), "EE") << "no entitled while entitled changes nothing";
    EXPECT_FALSE(store->orderless()->enabled.has_value());

    VektamorOrderlessAccess offered;
    offered.entitled = true;
    // Only the "lt" entry has its flag set, and the expected pick is "lt". So "lv", which comes
    // first, is passed over as unavailable.
    offered.countries =
        QList<VektamorOrderlessCountry>{{"lv", std::nullopt, false}, {"lt", std::nullopt, true}};
    store->applyOrderlessAccess(offered);
    EXPECT_EQ(store->orderlessCountry(), "EE") << "a chosen country stays";
    // Clearing the chosen country lets the next reply pick one again.
    store->chooseOrderlessCountry(QString());
    store->applyOrderlessAccess(offered);
    EXPECT_EQ(store->orderlessCountry(), "lt") << "the first available country, its case kept";

    VektamorOrderlessAccess revoked;
    revoked.entitled = false;
    store->applyOrderlessAccess(revoked);
    EXPECT_EQ(store->orderless()->entitled, false);
}

TEST_F(StoreAccountTest, NodesAreDeduplicatedAndProbedWhenTheTunnelIsDown) {
    const auto store = signedInStore();
    // Probe results are keyed "ip:port". Node "c" is probed on its TCP bridge port 8443, not on
    // its port 51820.
    m_probes.tcpResults.insert("198.51.100.1:443", 40);
    m_probes.tcpResults.insert("198.51.100.3:8443", 12);
    VektamorNode bridged = node("c", "198.51.100.3", 51820);
    bridged.tcpBridgePort = 8443;
    VektamorNodesResponse reply;
    reply.nodes =
        QList<VektamorNode>{node("a", "198.51.100.1", 443), node("b"), node("a", "203.0.113.9", 1), bridged};
    reply.serverInfo = info(std::nullopt, std::nullopt, "3.0");
    door(store).setServerInfo(info(false, 5));
    m_panel.queue<VektamorNodesResponse>("nodes", reply);
    finish(start(store->refreshNodes()));
    ASSERT_EQ(store->nodes().size(), 3);
    EXPECT_EQ(store->nodes()[0].publicIp, QStringLiteral("198.51.100.1")) << "the first of a repeated id";
    EXPECT_EQ(store->routeLatencies(), (RouteLatencies{{"a", 40}, {"c", 12}}));
    EXPECT_TRUE(store->routeReady());
    EXPECT_FALSE(store->routeProbing());
    // The panel version is taken from the info even though the rest of that info is ignored.
    EXPECT_EQ(store->panelVersion(), QStringLiteral("3.0"));
    EXPECT_EQ(store->serverInfo()->maintenanceUpdatedAt, 5) << "info without maintenanceMode is ignored";

    // While connected nothing is probed and the measurements stay.
    door(store).setStatus(TunnelStatus::active);
    m_probes.tcpCalls.clear();
    m_panel.queue<VektamorNodesResponse>("nodes", VektamorNodesResponse{});
    finish(start(store->refreshNodes()));
    // The empty reply still replaces the node list while connected; only probing is skipped.
    EXPECT_TRUE(store->nodes().isEmpty());
    EXPECT_TRUE(m_probes.tcpCalls.empty());
    EXPECT_EQ(store->routeLatencies().size(), 2);

    m_panel.queue<VektamorNodesResponse>("nodes", VektamorAPIError::network("offline"));
    // The seeded node shows whether the failure touched the list.
    door(store).setNodes({node("x")});
    finish(start(store->refreshNodes()));
    EXPECT_EQ(store->nodes().size(), 1) << "a failed request changes nothing";
}

TEST_F(StoreAccountTest, ASecondRefreshWhileOneRunsSendsNoSecondRequest) {
    const auto store = signedInStore();
    const auto first = start(store->refreshNodes());
    ASSERT_TRUE(waitFor([&] { return m_panel.count("nodes") == 1; }));
    // Started while the first request is held, so the second refresh must not send its own call.
    const auto second = start(store->refreshNodes());
    settle();
    EXPECT_EQ(m_panel.count("nodes"), 1);
    VektamorNodesResponse reply;
    reply.nodes = QList<VektamorNode>{node("a")};
    // The one reply completes both refreshes.
    ASSERT_TRUE(m_panel.answer<VektamorNodesResponse>("nodes", 0, reply));
    finish(first);
    finish(second);
    EXPECT_EQ(store->nodes().size(), 1);
    m_panel.queue<VektamorNodesResponse>("nodes", reply);
    finish(start(store->refreshNodes()));
    EXPECT_EQ(m_panel.count("nodes"), 2) << "a refresh after the first has ended asks again";
}

TEST_F(StoreAccountTest, InboxUnreadFallsBackToTheItemsNotRead) {
    const auto store = signedInStore();
    const auto item = [](const char* id, std::optional<bool> read) {
        VektamorInboxItem i;
        i.id = id;
        i.read = read;
        return i;
    };
    VektamorInboxResponse reply;
    // The third item has no read flag and is counted as unread, giving 2.
    reply.items = QList<VektamorInboxItem>{item("1", true), item("2", false), item("3", std::nullopt)};
    m_panel.queue<VektamorInboxResponse>("inbox", reply);
    finish(start(store->loadInbox(true, {})));
    EXPECT_EQ(store->unread(), 2);
    EXPECT_EQ(m_panel.last("inbox")->args.value("markAll"), true);
    EXPECT_FALSE(store->inboxLoading());
    reply.unread = 7;
    m_panel.queue<VektamorInboxResponse>("inbox", reply);
    // The panel's own count, when present, wins over counting items.
    finish(start(store->loadInbox(false, {"2"})));
    EXPECT_EQ(store->unread(), 7);
    reply.unread = -3;
    m_panel.queue<VektamorInboxResponse>("inbox", reply);
    finish(start(store->loadInbox(false, {})));
    EXPECT_EQ(store->unread(), 0) << "a count below zero from the panel reads as none";
    m_panel.queue<VektamorInboxResponse>("inbox", VektamorAPIError::network("offline"));
    finish(start(store->loadInbox(false, {})));
    EXPECT_EQ(store->inbox().size(), 3) << "a failure keeps the list";
    EXPECT_FALSE(store->inboxLoading());
}

TEST_F(StoreAccountTest, ActionsWithoutRememberedCredentialsDoNothing) {
    // Username without password: every action below must return without calling the panel.
    m_defaults->setValue("VektamorAccountUsername", QStringLiteral("alice")); // no password
    const auto store = makeStore();
    VektamorOrderlessAccess entitled;
    entitled.entitled = true;
    // Entitled, so the local-site actions are held back only by the missing credentials.
    door(store).setOrderlessValue(entitled);
    finish(start(store->loadInbox(false, {})));
    finish(start(store->loadDevices()));
    finish(start(store->setConnectionMode("gaming")));
    finish(start(store->setOrderless(true, QString("ee"))));
    finish(start(store->reportTunnelUp()));
    finish(start(store->refreshNodes()));
    finish(start(store->revokeDevice(device("s1"))));
    EXPECT_EQ(finish(start(store->sendDiagnostics({"line"}))),
              QStringLiteral("Sign in again to send a report."));
    EXPECT_TRUE(m_panel.calls.empty());
    EXPECT_FALSE(store->inboxLoading());
    EXPECT_EQ(store->orderlessCountry(), "");
}

TEST_F(StoreAccountTest, ConnectionModeChange) {
    const auto store = signedInStore();
    // The store starts in "normal", so asking for it again is a no-op.
    finish(start(store->setConnectionMode("normal")));
    EXPECT_TRUE(m_panel.calls.empty()) << "the current mode sends nothing";

    VektamorConnectionModeResponse reply;
    reply.connectionMode = QStringLiteral("gaming");
    m_panel.queue<VektamorConnectionModeResponse>("mode", reply);
    finish(start(store->setConnectionMode("gaming")));
    EXPECT_EQ(store->connectionMode(), "gaming");
    EXPECT_EQ(m_panel.last("mode")->args.value("mode"), "gaming");
    EXPECT_EQ(m_panel.count("config"), 0) << "no resync while the tunnel is down";
    EXPECT_FALSE(store->connectionModeBusy());

    m_panel.queue<VektamorConnectionModeResponse>("mode", VektamorAPIError::server("Not on your plan"));
    // A refused change reports the panel's message and keeps the previous mode.
    finish(start(store->setConnectionMode("dpi")));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Not on your plan"));
    EXPECT_EQ(store->connectionMode(), "gaming");
    EXPECT_FALSE(store->connectionModeBusy());

    // While connected the running tunnel takes the mode through an interactive sync.
    door(store).setStatus(TunnelStatus::active);
    reply.connectionMode = QStringLiteral("normal");
    m_panel.queue<VektamorConnectionModeResponse>("mode", reply);
    // The config reply fails. Replies are queued for every endpoint the sync might call, so none
    // of its requests waits forever. The test checks only that one config request went out and
    // that busy ends anyway.
    m_panel.queue<VektamorConfigResponse>("config", VektamorAPIError::server("busy"));
    m_panel.queue<VektamorNodesResponse>("nodes", VektamorNodesResponse{});
    m_panel.queue<VektamorConnectionModeResponse>("mode", reply);
    m_panel.queue<VektamorInboxResponse>("inbox", VektamorInboxResponse{});
    finish(start(store->setConnectionMode("normal")));
    EXPECT_EQ(m_panel.count("config"), 1);
    EXPECT_FALSE(store->connectionModeBusy());
}

TEST_F(StoreAccountTest, DevicesAndRevocation) {
    const auto store = signedInStore();
    VektamorSessionsResponse sessions;
    sessions.sessions = QList<VektamorDeviceSession>{device("s1"), device("s2")};
    m_panel.queue<VektamorSessionsResponse>("sessions", sessions);
    finish(start(store->loadDevices()));
    EXPECT_EQ(store->devices().size(), 2);
    EXPECT_FALSE(store->devicesLoading());

    m_panel.queue<VektamorSessionsResponse>("sessions", VektamorAPIError::network("offline"));
    finish(start(store->loadDevices()));
    EXPECT_EQ(store->devices().size(), 2) << "a failure keeps the list";
    // The error is the failed request's own description.
    EXPECT_EQ(store->devicesError(), VektamorAPIError::network("offline").errorDescription());

    m_panel.queue<PanelDone>("revoke", VektamorAPIError::server("Not allowed"));
    finish(start(store->revokeDevice(device("s2"))));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Not allowed"));
    EXPECT_EQ(m_panel.count("sessions"), 2) << "a failed revoke reloads nothing";

    sessions.sessions = QList<VektamorDeviceSession>{device("s1")};
    m_panel.queue<PanelDone>("revoke", PanelDone{});
    m_panel.queue<VektamorSessionsResponse>("sessions", sessions);
    // A successful revoke sends the session id and then reloads the list, which also clears the
    // earlier error.
    finish(start(store->revokeDevice(device("s2"))));
    EXPECT_EQ(m_panel.last("revoke")->args.value("sessionId"), "s2");
    EXPECT_EQ(store->devices().size(), 1);
    EXPECT_FALSE(store->devicesError().has_value());
}

TEST_F(StoreAccountTest, LocalSitesActionsNeedAnEntitledAccount) {
    const auto store = signedInStore();
    // The account is not entitled yet, so neither action reaches the panel.
    finish(start(store->setOrderless(true, QString("ee"))));
    finish(start(store->reportTunnelUp()));
    EXPECT_TRUE(m_panel.calls.empty());

    VektamorOrderlessAccess entitled;
    entitled.entitled = true;
    door(store).setOrderlessValue(entitled);
    door(store).setStatus(TunnelStatus::active);
    VektamorOrderlessAccess reply = entitled;
    reply.enabled = true;
    m_panel.queue<VektamorOrderlessAccess>("orderless", reply);
    finish(start(store->setOrderless(true, QString("ee"))));
    const auto call = m_panel.last("orderless");
    EXPECT_EQ(call->args.value("country"), "ee") << "a picked country goes as given";
    // The request tells the panel whether the tunnel is up, from the status set through the door.
    EXPECT_EQ(call->args.value("tunnelUp"), true);
    EXPECT_EQ(store->orderlessCountry(), "ee");
    EXPECT_EQ(store->orderless()->enabled, true);
    EXPECT_FALSE(store->orderlessBusy());

    m_panel.queue<VektamorOrderlessAccess>("orderless", VektamorAPIError::server("No route"));
    finish(start(store->setOrderless(false, std::nullopt)));
    EXPECT_EQ(store->orderlessError(), QStringLiteral("No route"));
    m_panel.queue<VektamorOrderlessAccess>("orderless", reply);
    // The tunnel-up report sends no `enabled` argument, and its success clears the earlier error.
    finish(start(store->reportTunnelUp()));
    EXPECT_FALSE(m_panel.last("orderless")->args.contains("enabled"));
    EXPECT_FALSE(store->orderlessError().has_value());
}

TEST_F(StoreAccountTest, ReleaseNotesAreCachedAndAnEmptyFeedKeepsTheCache) {
    const auto store = makeStore();
    VektamorReleaseEntry entry;
    entry.version = "1.4";
    entry.notes = QList<QString>{"Faster"};
    m_panel.releases = {entry};
    finish(start(store->loadReleases()));
    EXPECT_EQ(store->releases().size(), 1);
    const QVariant cached = m_defaults->value("VektamorReleases");
    // The cache is the feed as JSON array bytes under "VektamorReleases".
    ASSERT_EQ(cached.typeId(), QMetaType::QByteArray);
    EXPECT_TRUE(QJsonDocument::fromJson(cached.toByteArray()).isArray());
    m_panel.releases = {};
    finish(start(store->loadReleases()));
    EXPECT_EQ(store->releases().size(), 1);
    EXPECT_EQ(m_defaults->value("VektamorReleases"), cached);
    // A fresh store on the same defaults loads the cached entry without a panel call.
    EXPECT_EQ(makeStore()->releases().first().version, "1.4") << "read back at the next start";
}

TEST_F(StoreAccountTest, DiagnosticsReport) {
    const auto store = signedInStore();
    m_panel.queue<PanelDone>("report", PanelDone{});
    // Success returns no message; a refusal returns the panel's text, as the next call shows.
    EXPECT_EQ(finish(start(store->sendDiagnostics({"dns ok"}))), std::nullopt);
    EXPECT_EQ(m_panel.last("report")->credentials.sessionToken, QStringLiteral("tok-1"));
    m_panel.queue<PanelDone>("report", VektamorAPIError::server("Too many reports"));
    EXPECT_EQ(finish(start(store->sendDiagnostics({"dns ok"}))), QStringLiteral("Too many reports"));
}

// Overlapping devices requests: one that ends without its reply being applied (its handle was
// cancelled, or a later reply came first) leaves "loading" on while another one still runs; the
// reply that is applied ends it.
struct UnappliedDevicesRow {
    // Names the row in test names and failure output.
    const char* name;
    // Given the held first request, ends it unapplied while a later one runs; returns the index of
    // the "sessions" call still held.
    std::function<int(ScriptedPanelClient&, VektamorStore&, const TaskPointer& first)> endFirst;
};

// Lets gtest print a row by its name instead of its bytes.
void PrintTo(const UnappliedDevicesRow& row, std::ostream* out) {
    *out << row.name;
}

VektamorSessionsResponse sessionsOf(std::initializer_list<const char*> ids) {
    VektamorSessionsResponse reply;
    QList<VektamorDeviceSession> list;
    for (const char* id : ids)
        list.append(device(QString::fromLatin1(id)));
    reply.sessions = list;
    return reply;
}

class UnappliedDevicesTest : public StoreAccountTest,
                             public ::testing::WithParamInterface<UnappliedDevicesRow> {};

// Each row ends the first request without its reply being applied while another request is held.
// Answering the held one must then both end loading and set the list.
TEST_P(UnappliedDevicesTest, KeepsLoadingWhileAnotherRequestRuns) {
    const auto store = signedInStore();
    const TaskPointer first = store->requestDevices();
    // Waits until the first call is held with a pending reply handle, so the row can cancel it or
    // answer it later.
    ASSERT_TRUE(waitFor([&] { return m_panel.count("sessions") == 1 && m_panel.last("sessions")->reply; }));

    const int running = GetParam().endFirst(m_panel, *store, first);
    ASSERT_GE(running, 0);
    ASSERT_TRUE(waitFor([&] { return first->isFinished(); }));
    settle();
    // The first request has ended, yet loading stays on because another request is still held.
    EXPECT_TRUE(store->devicesLoading()) << "another devices request still runs";

    ASSERT_TRUE(m_panel.answer<VektamorSessionsResponse>("sessions", running, sessionsOf({"s7"})));
    ASSERT_TRUE(waitFor([&] { return !store->devicesLoading(); }));
    ASSERT_EQ(store->devices().size(), 1);
    // Only the last applied reply counts: the list is "s7" alone, with no entries from the
    // unapplied replies.
    EXPECT_EQ(store->devices().front().sessionId, QStringLiteral("s7"));
    EXPECT_EQ(store->devicesError(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UnappliedDevicesTest,
    ::testing::Values(
        UnappliedDevicesRow{"cancelled",
                            [](ScriptedPanelClient& panel, VektamorStore& store, const TaskPointer& first) {
                                // The second request must reach the panel before the first is
                                // cancelled. Otherwise the first would be the only one running
                                // when it ended.
                                const TaskPointer second = store.requestDevices();
                                if (!testsupport::waitUntil([&] { return panel.count("sessions") == 2; }))
                                    return -1;
                                first->cancel();
                                // Index 1 is the second "sessions" call, which stays held.
                                return 1;
                            }},
        // The first reply comes after the second's was applied and a third request went out.
        UnappliedDevicesRow{
            "stale",
            [](ScriptedPanelClient& panel, VektamorStore& store, const TaskPointer&) {
                const TaskPointer second = store.requestDevices();
                if (!testsupport::waitUntil([&] { return panel.count("sessions") == 2; }) ||
                    !panel.answer<VektamorSessionsResponse>("sessions", 1, sessionsOf({"s2"})) ||
                    !testsupport::waitUntil([&] { return second->isFinished(); }))
                    return -1;
                const TaskPointer third = store.requestDevices();
                if (!testsupport::waitUntil([&] { return panel.count("sessions") == 3; }) ||
                    !panel.answer<VektamorSessionsResponse>("sessions", 0, sessionsOf({"s1", "s3"})))
                    return -1;
                // Index 2 is the third request, still held.
                return 2;
            }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
