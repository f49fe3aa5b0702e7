// The screens' request actions against a panel that holds its answers: cancelling a request's handle
// ends its wait, as the session's end does.
#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"

namespace {

struct RequestRow {
    const char* name;
    const char* endpoint; // the panel call the request waits on
    std::function<TaskPointer(VektamorStore&)> request;
    bool (VektamorStore::*flag)() const; // its busy or loading flag; null when it has none
    std::function<void(VektamorStore&)> prepare = nullptr;
};

void PrintTo(const RequestRow& row, std::ostream* out) {
    *out << row.name;
}

VektamorDeviceSession device(const char* id) {
    VektamorDeviceSession session;
    session.sessionId = QString::fromLatin1(id);
    return session;
}

void entitleToLocalSites(VektamorStore& store) {
    VektamorOrderlessAccess access;
    access.entitled = true;
    door(store).setOrderlessValue(access);
}

class StoreActionsTest : public StoreFixture, public ::testing::WithParamInterface<RequestRow> {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        rememberAccount();
        m_store = makeStore();
        door(m_store).setIsSignedIn(true);
    }
    void TearDown() override {
        m_store.reset();
        StoreFixture::TearDown();
    }
    // Starts the row's request and waits until its panel call is held.
    std::pair<TaskPointer, std::shared_ptr<ScriptedPanelClient::Call>> startHeld(const RequestRow& row) {
        // Runs the row's prepare step first when it has one, then starts the request, keeping the
        // returned handle so the caller can cancel it.
        if (row.prepare)
            row.prepare(*m_store);
        const TaskPointer task = row.request(*m_store);
        // A call counts as held only once the panel has recorded it for the row's endpoint and it
        // has a reply set. This is EXPECT, not ASSERT, so a timeout still returns, with a possibly
        // null call that the caller's ASSERT_TRUE(call) then stops on.
        EXPECT_TRUE(waitFor([&] { return m_panel.last(row.endpoint) && m_panel.last(row.endpoint)->reply; }));
        return {task, m_panel.last(row.endpoint)};
    }
    void expectStoppedQuietly(const RequestRow& row, const TaskPointer& task,
                              const std::shared_ptr<ScriptedPanelClient::Call>& call) {
        // Only event-loop turns pass: the manual clock never moves, so no time-out can end it.
        ASSERT_TRUE(waitFor([&] { return task->isFinished(); }));
        ASSERT_TRUE(call);
        EXPECT_TRUE(call->stopped) << "the panel call was abandoned";
        // Rows whose flag is null (nodes, revokeDevice) skip this check.
        if (row.flag) {
            EXPECT_FALSE(((*m_store).*row.flag)());
        }
        // None of the three error fields may be set: an ended wait shows no message of any kind.
        EXPECT_EQ(m_store->errorMessage(), std::nullopt);
        EXPECT_EQ(m_store->devicesError(), std::nullopt);
        EXPECT_EQ(m_store->orderlessError(), std::nullopt);
    }

    std::unique_ptr<VektamorStore> m_store;
};

} // namespace

// The flag must read true while the call is held, so that its later false reading shows the cancel
// cleared it.
TEST_P(StoreActionsTest, CancellingTheHandleEndsTheWaitAndShowsNothing) {
    const RequestRow& row = GetParam();
    const auto [task, call] = startHeld(row);
    ASSERT_TRUE(call);
    if (row.flag) {
        EXPECT_TRUE(((*m_store).*row.flag)()) << "under way";
    }
    // Only the handle is cancelled here; the panel call's stopped mark must follow from that
    // alone.
    task->cancel();
    expectStoppedQuietly(row, task, call);
}

TEST_P(StoreActionsTest, TheSessionsEndStillEndsIt) {
    const RequestRow& row = GetParam();
    const auto [task, call] = startHeld(row);
    ASSERT_TRUE(call);
    // Signing out takes the place of the cancel, and the same quiet ending is expected.
    m_store->requestSignOut();
    expectStoppedQuietly(row, task, call);
}

// The name generator returns row.name, so each case is named after its row, such as "devices". The
// sync, signIn and selectNode rows all wait on "config", each with its own flag.
INSTANTIATE_TEST_SUITE_P(
    Requests, StoreActionsTest,
    ::testing::Values(
        RequestRow{"devices", "sessions", [](VektamorStore& s) { return s.requestDevices(); },
                   &VektamorStore::devicesLoading},
        RequestRow{"inbox", "inbox", [](VektamorStore& s) { return s.requestInbox(false, {}); },
                   &VektamorStore::inboxLoading},
        RequestRow{"sync", "config", [](VektamorStore& s) { return s.requestSync(); },
                   &VektamorStore::accountSyncing},
        RequestRow{
            "signIn", "config",
            [](VektamorStore& s) { return s.requestSignIn(QStringLiteral("bob"), QStringLiteral("pw")); },
            &VektamorStore::busy},
        RequestRow{"selectNode", "config",
                   [](VektamorStore& s) { return s.requestSelectNode(QStringLiteral("n1")); },
                   &VektamorStore::busy},
        RequestRow{"nodes", "nodes", [](VektamorStore& s) { return s.requestNodes(); }, nullptr},
        RequestRow{"connectionMode", "mode",
                   [](VektamorStore& s) { return s.requestConnectionMode(QStringLiteral("gaming")); },
                   &VektamorStore::connectionModeBusy},
        RequestRow{"localSites", "orderless",
                   [](VektamorStore& s) { return s.requestOrderless(true, std::nullopt); },
                   &VektamorStore::orderlessBusy, entitleToLocalSites},
        RequestRow{"revokeDevice", "revoke",
                   [](VektamorStore& s) { return s.requestRevokeDevice(device("s2")); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

class NodesRefreshTest : public StoreFixture {};

} // namespace

// A refresh of the server list that one caller started and another joined: the joiner may leave
// on its own, and the starter's cancel ends the refresh itself.
TEST_F(NodesRefreshTest, EndsWithTheRequestThatStartedIt) {
    rememberAccount();
    const auto store = makeStore();
    door(store).setIsSignedIn(true);
    const TaskPointer first = store->requestNodes();
    // Waits until exactly one "nodes" call exists before the second request is made.
    ASSERT_TRUE(waitFor([&] { return m_panel.count("nodes") == 1; }));
    const TaskPointer second = store->requestNodes();
    // Settling gives the second request time to join; the count must stay at one.
    settle();
    EXPECT_EQ(m_panel.count("nodes"), 1) << "joined, not asked again";

    // The joiner is cancelled first. It finishes, but the shared call is not stopped and the
    // starter is still unfinished.
    second->cancel();
    ASSERT_TRUE(waitFor([&] { return second->isFinished(); }));
    EXPECT_FALSE(m_panel.last("nodes")->stopped) << "the refresh goes on for the one that started it";
    EXPECT_FALSE(first->isFinished());

    // The starter's cancel stops the shared call, and route probing must be over afterwards.
    first->cancel();
    ASSERT_TRUE(waitFor([&] { return first->isFinished(); }));
    EXPECT_TRUE(m_panel.last("nodes")->stopped);
    EXPECT_FALSE(store->routeProbing());
}
