// What the tunnel's record holds after the user changes a setting it carries (the kill switch, the
// HTTPS front, the bypass list) or after the server changes under it. The panel here behaves as
// the real one: the same profile for the same device and server, another one for another server.
#include "app/RecordTestSupport.h"

#include <random>

using namespace std::chrono_literals;
using platform::vpn::ScriptedVpnBackend;
using platform::vpn::TunnelProviderProtocol;
using platform::vpn::VpnError;

namespace {

const QString kServerA = QStringLiteral("203.0.113.10:51820");
const QString kServerB = QStringLiteral("203.0.113.20:51820");

// Item by item, as a user turns the switches on the dashboard and in the advanced settings.
using SwitchesReachTheTunnel = RecordFixture;

TEST_F(SwitchesReachTheTunnel, KillSwitchWhileConnectedIsWrittenAndRestartsTheTunnel) {
    signIn();
    connect();
    ASSERT_FALSE(record().includeAllNetworks);
    const qsizetype before = stops();

    store->chooseKillSwitch(true);
    ASSERT_TRUE(advanceUntil(
        [&] { return record().includeAllNetworks && stops() == before + 1 && store->isConnected(); }, 20s));
    EXPECT_TRUE(record().excludeLocalNetworks);
    EXPECT_EQ(store->errorMessage(), std::nullopt);

    store->chooseKillSwitch(false);
    ASSERT_TRUE(advanceUntil(
        [&] { return !record().includeAllNetworks && stops() == before + 2 && store->isConnected(); }, 20s));
    EXPECT_EQ(record().serverAddress, kServerA) << "the tunnel stays on its server";
}

TEST_F(SwitchesReachTheTunnel, KillSwitchWhileDisconnectedIsInTheRecordTheNextConnectStarts) {
    signIn();
    ASSERT_FALSE(record().includeAllNetworks);
    store->chooseKillSwitch(true);
    advance(2s);
    EXPECT_TRUE(record().includeAllNetworks);
    connect();
    EXPECT_TRUE(record().includeAllNetworks);
    EXPECT_TRUE(record().excludeLocalNetworks);
    EXPECT_TRUE(store->isConnected());
}

TEST_F(SwitchesReachTheTunnel, HttpsTransportWritesTheServersFrontWithoutARestart) {
    signIn();
    connect();
    ASSERT_FALSE(recordFront());
    const qsizetype before = stops();

    store->chooseHttpsTransport(true);
    ASSERT_TRUE(advanceUntil([&] { return recordFront().has_value(); }, 20s));
    EXPECT_EQ(recordFront()->host, QStringLiteral("front.example.com"));
    advance(2s);
    EXPECT_EQ(stops(), before) << "a new front applies from the next connect";
    EXPECT_TRUE(store->isConnected());

    store->chooseHttpsTransport(false);
    ASSERT_TRUE(advanceUntil([&] { return !recordFront().has_value(); }, 20s));
    EXPECT_EQ(stops(), before);
}

TEST_F(SwitchesReachTheTunnel, NothingChangedWritesNoNewProtocolAndRestartsNothing) {
    signIn();
    connect();
    const TunnelProviderProtocol before = record();
    const qsizetype stopsBefore = stops();
    // A background sync brings the same profile again.
    advance(61s);
    EXPECT_EQ(record(), before);
    EXPECT_EQ(stops(), stopsBefore);
}

// Automatic choice, the panel's pick silent: the walk tries it plainly, then over its HTTPS front,
// then connects to the next server. What is shown and what a later change installs stays there.
TEST_F(SwitchesReachTheTunnel, TheServerInUseStaysShownAndASettingChangeKeepsIt) {
    silentServers = {QStringLiteral("a")};
    signIn();
    Running<bool> toggled = start(store->toggleConnection());
    ASSERT_TRUE(
        advanceUntil([&] { return !m_backend->records().isEmpty() && recordFront().has_value(); }, 60s))
        << "the last resort runs over the server's front";
    EXPECT_NE(std::find(phases.begin(), phases.end(), QStringLiteral("Trying HTTPS…")), phases.end());
    EXPECT_EQ(record().serverAddress, kServerA);
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 120s));
    ASSERT_TRUE(store->isConnected());
    ASSERT_EQ(record().serverAddress, kServerB);
    ASSERT_TRUE(store->currentNode());
    EXPECT_EQ(store->currentNode()->id, QStringLiteral("b"));
    EXPECT_FALSE(recordFront()) << "the next server runs plainly";

    // The background sync gets the panel's own pick; it installs nothing and changes nothing shown.
    const int profiles = m_panel.count("config");
    advance(61s);
    ASSERT_GT(m_panel.count("config"), profiles);
    ASSERT_TRUE(store->currentNode());
    EXPECT_EQ(store->currentNode()->id, QStringLiteral("b"));

    const qsizetype before = stops();
    store->chooseKillSwitch(true);
    ASSERT_TRUE(advanceUntil(
        [&] { return record().includeAllNetworks && stops() == before + 1 && store->isConnected(); }, 20s));
    EXPECT_EQ(askedServers().last(), QStringLiteral("b")) << "the resync asks for the server in use";
    EXPECT_EQ(record().serverAddress, kServerB);
    ASSERT_TRUE(store->currentNode());
    EXPECT_EQ(store->currentNode()->id, QStringLiteral("b"));
}

// A write of the record that is refused takes back what the record does not hold, to what the last
// write that succeeded put there. Once the store is idle, the switches shown and saved are what the
// record holds.
class TakeBack : public RecordFixture {
protected:
    void expectSettledOnTheRecord() {
        ASSERT_TRUE(advanceUntil([&] { return !store->walking() && store->isConnected(); }, 60s));
        advance(5s);
        const TunnelProviderProtocol held = record();
        EXPECT_EQ(store->killSwitch(), held.includeAllNetworks) << "the kill switch shown is the record's";
        EXPECT_EQ(m_defaults->boolReading(QStringLiteral("VektamorKillSwitch")), held.includeAllNetworks);
        EXPECT_EQ(m_defaults->boolReading(QStringLiteral("VektamorHttpsTransport")), store->httpsTransport());
        EXPECT_EQ(m_defaults->value(QStringLiteral("VektamorBypassHosts")).toStringList(),
                  store->bypassHosts());
        EXPECT_EQ(held.providerConfiguration.value(kConfTextKey).toString().toStdString(),
                  expectedConf(store->bypassHosts()))
            << "the bypass list shown is the one the record was written with";
    }
};

TEST_F(TakeBack, KillSwitchOnThenOffBothRefused) {
    signIn();
    connect();
    refuseNextRecordWrite();
    store->chooseKillSwitch(true);
    store->chooseKillSwitch(false);
    refuseNextRecordWrite();
    expectSettledOnTheRecord();
    EXPECT_FALSE(store->killSwitch());
}

TEST_F(TakeBack, OnOffOnWithTheFirstRefused) {
    signIn();
    connect();
    refuseNextRecordWrite();
    store->chooseKillSwitch(true);
    store->chooseKillSwitch(false);
    store->chooseKillSwitch(true);
    expectSettledOnTheRecord();
}

TEST_F(TakeBack, ARefusedKillSwitchDoesNotUndoALaterBypassInstall) {
    signIn();
    store->chooseKillSwitch(true);
    connect();
    ASSERT_TRUE(record().includeAllNetworks);
    // The switch's write is held, then refused; the bypass edit's install comes after it.
    backend->holdSaves = true;
    store->chooseKillSwitch(false);
    ASSERT_TRUE(advanceUntil([&] { return !backend->heldSaves.empty(); }, 10s));
    ASSERT_EQ(store->addBypassEntry(QStringLiteral("10.0.0.0/8")), std::nullopt);
    advance(1s);
    refuseNextRecordWrite();
    backend->holdSaves = false;
    while (!backend->heldSaves.empty()) {
        backend->releaseSave();
        advance(500ms);
    }
    expectSettledOnTheRecord();
    EXPECT_EQ(store->bypassHosts(), QStringList{QStringLiteral("10.0.0.0/8")});
    EXPECT_EQ(store->errorMessage(), QStringLiteral("This change could not be saved."));
}

TEST_F(TakeBack, ABypassListGoesBackToTheLastListWritten) {
    signIn();
    connect();
    ASSERT_EQ(store->addBypassEntry(QStringLiteral("10.0.0.0/8")), std::nullopt);
    ASSERT_EQ(store->addBypassEntry(QStringLiteral("192.0.2.0/24")), std::nullopt);
    refuseNextRecordWrite();
    expectSettledOnTheRecord();
    EXPECT_TRUE(store->bypassHosts().isEmpty());
    // The running tunnel took the list live: it is given the record's configuration back.
    QByteArray lastUpdate;
    for (const auto& sent : m_backend->sentMessages()) {
        if (sent.message.startsWith('\x01'))
            lastUpdate = sent.message;
    }
    EXPECT_TRUE(QString::fromUtf8(lastUpdate.mid(1)).contains(QStringLiteral("0.0.0.0/0")));
}

TEST_F(TakeBack, TheResyncAfterAConnectTakesBackWithTheSameWords) {
    signIn();
    Running<bool> toggled = start(store->toggleConnection());
    // Changed once the walk has written the record and waits for the handshake: the resync is kept
    // for the walk's end.
    ASSERT_TRUE(
        advanceUntil([&] { return store->walking() && !backend->startCalls().isEmpty(); }, 20s, 50ms));
    store->chooseKillSwitch(true);
    refuseNextRecordWrite();
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, 120s));
    expectSettledOnTheRecord();
    EXPECT_FALSE(store->killSwitch());
    EXPECT_EQ(store->errorMessage(), QStringLiteral("This change could not be saved."));
}

// Many sequences of changes and refused writes, from a fixed seed.
TEST_F(TakeBack, GeneratedSequencesSettleOnTheRecord) {
    signIn();
    connect();
    const QStringList pool = {QStringLiteral("10.0.0.0/8"), QStringLiteral("192.0.2.0/24"),
                              QStringLiteral("198.18.0.0/15")};
    std::mt19937 random(20261217);
    for (int sequence = 0; sequence < 12; ++sequence) {
        SCOPED_TRACE("sequence " + std::to_string(sequence));
        std::string steps;
        for (int step = 0; step < 6; ++step) {
            switch (random() % 5) {
            case 0:
                steps += "kill ";
                store->chooseKillSwitch(!store->killSwitch());
                break;
            case 1:
                steps += "https ";
                store->chooseHttpsTransport(!store->httpsTransport());
                break;
            case 2: {
                const QString entry = pool.at(static_cast<qsizetype>(random() % pool.size()));
                steps += "bypass ";
                if (store->bypassHosts().contains(entry))
                    store->removeBypassEntry(entry);
                else
                    (void)store->addBypassEntry(entry);
                break;
            }
            default:
                steps += "refuse ";
                refuseNextRecordWrite();
                break;
            }
            advance(std::chrono::milliseconds(250 * static_cast<int>(random() % 6)));
        }
        SCOPED_TRACE(steps);
        expectSettledOnTheRecord();
        store->dismissError();
    }
}

} // namespace
