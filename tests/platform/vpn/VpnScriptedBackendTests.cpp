/*
 * Tests for ScriptedVpnBackend, driven through TunnelProviderManager the way the application uses
 * it. The tests check that save, load and remove completions come later on the main thread, that
 * saved records load back as new objects, and that scripted failures queued per operation are
 * spent in order. They also cover the status sequences a start and a stop play, provider-message
 * replies, and configuration-change signals. Each test gets a fresh backend from the fixture.
 * Because the backend reports on later turns of the event loop, every check waits with waitUntil
 * or spin.
 */
#include "VpnTestSupport.h"

#include "platform/vpn/ScriptedVpnBackend.h"
#include "platform/vpn/TunnelProviderManager.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace platform::vpn;
using vpntest::waitUntil;

namespace {

// The provider configuration holds one text entry and one uint entry, so that a reload can show
// how each kind comes back from storage; the server address is what the round-trip test compares.
TunnelProviderProtocol sampleProtocol() {
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = QStringLiteral("com.vektamor.client.tunnel");
    protocol.providerConfiguration = {{QStringLiteral("ConfText"), QStringLiteral("[Interface]\n")},
                                      {QStringLiteral("UID"), QVariant::fromValue<uint>(1000)}};
    protocol.serverAddress = QStringLiteral("198.51.100.7:51820");
    return protocol;
}

// Returns only after the save's completion has run, so backend.records() already holds the record;
// the name becomes the localized description and the manager is enabled.
TunnelProviderManager::Pointer savedManager(ScriptedVpnBackend& backend, const QString& name) {
    return vpntest::savedManager(backend, name, sampleProtocol());
}

// A new ScriptedVpnBackend per test keeps records, queued failures, start sequences and call
// counts from carrying over between tests.
class ScriptedBackendTest : public ::testing::Test {
protected:
    ScriptedVpnBackend backend;
};

} // namespace

// `returned` is set only after saveToPreferences returns, so the EXPECT inside the completion
// fails if the completion runs during the call itself.
TEST_F(ScriptedBackendTest, CompletionsRunOnceOnTheMainThreadAfterTheCallReturns) {
    auto manager = TunnelProviderManager::create(backend);
    manager->setLocalizedDescription(QStringLiteral("Vektamor"));
    int calls = 0;
    bool returned = false;
    QThread* thread = nullptr;
    manager->saveToPreferences([&](std::optional<VpnError>) {
        EXPECT_TRUE(returned);
        ++calls;
        thread = QThread::currentThread();
    });
    returned = true;
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    // After the first call, the loop runs 20 ms more so that a second call, if one were made,
    // would show up in `calls`.
    vpntest::spin(20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

// Loading all records gives fresh manager objects that carry the stored identifier, description,
// enabled flag and protocol, not the object that was saved.
TEST_F(ScriptedBackendTest, SaveGivesAnIdentifierAndLoadAllReturnsNewObjectsWithTheSavedFields) {
    auto manager = savedManager(backend, QStringLiteral("Vektamor"));
    EXPECT_FALSE(manager->identifier().isEmpty());

    std::optional<QList<TunnelProviderManager::Pointer>> loaded;
    TunnelProviderManager::loadAllFromPreferences(backend, [&](auto result) {
        ASSERT_TRUE(std::holds_alternative<QList<TunnelProviderManager::Pointer>>(result));
        loaded = std::get<0>(result);
    });
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }));
    ASSERT_EQ(loaded->size(), 1);
    const auto& copy = loaded->front();
    EXPECT_NE(copy.get(), manager.get());
    EXPECT_EQ(copy->identifier(), manager->identifier());
    EXPECT_EQ(copy->localizedDescription(), QStringLiteral("Vektamor"));
    EXPECT_TRUE(copy->isEnabled());
    ASSERT_TRUE(copy->protocolConfiguration());
    EXPECT_EQ(copy->protocolConfiguration()->serverAddress, QStringLiteral("198.51.100.7:51820"));
    // Whole numbers come back as 64-bit integers but still read as the same user id; text does not.
    const QVariant uid = copy->protocolConfiguration()->providerConfiguration.value(QStringLiteral("UID"));
    // The uint stored as 1000 still reads as 1000 after the reload, while the string "1000" gives
    // no value.
    EXPECT_EQ(asUInt32(uid), 1000u);
    EXPECT_FALSE(asUInt32(QVariant(QStringLiteral("1000"))));
    // The loaded copy's connection points back to the copy, not to the manager that saved it.
    EXPECT_EQ(copy->connection()->manager(), copy.get());
}

// savedManager never sets on-demand rules, so the first record has none; the second record sets an
// empty list explicitly and must keep it as present but empty. Records are listed in save order.
TEST_F(ScriptedBackendTest, AbsentAndEmptyOnDemandRuleListsStayDistinct) {
    auto without = savedManager(backend, QStringLiteral("A"));
    auto empty = TunnelProviderManager::create(backend);
    empty->setOnDemandRules(QList<OnDemandRule>{});
    empty->saveToPreferences([](auto) {});
    // The completion here is empty, so a non-empty identifier is what shows the save has finished.
    ASSERT_TRUE(waitUntil([&] { return !empty->identifier().isEmpty(); }));
    const auto records = backend.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_FALSE(records[0].onDemandRules.has_value());
    ASSERT_TRUE(records[1].onDemandRules.has_value());
    EXPECT_TRUE(records[1].onDemandRules->isEmpty());
}

// failNext queues errors per operation and first in, first out: the first save gets the read/write
// error and the second the plain "disk full" error. The third finds the queue empty and succeeds,
// and callCount counts all three calls, failed ones included.
TEST_F(ScriptedBackendTest, QueuedFailuresAreDeliveredInOrderThenCallsSucceed) {
    backend.failNext(ScriptedVpnBackend::Operation::save,
                     VpnError::vpn(VpnErrorCode::configurationReadWriteFailed));
    backend.failNext(ScriptedVpnBackend::Operation::save, VpnError::other(QStringLiteral("disk full")));
    auto manager = TunnelProviderManager::create(backend);
    QList<std::optional<VpnError>> results;
    for (int i = 0; i < 3; ++i)
        manager->saveToPreferences([&](std::optional<VpnError> error) { results.append(error); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->vpnCode(), VpnErrorCode::configurationReadWriteFailed);
    ASSERT_TRUE(results[1]);
    EXPECT_FALSE(results[1]->isVpnError());
    EXPECT_EQ(results[1]->localizedDescription(), QStringLiteral("disk full"));
    EXPECT_FALSE(results[2]);
    EXPECT_EQ(backend.pendingFailures(ScriptedVpnBackend::Operation::save), 0);
    EXPECT_EQ(backend.callCount(ScriptedVpnBackend::Operation::save), 3);
}

// get_if keeps only the error alternative; a list result would leave `error` empty and the wait
// would time out. code() is checked as the raw integer.
TEST_F(ScriptedBackendTest, LoadAllFailureReachesTheCompletion) {
    backend.failNext(ScriptedVpnBackend::Operation::loadAll,
                     VpnError::vpn(VpnErrorCode::configurationUnknown));
    std::optional<VpnError> error;
    TunnelProviderManager::loadAllFromPreferences(backend, [&](auto result) {
        if (auto* e = std::get_if<VpnError>(&result))
            error = *e;
    });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(error->code(), 6);
}

// The description and enabled flag are changed without a save; the reload brings back the stored
// values.
TEST_F(ScriptedBackendTest, ReloadReplacesLocalChangesWithTheSavedRecord) {
    auto manager = savedManager(backend, QStringLiteral("Vektamor"));
    manager->setLocalizedDescription(QStringLiteral("Changed locally"));
    manager->setEnabled(false);
    bool done = false;
    manager->loadFromPreferences([&](std::optional<VpnError> error) {
        EXPECT_FALSE(error);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(manager->localizedDescription(), QStringLiteral("Vektamor"));
    EXPECT_TRUE(manager->isEnabled());
}

// Removal empties the store. After that, a reload and a start both fail with configurationInvalid,
// and the start's refusal comes back at once and leaves the connection's status at invalid.
TEST_F(ScriptedBackendTest, RemovedRecordCannotBeReloadedOrStarted) {
    auto manager = savedManager(backend, QStringLiteral("Vektamor"));
    // The outer optional tells "completion not yet run" apart from "ran with no error".
    std::optional<std::optional<VpnError>> removed;
    manager->removeFromPreferences([&](std::optional<VpnError> error) { removed = error; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    EXPECT_FALSE(*removed);
    EXPECT_TRUE(backend.records().isEmpty());

    std::optional<std::optional<VpnError>> reloaded;
    manager->loadFromPreferences([&](std::optional<VpnError> error) { reloaded = error; });
    ASSERT_TRUE(waitUntil([&] { return reloaded.has_value(); }));
    ASSERT_TRUE(*reloaded);
    EXPECT_EQ((*reloaded)->vpnCode(), VpnErrorCode::configurationInvalid);

    auto refused = manager->connection()->startTunnel();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->vpnCode(), VpnErrorCode::configurationInvalid);
    EXPECT_EQ(manager->connection()->status(), VpnStatus::invalid);
}

// startTunnel returns an error only on refusal, so an empty result means it was accepted. Each
// statusDidChange on the connection is matched by one sessionStatusDidChange from the backend
// carrying the same session, and the start options are recorded unchanged in startCalls.
TEST_F(ScriptedBackendTest, StartPlaysTheStatusSequenceWithNotificationsForEverySession) {
    auto manager = savedManager(backend, QStringLiteral("Vektamor"));
    QList<VpnStatus> seen;
    QList<TunnelProviderSession*> notified;
    vpntest::recordStatuses(manager->connection(), seen);
    QObject::connect(&backend, &VpnBackend::sessionStatusDidChange,
                     [&](TunnelProviderSession* session) { notified.append(session); });

    EXPECT_EQ(manager->connection()->status(), VpnStatus::disconnected);
    const QVariantMap options{{QStringLiteral("activationAttemptId"), QStringLiteral("ID-1")}};
    EXPECT_FALSE(manager->connection()->startTunnel(options));
    // Connecting at once, as the system shows an accepted start; reported on a later turn.
    EXPECT_EQ(manager->connection()->status(), VpnStatus::connecting);
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected}));
    EXPECT_EQ(notified, (QList<TunnelProviderSession*>{manager->connection(), manager->connection()}));
    EXPECT_TRUE(manager->connection()->connectedDate());
    ASSERT_EQ(backend.startCalls().size(), 1);
    EXPECT_EQ(backend.startCalls().front().options, options);

    // A stop plays disconnecting, then disconnected, and clears the connected date.
    manager->connection()->stopTunnel();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen.mid(2), (QList<VpnStatus>{VpnStatus::disconnecting, VpnStatus::disconnected}));
    EXPECT_FALSE(manager->connection()->connectedDate());
}

// The queued sequence serves only the first start; the second start falls back to the default
// connecting, connected sequence.
TEST_F(ScriptedBackendTest, QueuedStartSequenceIsUsedOnceAndStopCancelsARunningSequence) {
    auto manager = savedManager(backend, QStringLiteral("Vektamor"));
    backend.queueStartSequence({VpnStatus::connecting, VpnStatus::disconnected});
    QList<VpnStatus> seen;
    vpntest::recordStatuses(manager->connection(), seen);
    EXPECT_FALSE(manager->connection()->startTunnel());
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), VpnStatus::disconnected);

    // With 30 ms between steps, the stop lands after connecting and before connected.
    backend.setStepInterval(30);
    seen.clear();
    EXPECT_FALSE(manager->connection()->startTunnel());
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen.front(), VpnStatus::connecting);
    manager->connection()->stopTunnel();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    // 100 ms is longer than a step, so a late connected from the cancelled sequence would have
    // time to appear.
    vpntest::spin(100);
    // The default start's "connected" never arrives after the stop.
    EXPECT_EQ(seen,
              (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::disconnecting, VpnStatus::disconnected}));
}

// Whatever sequence is queued, an accepted start reports connecting exactly once and first. A
// sequence that already begins with connecting adds no second one, and an empty sequence leaves
// only connecting. The backend's own status for the identifier already reads connecting right
// after the call.
TEST_F(ScriptedBackendTest, AnAcceptedStartIsConnectingAtOnceAndReportsConnectingOnceFirst) {
    struct Row {
        const char* name;
        QList<VpnStatus> sequence;
        QList<VpnStatus> reported;
    };
    const std::vector<Row> rows = {
        {"default",
         {VpnStatus::connecting, VpnStatus::connected},
         {VpnStatus::connecting, VpnStatus::connected}},
        {"without connecting", {VpnStatus::connected}, {VpnStatus::connecting, VpnStatus::connected}},
        {"failure",
         {VpnStatus::connecting, VpnStatus::disconnected},
         {VpnStatus::connecting, VpnStatus::disconnected}},
        {"failure without connecting",
         {VpnStatus::disconnected},
         {VpnStatus::connecting, VpnStatus::disconnected}},
        {"empty", {}, {VpnStatus::connecting}},
    };
    // SCOPED_TRACE labels each failure with its row; every row saves its own manager, so one
    // sequence is queued per start.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto manager = savedManager(backend, QString::fromLatin1(row.name));
        QList<VpnStatus> seen;
        vpntest::recordStatuses(manager->connection(), seen);
        backend.queueStartSequence(row.sequence);
        ASSERT_FALSE(manager->connection()->startTunnel());
        EXPECT_EQ(manager->connection()->status(), VpnStatus::connecting);
        EXPECT_EQ(backend.status(manager->identifier()), VpnStatus::connecting);
        ASSERT_TRUE(waitUntil([&] { return seen.size() == row.reported.size(); }));
        vpntest::spin(20);
        EXPECT_EQ(seen, row.reported);
    }
}

// The stop comes before the start's first report, so no connecting is reported at all, and only
// one stop call is recorded.
TEST_F(ScriptedBackendTest, AStopRightAfterTheStartStopsTheStartingSession) {
    auto manager = savedManager(backend, QStringLiteral("Vektamor"));
    QList<VpnStatus> seen;
    vpntest::recordStatuses(manager->connection(), seen);
    ASSERT_FALSE(manager->connection()->startTunnel());
    manager->connection()->stopTunnel();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    vpntest::spin(20);
    EXPECT_EQ(seen, (QList<VpnStatus>{VpnStatus::disconnecting, VpnStatus::disconnected}));
    EXPECT_EQ(backend.stopCalls().size(), 1);
}

// changeRecordOutside updates the stored record behind the manager, so the manager's start is
// refused as stale. After a reload it carries enabled = false and is refused as disabled. A
// manager never saved is refused as invalid.
TEST_F(ScriptedBackendTest, StartRefusals) {
    auto manager = savedManager(backend, QStringLiteral("Vektamor"));

    auto disabled = backend.records().front();
    disabled.enabled = false;
    backend.changeRecordOutside(disabled);
    // This object is now older than the stored record: stale, and after a reload disabled.
    auto stale = manager->connection()->startTunnel();
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->vpnCode(), VpnErrorCode::configurationStale);
    bool reloaded = false;
    manager->loadFromPreferences([&](auto) { reloaded = true; });
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    auto refused = manager->connection()->startTunnel();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->vpnCode(), VpnErrorCode::configurationDisabled);

    auto unsaved = TunnelProviderManager::create(backend);
    auto invalid = unsaved->connection()->startTunnel();
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->vpnCode(), VpnErrorCode::configurationInvalid);

    // The start failure is queued before the save, and saves have their own queue, so the save
    // still succeeds; the save re-enables the record and brings the manager up to date.
    backend.failNext(ScriptedVpnBackend::Operation::start, VpnError::vpnRaw(42));
    manager->setEnabled(true);
    bool saved = false;
    manager->saveToPreferences([&](auto) { saved = true; });
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    auto scripted = manager->connection()->startTunnel();
    ASSERT_TRUE(scripted);
    EXPECT_EQ(scripted->code(), 42);
    // Code 42 is outside the known set, so the error has a raw code but no vpnCode; no start in
    // this test is accepted, so startCalls stays empty.
    EXPECT_FALSE(scripted->vpnCode());
    EXPECT_TRUE(backend.startCalls().isEmpty());
}

// While disconnected, the message is refused at once and its reply handler never runs, so
// `replies` stays 0.
TEST_F(ScriptedBackendTest, ProviderMessagesNeedARunningSessionAndGetOneReplyEach) {
    auto manager = savedManager(backend, QStringLiteral("Vektamor"));
    int replies = 0;
    auto refused = manager->connection()->sendProviderMessage(QByteArray(1, '\0'), [&](auto) { ++replies; });
    ASSERT_TRUE(refused);

    // The status is set without any report. Queued replies answer first, in order (the empty one
    // stands as "no reply"), and the handler answers the third message. All replies come on later
    // turns.
    backend.setStatusSilently(manager->identifier(), VpnStatus::connected);
    backend.queueReply(QByteArray("first"));
    backend.queueReply(std::nullopt);
    backend.setMessageHandler([](const QString&, const QByteArray& message) { return message + "!"; });
    QList<std::optional<QByteArray>> got;
    for (const char* text : {"a", "b", "c"}) {
        EXPECT_FALSE(manager->connection()->sendProviderMessage(
            QByteArray(text), [&](std::optional<QByteArray> reply) { got.append(reply); }));
    }
    EXPECT_TRUE(got.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got[0], QByteArray("first"));
    EXPECT_FALSE(got[1]);
    EXPECT_EQ(got[2], QByteArray("c!"));
    EXPECT_EQ(backend.sentMessages().size(), 3);
    EXPECT_EQ(replies, 0);
}

// One configurationChanged signal is checked for each of the save, the outside change and the
// removal, waiting for the count after each step.
TEST_F(ScriptedBackendTest, ConfigurationChangesAreAnnouncedAfterSavesRemovalsAndOutsideChanges) {
    int changes = 0;
    QObject::connect(&backend, &VpnBackend::configurationChanged, [&] { ++changes; });
    auto manager = savedManager(backend, QStringLiteral("Vektamor"));
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    auto record = backend.records().front();
    record.localizedDescription = QStringLiteral("Renamed elsewhere");
    backend.changeRecordOutside(record);
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }));
    manager->removeFromPreferences([](auto) {});
    ASSERT_TRUE(waitUntil([&] { return changes == 3; }));
}

// Releasing the only Pointer right after the call still lets the save finish, store its record and
// run its completion exactly once.
TEST_F(ScriptedBackendTest, ASessionOfAReleasedManagerStillCompletesItsSave) {
    auto manager = TunnelProviderManager::create(backend);
    int calls = 0;
    manager->saveToPreferences([&](std::optional<VpnError> error) {
        EXPECT_FALSE(error);
        ++calls;
    });
    manager.reset();
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_EQ(backend.records().size(), 1);
}

// configurationStale reports code 4. Raw codes 0 and 7 and non-VPN errors have no vpnCode; raw
// code 1 has one.
TEST(VpnError, CodesOutsideTheKnownSetHaveNoVpnCode) {
    EXPECT_EQ(VpnError::vpn(VpnErrorCode::configurationStale).code(), 4);
    EXPECT_FALSE(VpnError::vpnRaw(0).vpnCode());
    EXPECT_FALSE(VpnError::vpnRaw(7).vpnCode());
    EXPECT_FALSE(VpnError::other(QStringLiteral("x")).vpnCode());
    EXPECT_TRUE(VpnError::vpnRaw(1).vpnCode());
}

// The largest 32-bit value is accepted and one above it is refused, which needs qlonglong to
// express. Negatives, doubles (even whole ones), booleans and a null QVariant give no value; zero
// is accepted.
TEST(AsUInt32, AcceptsOnlyWholeNumbersInRange) {
    EXPECT_EQ(asUInt32(QVariant(qlonglong(4294967295LL))), 4294967295u);
    EXPECT_FALSE(asUInt32(QVariant(qlonglong(4294967296LL))));
    EXPECT_FALSE(asUInt32(QVariant(-1)));
    EXPECT_FALSE(asUInt32(QVariant(1000.0)));
    EXPECT_FALSE(asUInt32(QVariant(true)));
    EXPECT_FALSE(asUInt32(QVariant()));
    EXPECT_EQ(asUInt32(QVariant(0u)), 0u);
}
