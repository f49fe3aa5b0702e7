// What the screens show is what the tunnel's record and the running tunnel hold, whatever the order
// of events: a restart of the program with the tunnel left running, a setting saved but never
// written, writes refused or held, a disconnect during a restart, a stop the tunnel ignores, edits
// made while a connect walk runs.
#include "app/RecordTestSupport.h"

using namespace std::chrono_literals;
using platform::vpn::VpnStatus;

namespace {

const QString kSecondServerEndpoint = QStringLiteral("203.0.113.20:51820");
const QString kNotSavedText = QStringLiteral("This change could not be saved.");

bool savedKillSwitch(const platform::MemoryUserDefaults& defaults) {
    return defaults.boolReading(QStringLiteral("VektamorKillSwitch"));
}

// The program ends with the tunnel running and starts again.
using AcrossARestart = RecordFixture;

// Automatic choice with the panel's pick silent: the walk connected to the second server.
TEST_F(AcrossARestart, TheServerInUseIsShownAndKept) {
    silentServers = {QStringLiteral("a")};
    signIn();
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 120s));
    ASSERT_TRUE(store->isConnected());
    ASSERT_EQ(record().serverAddress, kSecondServerEndpoint);

    restartProgram();
    ASSERT_TRUE(store->currentNode()) << "known from the record before the panel answers";
    EXPECT_EQ(store->currentNode()->id, QStringLiteral("b"));
    ASSERT_TRUE(advanceUntil([&] { return !store->nodes().isEmpty() && !store->accountSyncing(); }, 10s));
    ASSERT_TRUE(store->currentNode());
    EXPECT_EQ(store->currentNode()->id, QStringLiteral("b")) << "the restore's sync named the panel's pick";
    // A background sync installs nothing and names the panel's pick again.
    advance(61s);
    ASSERT_TRUE(store->currentNode());
    EXPECT_EQ(store->currentNode()->id, QStringLiteral("b"));

    store->chooseKillSwitch(true);
    ASSERT_TRUE(advanceUntil([&] { return record().includeAllNetworks && store->isConnected(); }, 20s));
    EXPECT_EQ(askedServers().last(), QStringLiteral("b")) << "the resync asks for the server in use";
    EXPECT_EQ(record().serverAddress, kSecondServerEndpoint);
    EXPECT_EQ(backend->running->confText, recordConf());
}

TEST_F(AcrossARestart, AKillSwitchSavedButNeverWrittenReachesTheRecordAndTheTunnel) {
    signIn();
    connect();
    // The resync's profile has not come when the program ends, and the panel is gone after.
    answerPanel = false;
    store->chooseKillSwitch(true);
    advance(1s);
    ASSERT_FALSE(record().includeAllNetworks);

    restartProgram();
    answerPanel = true;
    panelDown = true;
    ASSERT_TRUE(advanceUntil(
        [&] { return record().includeAllNetworks && backend->running->killSwitch && store->isConnected(); },
        30s));
    EXPECT_TRUE(store->killSwitch());
    EXPECT_TRUE(savedKillSwitch(*m_defaults));
    EXPECT_EQ(backend->running->confText, recordConf());
}

// The walk's last resort connected over the server's front: the tunnel left running keeps it, and
// once the tunnel is stopped the record no longer carries it.
TEST_F(AcrossARestart, ATunnelLeftOnTheLastResortKeepsItsFrontUntilItStops) {
    ASSERT_NO_FATAL_FAILURE(connectOverTheLastResort());

    restartProgram();
    advance(5s);
    EXPECT_TRUE(recordFront());
    EXPECT_TRUE(store->httpsLastResort());
    EXPECT_TRUE(backend->running->front);

    finish(start(store->toggleConnection()));
    ASSERT_TRUE(advanceUntil([&] { return store->status() == TunnelStatus::inactive; }, 20s));
    ASSERT_TRUE(advanceUntil([&] { return !recordFront().has_value(); }, 5s));
    EXPECT_FALSE(store->httpsTransport());
}

// The switches while the panel is away: its error is shown, and the flags, which need no new
// profile, still reach the record and restart the tunnel with them.
using WithThePanelAway = RecordFixture;

TEST_F(WithThePanelAway, TheKillSwitchStillReachesTheRecordAndTheTunnel) {
    signIn();
    connect();
    panelDown = true;
    store->chooseKillSwitch(true);
    ASSERT_TRUE(advanceUntil(
        [&] { return record().includeAllNetworks && backend->running->killSwitch && store->isConnected(); },
        30s));
    EXPECT_TRUE(store->errorMessage().has_value()) << "the panel's error is shown";
    EXPECT_NE(store->errorMessage(), kNotSavedText);
    EXPECT_EQ(backend->running->confText, recordConf());

    store->chooseKillSwitch(false);
    ASSERT_TRUE(advanceUntil(
        [&] { return !record().includeAllNetworks && !backend->running->killSwitch && store->isConnected(); },
        30s));
    EXPECT_FALSE(savedKillSwitch(*m_defaults));
}

// A restart of the tunnel for the kill switch, and a stop asked during it or ignored by the tunnel.
using StopAndRestart = RecordFixture;

TEST_F(StopAndRestart, ADisconnectDuringTheKillSwitchsRestartIsHonoured) {
    signIn();
    connect();
    // The session takes a while to go down, so the ring is clicked while the tunnel restarts.
    backend->setStepInterval(100);
    store->chooseKillSwitch(true);
    ASSERT_TRUE(advanceUntil([&] { return store->status() == TunnelStatus::restarting; }, 20s, 10ms));
    finish(start(store->toggleConnection()));
    // The session goes down in real time.
    ASSERT_TRUE(waitFor([&] {
        pump();
        return store->status() == TunnelStatus::inactive;
    })) << debugDescription(store->status()).toStdString();
    advance(15s);
    EXPECT_EQ(store->status(), TunnelStatus::inactive);
    EXPECT_EQ(m_manager->tunnelNamed(QStringLiteral("Vektamor"))->status(), TunnelStatus::inactive);
    EXPECT_FALSE(store->isConnected());
    EXPECT_FALSE(store->isStopping());
    EXPECT_TRUE(m_notifier.notices.empty()) << "the user's own disconnect posts no alert";
    EXPECT_TRUE(record().includeAllNetworks) << "the switch is written all the same";
}

TEST_F(StopAndRestart, AStopTheTunnelIgnoredEndsAndALaterDropAlerts) {
    signIn();
    connect();
    backend->setStopSequence({}); // the extension ignores the stop
    finish(start(store->toggleConnection()));
    EXPECT_TRUE(store->isStopping());
    advance(5s);
    EXPECT_TRUE(store->isStopping()) << "within the stop's bound the stop is still under way";
    advance(6s);
    EXPECT_FALSE(store->userStopping());
    EXPECT_TRUE(store->isConnected()) << "the ring shows the tunnel that is still up";

    advance(30s);
    backend->setStatus(tunnelIdentifier(), VpnStatus::disconnected);
    ASSERT_TRUE(advanceUntil([&] { return store->status() == TunnelStatus::inactive; }, 5s));
    EXPECT_EQ(m_notifier.notices.size(), 1u) << "a real drop is told";
}

// Writes of the record that overlap, are refused, or come while the tunnel runs.
using OverlappingWrites = RecordFixture;

// The kill switch was turned on and its resync's profile has not come when a bypass edit is applied
// live: that write carries the flags and a new conf text at once.
TEST_F(OverlappingWrites, ALiveEditThatCarriesTheFlagsRestartsTheTunnelWithThem) {
    signIn();
    connect();
    answerPanel = false;
    store->chooseKillSwitch(true);
    advance(500ms);
    ASSERT_EQ(store->addBypassEntry(QStringLiteral("10.0.0.0/8")), std::nullopt);
    ASSERT_TRUE(advanceUntil(
        [&] { return record().includeAllNetworks && backend->running->killSwitch && store->isConnected(); },
        20s));
    EXPECT_EQ(recordConf().toStdString(), expectedConf({QStringLiteral("10.0.0.0/8")}));
    EXPECT_EQ(backend->running->confText, recordConf());
}

// Edit 1's write is held (a slow disk) while edit 2 is applied; write 1 is refused, write 2 taken.
TEST_F(OverlappingWrites, AnEarlierRefusedWriteLeavesTheTunnelRunningTheRecord) {
    signIn();
    connect();
    backend->holdSaves = true;
    ASSERT_EQ(store->addBypassEntry(QStringLiteral("10.0.0.0/8")), std::nullopt);
    ASSERT_TRUE(advanceUntil([&] { return backend->heldSaves.size() == 1; }, 5s));
    ASSERT_EQ(store->addBypassEntry(QStringLiteral("192.0.2.0/24")), std::nullopt);
    advance(1s);
    refuseNextRecordWrite();
    backend->holdSaves = false;
    backend->releaseSave();
    ASSERT_TRUE(advanceUntil([&] { return !store->recordWorkPending(); }, 10s));
    advance(2s);
    const QStringList both{QStringLiteral("10.0.0.0/8"), QStringLiteral("192.0.2.0/24")};
    EXPECT_EQ(store->bypassHosts(), both);
    EXPECT_EQ(recordConf().toStdString(), expectedConf(both));
    EXPECT_EQ(backend->running->confText, recordConf()) << "the tunnel runs what its record holds";
}

// On (its write under way), off, on; the first write is refused. The user's last choice was never
// tried: it is written by the next write and stays.
TEST_F(OverlappingWrites, ATakeBackFollowsChangesNotValues) {
    signIn();
    connect();
    backend->holdSaves = true;
    store->chooseKillSwitch(true);
    ASSERT_TRUE(advanceUntil([&] { return backend->heldSaves.size() == 1; }, 10s));
    store->chooseKillSwitch(false);
    store->chooseKillSwitch(true);
    refuseNextRecordWrite();
    backend->holdSaves = false;
    backend->releaseSave();
    ASSERT_TRUE(advanceUntil([&] { return !store->recordWorkPending() && store->isConnected(); }, 30s));
    advance(2s);
    EXPECT_TRUE(store->killSwitch());
    EXPECT_TRUE(savedKillSwitch(*m_defaults));
    EXPECT_TRUE(record().includeAllNetworks);
    EXPECT_TRUE(backend->running->killSwitch);
    EXPECT_EQ(store->errorMessage(), kNotSavedText) << "the refused write is still told";
}

// The last resort is over once its tunnel stops, and the record drops its front. That write is
// refused: nothing the user chose goes back and nothing is said, and the next minute's sync tries
// it again, with the panel away.
TEST_F(OverlappingWrites, ARefusedWriteOfWhatNobodyChoseIsTriedAgainQuietly) {
    ASSERT_NO_FATAL_FAILURE(connectOverTheLastResort());

    panelDown = true;
    refuseNextRecordWrite();
    finish(start(store->toggleConnection()));
    ASSERT_TRUE(advanceUntil([&] { return store->status() == TunnelStatus::inactive; }, 20s));
    advance(5s);
    EXPECT_TRUE(recordFront()) << "the refused write left it";
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_FALSE(store->httpsTransport());
    ASSERT_TRUE(advanceUntil([&] { return !recordFront().has_value(); }, 61s));
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

// Changes made while a connect walk runs, and what the walk shows.
using DuringAWalk = RecordFixture;

TEST_F(DuringAWalk, ABypassEditAfterTheWalksInstallReachesTheRecordAndTheTunnel) {
    signIn();
    Running<bool> toggled = start(store->toggleConnection());
    // The walk has written the record and waits for the handshake.
    ASSERT_TRUE(
        advanceUntil([&] { return store->walking() && !backend->startCalls().isEmpty(); }, 20s, 50ms));
    ASSERT_EQ(store->addBypassEntry(QStringLiteral("10.0.0.0/8")), std::nullopt);
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 60s));
    ASSERT_TRUE(advanceUntil([&] { return !store->recordWorkPending(); }, 10s));
    advance(2s);
    EXPECT_EQ(recordConf().toStdString(), expectedConf({QStringLiteral("10.0.0.0/8")}));
    EXPECT_EQ(backend->running->confText, recordConf());
    EXPECT_TRUE(store->isConnected());
}

// The tunnel reports active before any handshake: the walk's texts stay while single servers fail,
// and the timer starts with the attempt that connects.
TEST_F(DuringAWalk, ItsTextsStayAndTheTimerStartsWithTheAttemptThatConnects) {
    silentServers = {QStringLiteral("a")};
    signIn();
    std::vector<std::optional<QString>> shownWhileWalking;
    QDateTime secondServerAt;
    QObject::connect(store.get(), &VektamorStore::phaseTextChanged, store.get(), [&] {
        if (store->walking())
            shownWhileWalking.push_back(store->phaseText());
        if (store->phaseText() == QStringLiteral("Trying another server…"))
            secondServerAt = store->screenNow();
    });
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 120s));
    ASSERT_TRUE(store->isConnected());
    ASSERT_TRUE(secondServerAt.isValid());
    ASSERT_FALSE(shownWhileWalking.empty());
    const auto blank = std::find(shownWhileWalking.begin(), shownWhileWalking.end(), std::nullopt);
    EXPECT_EQ(blank, shownWhileWalking.end() - 1) << "only the walk's success clears its text";
    EXPECT_NE(std::find(shownWhileWalking.begin(), shownWhileWalking.end(), QStringLiteral("Trying HTTPS…")),
              shownWhileWalking.end());
    ASSERT_TRUE(store->connectedSince());
    EXPECT_GE(*store->connectedSince(), secondServerAt) << "the timer counted the failed attempts";
}

} // namespace
