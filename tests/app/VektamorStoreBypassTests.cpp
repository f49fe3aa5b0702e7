// The bypass list's edits and their debounced live re-apply, and the dashboard layout actions.
#include "app/ConnectTestSupport.h"

#include "config/Translate.h"

using namespace std::chrono_literals;
using platform::vpn::ScriptedVpnBackend;
using platform::vpn::VpnError;
using platform::vpn::VpnErrorCode;

namespace {

using BypassStory = ConnectFixture;

// Reads the list stored under "VektamorBypassHosts"; a missing key gives an empty list.
QStringList savedHosts(platform::UserDefaults& defaults) {
    return defaults.value(QStringLiteral("VektamorBypassHosts")).toStringList();
}

TEST_F(BypassStory, AnEditWhileConnectedIsAppliedLiveWithoutARestart) {
    signIn();
    connect();
    const auto starts = m_backend->startCalls().size();
    const auto stops = m_backend->stopCalls().size();
    const auto sentBefore = m_backend->sentMessages().size();

    // A nullopt result means the entry was accepted. Surrounding spaces are trimmed, and the list
    // is saved at once, while the live apply waits for the debounce.
    EXPECT_EQ(store->addBypassEntry(QStringLiteral("  10.0.0.0/8 ")), std::nullopt);
    EXPECT_EQ(store->bypassHosts(), QStringList{"10.0.0.0/8"});
    EXPECT_EQ(savedHosts(*m_defaults), QStringList{"10.0.0.0/8"});
    // Nothing before the 0.4 s have passed.
    advance(300ms);
    EXPECT_EQ(liveUpdates, 0);
    // 300 ms plus 200 ms passes the 0.4 s debounce, so exactly one live update has been sent.
    advance(200ms);
    ASSERT_EQ(liveUpdates, 1);

    QByteArray update;
    // Scans only messages sent after the connect and keeps the last one whose first byte is
    // '\x01'. The rest of that message is read as UTF-8 config text.
    for (auto i = sentBefore; i < m_backend->sentMessages().size(); ++i) {
        if (m_backend->sentMessages()[i].message.startsWith('\x01'))
            update = m_backend->sentMessages()[i].message;
    }
    const QString conf = QString::fromUtf8(update.mid(1));
    EXPECT_TRUE(conf.contains(QStringLiteral("11.0.0.0/8")));
    EXPECT_FALSE(conf.contains(QStringLiteral("0.0.0.0/0")));
    // Six seconds on, start and stop counts still match those taken before the edit, so the tunnel
    // was never restarted.
    advance(6s);
    EXPECT_EQ(m_backend->startCalls().size(), starts);
    EXPECT_EQ(m_backend->stopCalls().size(), stops);
    EXPECT_TRUE(store->isConnected());
    EXPECT_EQ(store->errorMessage(), std::nullopt);

    // Removing it restores the profile's own routes, live again.
    store->removeBypassEntry(QStringLiteral("10.0.0.0/8"));
    advance(500ms);
    EXPECT_EQ(liveUpdates, 2);
    EXPECT_TRUE(QString::fromUtf8(m_backend->sentMessages().back().message.mid(1)).contains("0.0.0.0/0"));
    EXPECT_EQ(m_backend->startCalls().size(), starts);
}

TEST_F(BypassStory, AnUpdateTheTunnelDoesNotTakeRestartsIt) {
    signIn();
    connect();
    // The handler counts each '\x01' message and answers it with the two bytes the test scripts as
    // not taken. Every other message gets nullopt.
    m_backend->setMessageHandler(
        [this](const QString&, const QByteArray& message) -> std::optional<QByteArray> {
            if (message.startsWith('\x01')) {
                ++liveUpdates;
                return QByteArray("\x01\x01", 2);
            }
            return std::nullopt;
        });
    const auto stops = m_backend->stopCalls().size();
    store->addBypassEntry(QStringLiteral("192.0.2.1"));
    advance(1s);
    EXPECT_EQ(liveUpdates, 1);
    // The stop count growing past its earlier value shows that the refused update led to a
    // restart.
    EXPECT_GT(m_backend->stopCalls().size(), stops);
}

TEST_F(BypassStory, EditsWithinTheDebounceApplyOnce) {
    signIn();
    connect();
    // Three edits 200 ms apart give one live update, which carries only the final list.
    store->addBypassEntry(QStringLiteral("10.0.0.0/8"));
    advance(200ms);
    store->addBypassEntry(QStringLiteral("192.0.2.0/24"));
    advance(200ms);
    store->removeBypassEntry(QStringLiteral("10.0.0.0/8"));
    advance(2s);
    EXPECT_EQ(liveUpdates, 1);
    EXPECT_EQ(store->bypassHosts(), QStringList{"192.0.2.0/24"});
}

TEST_F(BypassStory, AnEditDuringAWalkLeavesTheApplyToTheWalk) {
    signIn();
    // With the panel silent, the walk stays under way while the edit is made.
    answerPanel = false;
    const TaskPointer walk = store->startWalk({}, false);
    ASSERT_TRUE(advanceUntil([&] { return store->walking(); }, 1s));
    store->addBypassEntry(QStringLiteral("10.0.0.0/8"));
    advance(1s);
    EXPECT_EQ(liveUpdates, 0);
    // The edit's apply task exists but finishes without a live update, leaving the install to the
    // walk.
    ASSERT_TRUE(store->bypassTask());
    EXPECT_TRUE(store->bypassTask()->isFinished());
    // The walk is cancelled and given time to end before the test's teardown.
    walk->cancel();
    advance(1s);
}

TEST_F(BypassStory, RefusedEntriesChangeNothing) {
    // No sign-in here, so every edit happens signed out.
    loadManager();
    store = makeStore();
    struct Case {
        const char* typed;
        const char* error;
    };
    store->addBypassEntry(QStringLiteral("Example.COM"));
    // Entries are folded to lower case, so "Example.COM" is stored as "example.com".
    ASSERT_EQ(store->bypassHosts(), QStringList{"example.com"});
    // These are refused: duplicates after trimming and case folding, a three-part address, a /33
    // prefix, and a label that starts with a hyphen. Each one's message is compared through
    // translate.
    const Case cases[] = {
        {"example.com", "Already in the list"},          {" EXAMPLE.com\n", "Already in the list"},
        {"1.2.3", "Enter a valid IP, CIDR, or domain"},  {"10.0.0.0/33", "Enter a valid IP, CIDR, or domain"},
        {"-a.com", "Enter a valid IP, CIDR, or domain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(store->addBypassEntry(QString::fromUtf8(c.typed)), translate(QString::fromUtf8(c.error)));
        EXPECT_EQ(store->bypassHosts(), QStringList{"example.com"});
    }
    // Signed out: the list is kept and saved, nothing is applied.
    EXPECT_EQ(store->bypassTask(), nullptr);
    EXPECT_EQ(savedHosts(*m_defaults), QStringList{"example.com"});
}

// A pending re-apply must not install the tunnel that signing out or a revoked session removed.
class PendingApplyTest : public ConnectFixture {
protected:
    void endSessionWithApplyPending(const std::function<Running<bool>(VektamorStore&)>& end) {
        signIn();
        connect();
        store->addBypassEntry(QStringLiteral("10.0.0.0/8"));
        const TaskPointer pending = store->bypassTask();
        ASSERT_TRUE(pending);
        // Waits up to 2 s for the ending to finish, then requires the pending apply to be
        // cancelled.
        Running<bool> ended = end(*store);
        ASSERT_TRUE(advanceUntil([&] { return ended.done(); }, 2s));
        EXPECT_TRUE(pending->isCancelled());
        // Saves are counted once the session has ended, so only saves made later would fail the
        // check.
        const int saves = m_backend->callCount(ScriptedVpnBackend::Operation::save);
        advance(2s);
        EXPECT_EQ(liveUpdates, 0);
        EXPECT_EQ(m_backend->callCount(ScriptedVpnBackend::Operation::save), saves);
        EXPECT_FALSE(store->isSignedIn());
        // The list itself stays for the next sign-in.
        EXPECT_EQ(store->bypassHosts(), QStringList{"10.0.0.0/8"});
    }
};

TEST_F(PendingApplyTest, SignOutCancelsIt) {
    endSessionWithApplyPending([](VektamorStore& s) { return start(s.signOut()); });
    // After signing out, no VPN record is left with the backend.
    EXPECT_TRUE(m_backend->records().isEmpty());
}

TEST_F(PendingApplyTest, ARevokedSessionCancelsIt) {
    endSessionWithApplyPending(
        [](VektamorStore& s) { return start(s.handleSessionRevoked(QStringLiteral("gone"), true)); });
}

// A record that could not be written takes the entry back (see the saving tests); a change the
// system refuses otherwise shows the manager's message and keeps the list.
TEST_F(BypassStory, AReapplyTheSystemRefusesShowsTheManagersMessage) {
    signIn();
    connect();
    // Only the next save fails, and with a manager error, so the message shows while the entry
    // stays in the list.
    m_backend->failNext(ScriptedVpnBackend::Operation::save, VpnError::vpn(VpnErrorCode::configurationStale));
    store->addBypassEntry(QStringLiteral("10.0.0.0/8"));
    advance(1s);
    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_EQ(store->bypassHosts(), QStringList{"10.0.0.0/8"});
}

using LayoutTest = StoreFixture;

const QStringList kHome{"steps", "routes", "mode", "kill", "local", "account", "devices"};

TEST_F(LayoutTest, OrderHiddenAndResetPerScreen) {
    auto store = makeStore();
    // With nothing stored, the order is the default that was passed in.
    EXPECT_EQ(store->blockOrder("home", kHome), kHome);

    QStringList order = moveElement(store->blockOrder("home", kHome), "devices", -1);
    store->moveBlock(order, "home");
    EXPECT_EQ(store->blockOrder("home", kHome), order);
    // The order is written at once to a map of screen name to order, stored under kLayoutOrderKey.
    EXPECT_EQ(layoutMapFromVariant(m_defaults->value(kLayoutOrderKey))->value("home"), order);

    store->toggleBlockHidden("kill", "home");
    EXPECT_TRUE(store->isBlockHidden("kill", "home"));
    // Hidden blocks are kept per screen: hiding "kill" on "home" leaves "connected" as it was.
    EXPECT_FALSE(store->isBlockHidden("kill", "connected"));
    store->toggleBlockHidden("kill", "home");
    EXPECT_FALSE(store->isBlockHidden("kill", "home"));
    // An emptied list stays as the screen's entry, and is written.
    const auto hidden = layoutMapFromVariant(m_defaults->value(kLayoutHiddenKey));
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->contains("home"));
    EXPECT_TRUE(hidden->value("home").isEmpty());

    store->toggleBlockHidden("monitor", "connected");
    store->moveBlock({"strip", "monitor"}, "connected");
    // The reset removes only the "connected" entries, both in memory and in defaults; the order
    // for "home" is kept.
    store->resetLayout("connected");
    EXPECT_FALSE(store->layoutOrder().contains("connected"));
    EXPECT_FALSE(store->layoutHidden().contains("connected"));
    EXPECT_EQ(store->blockOrder("home", kHome), order);
    EXPECT_FALSE(layoutMapFromVariant(m_defaults->value(kLayoutOrderKey))->contains("connected"));
    EXPECT_FALSE(layoutMapFromVariant(m_defaults->value(kLayoutHiddenKey))->contains("connected"));

    // A new store reads what was written.
    auto again = makeStore();
    EXPECT_EQ(again->blockOrder("home", kHome), order);
}

TEST_F(LayoutTest, ResetWritesBothKeysEvenWithoutEntries) {
    auto store = makeStore();
    // A reset with nothing stored still writes both keys.
    store->resetLayout("home");
    EXPECT_TRUE(m_defaults->contains(kLayoutOrderKey));
    EXPECT_TRUE(m_defaults->contains(kLayoutHiddenKey));
}

} // namespace
