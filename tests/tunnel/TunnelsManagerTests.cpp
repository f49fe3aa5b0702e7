/*
 * Exercises TunnelsManager against the scripted VPN backend. It covers loading records at creation
 * and pruning orphans together with their secret-store items; adding, modifying, renaming and
 * removing tunnels; and following changes made outside through reloads. Each test calls the
 * manager asynchronously, waits for the completion, then settles so status steps and delegate
 * calls land. It then checks the backend's records, the secret store, the captured log and the
 * list delegate's calls. failNext makes the next call of an operation fail, to show that a failed
 * step leaves everything as it was. Completions must run exactly once, even when the manager or a
 * pending change goes away.
 */
#include "TunnelTestSupport.h"
#include "tunnel/BundleIdentifier.h"
#include "tunnel/ProviderConfiguration.h"
#include "tunnel/TunnelNameOrder.h"

#include <QTimer>
#include <unistd.h>

using namespace tunneltest;
using platform::vpn::ScriptedVpnBackend;
using platform::vpn::TunnelProviderProtocol;
using platform::vpn::VpnError;
using platform::vpn::VpnErrorCode;
using platform::vpn::VpnManagerRecord;
using platform::vpn::VpnStatus;
using Op = ScriptedVpnBackend::Operation;

namespace {

// The service under which tunnel items are stored; the provider bundle identifier is this followed
// by ".tunnel".
const QString kService = QStringLiteral("com.vektamor.client");

VpnManagerRecord record(const QString& name, std::optional<TunnelProviderProtocol> protocol) {
    VpnManagerRecord r;
    r.localizedDescription = name;
    r.enabled = true;
    r.protocolConfiguration = std::move(protocol);
    return r;
}

// The provider configuration carries either the conf text itself ("ConfText") or a "UID" entry;
// the optional reference becomes the protocol's password reference.
TunnelProviderProtocol protocolWith(QVariantMap configuration,
                                    std::optional<QByteArray> reference = std::nullopt) {
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = kService + ".tunnel";
    protocol.providerConfiguration = std::move(configuration);
    protocol.passwordReference = std::move(reference);
    return protocol;
}

QStringList names(const TunnelsManager& manager) {
    QStringList result;
    for (auto* tunnel : manager.tunnels())
        result.append(tunnel->name());
    return result;
}

// The nested optional tells "completion not yet called" apart from "called with no error". The
// result is nullopt on success; calls, when given, receives how many times the completion ran.
std::optional<TunnelsManagerError> modifyAndWait(TunnelsManager& manager, TunnelContainer* tunnel,
                                                 std::shared_ptr<TunnelConfiguration> configuration,
                                                 bool restartIfActive = true, int* calls = nullptr) {
    std::optional<std::optional<TunnelsManagerError>> result;
    int count = 0;
    manager.modify(tunnel, configuration, OnDemandOption::off(), false, restartIfActive,
                   [&](std::optional<TunnelsManagerError> error) {
                       ++count;
                       result = error;
                   });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    settle();
    if (calls)
        *calls = count;
    return result.value_or(std::nullopt);
}

class TunnelsManagerTest : public TunnelTest {};

TEST_F(TunnelsManagerTest, CreateKeepsKnownTunnelsAndDropsOrphans) {
    const QByteArray kept = secrets->addItem(kService, "kept", confText().toUtf8());
    const QByteArray unused = secrets->addItem(kService, "unused", "x");
    const QByteArray foreign = QByteArray("foreign-ref");
    const qlonglong uid = getuid();
    // Six records are listed. One carries its conf text inline. Three carry this user's UID: with
    // a reference the store lacks, with a reference to a stored conf text, and with no reference
    // at all. One carries another user's UID with a foreign reference, and one has no protocol.
    backend->setRecords({
        record("conf text", protocolWith({{"ConfText", confText()}})),
        record("orphan", protocolWith({{"UID", uid}}, QByteArray("missing-ref"))),
        record("verified", protocolWith({{"UID", uid}}, kept)),
        record("other user", protocolWith({{"UID", uid + 1}}, foreign)),
        record("no protocol", std::nullopt),
        record("no reference", protocolWith({{"UID", uid}})),
    });

    TunnelsManager& manager = loadManager();
    // The records with a missing reference or no reference are dropped. The other user's record
    // and the protocol-less one stay, and the list comes back sorted by name.
    EXPECT_EQ(names(manager), (QStringList{"conf text", "no protocol", "other user", "verified"}));
    EXPECT_TRUE(logContains("Removing orphaned tunnel with non-verifying keychain entry: orphan"));
    EXPECT_TRUE(logContains("Removing orphaned tunnel with non-verifying keychain entry: no reference"));
    settle();
    // The dropped records are also removed from the backend, leaving four.
    EXPECT_EQ(backend->records().size(), 4);
    EXPECT_TRUE(secrets->contains(kept));
    // The item named by the verified record survives; the item no record names is deleted.
    EXPECT_FALSE(secrets->contains(unused));
}

TEST_F(TunnelsManagerTest, CreateWithNoTunnelsDeletesEveryItemOfTheStore) {
    secrets->addItem(kService, "a", "A");
    secrets->addItem(kService, "b", "B");
    // This item lives under a different service name, so it must survive the cleanup of the tunnel
    // service below.
    const QByteArray account = secrets->addItem("com.vektamor.client.account", "user", "pw");
    TunnelsManager& manager = loadManager();
    EXPECT_EQ(manager.numberOfTunnels(), 0);
    EXPECT_EQ(secrets->references(kService), QList<QByteArray>{});
    EXPECT_TRUE(secrets->contains(account));
}

// The items an unreadable record names cannot be told from unused ones, so none goes.
TEST_F(TunnelsManagerTest, CreateKeepsEveryItemWhileARecordIsUnreadable) {
    const QByteArray kept = secrets->addItem(kService, "kept", confText().toUtf8());
    const QByteArray ofUnreadable = secrets->addItem(kService, "of the unreadable record", "x");
    backend->setRecords({record("verified", protocolWith({{"UID", qlonglong(getuid())}}, kept))});
    // The listing now also reports one record it cannot read; that count appears in the log line
    // checked below.
    backend->setUnreadableRecordCount(1);

    TunnelsManager& manager = loadManager();
    EXPECT_EQ(names(manager), QStringList{"verified"});
    settle();
    EXPECT_TRUE(secrets->contains(kept));
    EXPECT_TRUE(secrets->contains(ofUnreadable));
    EXPECT_TRUE(logContains("Keeping unused tunnel keychain items; unreadable tunnel records: 1"));
}

TEST_F(TunnelsManagerTest, CreateReportsAListingFailure) {
    // A failed listing makes create hand back an error instead of a manager.
    backend->failNext(Op::loadAll, VpnError::vpn(VpnErrorCode::configurationReadWriteFailed));
    std::optional<TunnelsManager::CreateResult> result;
    TunnelsManager::create(*backend, [&](TunnelsManager::CreateResult r) { result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<TunnelsManagerError>(*result));
    EXPECT_EQ(std::get<TunnelsManagerError>(*result).kind(),
              TunnelsManagerError::Kind::systemErrorOnListingTunnels);
    EXPECT_TRUE(logContains("Failed to load tunnel provider managers: "));
}

TEST_F(TunnelsManagerTest, AddRefusesEmptyAndTakenNamesBeforeReturning) {
    TunnelsManager& manager = loadManager();
    ASSERT_TRUE(addTunnel("Vektamor"));

    struct Row {
        const char* name;
        std::shared_ptr<TunnelConfiguration> configuration;
        TunnelsManagerError::Kind kind;
    };
    auto unnamed = makeConfiguration("x");
    // Resetting the name gives a configuration with no name at all, distinct from an empty one
    // below.
    unnamed->name.reset();
    const Row rows[] = {
        {"no name", unnamed, TunnelsManagerError::Kind::tunnelNameEmpty},
        {"empty name", makeConfiguration(""), TunnelsManagerError::Kind::tunnelNameEmpty},
        {"taken name", makeConfiguration("Vektamor"),
         TunnelsManagerError::Kind::tunnelAlreadyExistsWithThatName},
    };
    const int saves = backend->callCount(Op::save);
    for (const Row& row : rows) {
        std::optional<TunnelsManager::AddResult> result;
        manager.add(row.configuration, OnDemandOption::off(),
                    [&](TunnelsManager::AddResult r) { result = std::move(r); });
        // Checked right after add returns, without waiting, so these refusals are synchronous.
        ASSERT_TRUE(result.has_value()) << row.name;
        ASSERT_TRUE(std::holds_alternative<TunnelsManagerError>(*result)) << row.name;
        EXPECT_EQ(std::get<TunnelsManagerError>(*result).kind(), row.kind) << row.name;
    }
    // None of the refused adds reached the backend's save.
    EXPECT_EQ(backend->callCount(Op::save), saves);

    EXPECT_TRUE(addTunnel("vektamor")); // the name check is exact
    EXPECT_EQ(manager.numberOfTunnels(), 2);
}

TEST_F(TunnelsManagerTest, AddSavesAnEnabledTunnelAndReportsItsSortedIndex) {
    TunnelsManager& manager = loadManager();
    ASSERT_TRUE(addTunnel("Server 10"));
    ASSERT_TRUE(addTunnel("Server 2"));
    ASSERT_TRUE(addTunnel("server 9"));
    EXPECT_EQ(names(manager), (QStringList{"Server 2", "server 9", "Server 10"}));
    // Traced: "Server 10" lands at 0; "Server 2" sorts before it, so also at 0; "server 9" falls
    // between them, at 1.
    EXPECT_EQ(list->calls, (QStringList{"add 0", "add 0", "add 1"}));

    ASSERT_EQ(backend->records().size(), 3);
    const VpnManagerRecord stored = backend->records().first();
    EXPECT_TRUE(stored.enabled);
    // With on-demand off, the saved record carries no on-demand rules at all.
    EXPECT_FALSE(stored.onDemandRules.has_value());
    ASSERT_TRUE(stored.protocolConfiguration);
    // The conf text is stored inline in the provider configuration.
    EXPECT_TRUE(
        stored.protocolConfiguration->providerConfiguration.value("ConfText").toString().contains("[Peer]"));
}

TEST_F(TunnelsManagerTest, FailedAddChangesNothing) {
    TunnelsManager& manager = loadManager();
    backend->failNext(Op::save, VpnError::vpn(VpnErrorCode::configurationReadWriteFailed));
    std::optional<TunnelsManager::AddResult> result;
    manager.add(makeConfiguration("A"), OnDemandOption::off(),
                [&](TunnelsManager::AddResult r) { result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<TunnelsManagerError>(*result));
    EXPECT_EQ(std::get<TunnelsManagerError>(*result).kind(),
              TunnelsManagerError::Kind::systemErrorOnAddTunnel);
    EXPECT_EQ(manager.numberOfTunnels(), 0);
    EXPECT_TRUE(list->calls.isEmpty());
    EXPECT_TRUE(logContains("Add: Saving configuration failed: "));
}

TEST_F(TunnelsManagerTest, AddCompletesOnceWhenTheManagerIsGone) {
    loadManager();
    int calls = 0;
    std::optional<TunnelsManager::AddResult> result;
    manager->add(makeConfiguration("A"), OnDemandOption::off(), [&](TunnelsManager::AddResult r) {
        ++calls;
        result = std::move(r);
    });
    // The manager is destroyed while its save is still pending.
    manager.reset();
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    settle();
    EXPECT_EQ(calls, 1);
    // The add still completes, with an error rather than a tunnel.
    EXPECT_TRUE(std::holds_alternative<TunnelsManagerError>(*result));
}

TEST_F(TunnelsManagerTest, AddMultipleCountsAndReportsTheFirstFailure) {
    TunnelsManager& manager = loadManager();
    backend->failNext(Op::save, VpnError::vpn(VpnErrorCode::configurationReadWriteFailed));
    // The first add fails; the other two succeed.
    std::optional<std::pair<unsigned, std::optional<TunnelsManagerError>>> result;
    int calls = 0;
    manager.addMultiple({makeConfiguration("A"), makeConfiguration("B"), makeConfiguration("C")},
                        [&](unsigned count, std::optional<TunnelsManagerError> error) {
                            ++calls;
                            result = {count, error};
                        });
    // Observing configurations is suspended while the batch runs and is resumed once it ends
    // (checked below).
    EXPECT_FALSE(manager.isObservingConfigurations());
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    settle();
    EXPECT_EQ(calls, 1);
    // Two of the three adds count; the reported error is the first failure, from A's save.
    EXPECT_EQ(result->first, 2u);
    ASSERT_TRUE(result->second);
    EXPECT_EQ(result->second->kind(), TunnelsManagerError::Kind::systemErrorOnAddTunnel);
    EXPECT_TRUE(manager.isObservingConfigurations());
    EXPECT_EQ(names(manager), (QStringList{"B", "C"}));
}

TEST_F(TunnelsManagerTest, AddMultipleOfNothingCompletesAtOnce) {
    TunnelsManager& manager = loadManager();
    std::optional<unsigned> count;
    manager.addMultiple({}, [&](unsigned n, std::optional<TunnelsManagerError> error) {
        EXPECT_FALSE(error);
        count = n;
    });
    // An empty batch completes before addMultiple returns, with a count of 0 and observing on.
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(manager.isObservingConfigurations());
}

TEST_F(TunnelsManagerTest, ModifyWithTheSameConfigurationNeitherRewritesNorRestarts) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    ASSERT_TRUE(tunnel);
    manager.startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    list->calls.clear();

    // The stored protocol from before the modify, compared afterwards to show nothing was
    // rewritten.
    const auto protocolBefore = tunnel->tunnelProvider()->protocolConfiguration();
    EXPECT_FALSE(modifyAndWait(manager, tunnel, makeConfiguration("Vektamor"), true));
    EXPECT_EQ(tunnel->tunnelProvider()->protocolConfiguration(), protocolBefore);
    EXPECT_EQ(tunnel->status(), TunnelStatus::active);
    EXPECT_TRUE(backend->stopCalls().isEmpty());
    // Even with nothing rewritten, the list is still told of a modify at the tunnel's index.
    EXPECT_EQ(list->calls, (QStringList{"modify 0"}));
}

// The kill switch and the HTTPS front are carried by the record beside the conf text: a panel
// sends the same profile for the same device and server, so an equal configuration must still
// write a change of them. The kill-switch flags restart a running tunnel whatever else changes,
// also after a live update of a new conf text; a new front applies from the next start.
struct SettingsRow {
    const char* name;
    bool killSwitch;
    bool front;
    bool restartIfActive;
    // Whether the stored protocol must differ after the modify.
    bool rewritten;
    // Whether the running tunnel must be stopped once and started a second time.
    bool restarted;
    bool newConfiguration = false; // the conf text changes too (taken live when restartIfActive is off)
};

class ModifySettingsTest : public TunnelsManagerTest, public ::testing::WithParamInterface<SettingsRow> {};

TEST_P(ModifySettingsTest, TheRecordsSettingsAreWrittenAndTheFlagsRestart) {
    const SettingsRow& row = GetParam();
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    ASSERT_TRUE(tunnel);
    manager.startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    // The record's protocol from before the settings change; compared afterwards to tell whether
    // the modify wrote anything.
    const auto before = backend->records().first().protocolConfiguration;
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->includeAllNetworks);

    // The modify picks these settings up from the user defaults.
    defaults->setValue("VektamorKillSwitch", row.killSwitch);
    if (row.front)
        defaults->setValue("VektamorWssFront", QVariantMap{{"host", "wss.example.net"}, {"path", "/tunnel"}});
    EXPECT_FALSE(modifyAndWait(manager, tunnel,
                               row.newConfiguration ? makeConfiguration("Vektamor", 1400)
                                                    : makeConfiguration("Vektamor"),
                               row.restartIfActive));

    const auto after = backend->records().first().protocolConfiguration;
    ASSERT_TRUE(after);
    // The kill switch sets both include-all-networks and exclude-local-networks on the record.
    EXPECT_EQ(after->includeAllNetworks, row.killSwitch);
    EXPECT_EQ(after->excludeLocalNetworks, row.killSwitch);
    // The front is present exactly when its entry is in the provider configuration.
    EXPECT_EQ(after->providerConfiguration.contains("VektamorWss"), row.front);
    EXPECT_EQ(after != before, row.rewritten);
    // Whatever was written, the stored provider must still yield a tunnel configuration.
    EXPECT_EQ(tunnelConfiguration(*tunnel->tunnelProvider()) != nullptr, true);
    if (row.restarted) {
        // A restart shows as a second start call ending active again, with exactly one stop.
        EXPECT_TRUE(waitUntil(
            [&] { return backend->startCalls().size() == 2 && tunnel->status() == TunnelStatus::active; }));
        EXPECT_EQ(backend->stopCalls().size(), 1);
    } else {
        settle();
        EXPECT_EQ(tunnel->status(), TunnelStatus::active);
        EXPECT_TRUE(backend->stopCalls().isEmpty());
    }
}

// For example, "front_only" rewrites the record but leaves the tunnel running.
// "kill_switch_on_after_a_live_update" restarts although restartIfActive is off.
INSTANTIATE_TEST_SUITE_P(
    Rows, ModifySettingsTest,
    ::testing::Values(SettingsRow{"nothing_differs", false, false, true, false, false},
                      SettingsRow{"kill_switch_on", true, false, true, true, true},
                      SettingsRow{"kill_switch_on_after_a_live_update", true, false, false, true, true},
                      SettingsRow{"front_only", false, true, true, true, false},
                      SettingsRow{"both", true, true, false, true, true},
                      SettingsRow{"new_text_taken_live", false, false, false, true, false, true},
                      SettingsRow{"new_text_taken_live_and_kill_switch_on", true, false, false, true, true,
                                  true},
                      SettingsRow{"new_text_and_kill_switch_on", true, false, true, true, true, true}),
    [](const ::testing::TestParamInfo<SettingsRow>& info) { return std::string(info.param.name); });

TEST_F(TunnelsManagerTest, ModifyRestartsARunningTunnelThroughRestarting) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    manager.startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));

    QList<TunnelStatus> seen;
    // Every status change from here on is recorded, so the path the restart takes can be checked.
    QObject::connect(tunnel, &TunnelContainer::statusChanged, [&] { seen.append(tunnel->status()); });
    EXPECT_FALSE(modifyAndWait(manager, tunnel, makeConfiguration("Vektamor", 1400), true));
    ASSERT_TRUE(waitUntil(
        [&] { return backend->startCalls().size() == 2 && tunnel->status() == TunnelStatus::active; }));
    ASSERT_FALSE(seen.isEmpty());
    // The first change is to restarting, not to deactivating.
    EXPECT_EQ(seen.first(), TunnelStatus::restarting);
    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen[1], TunnelStatus::activating); // started again straight from restarting
    EXPECT_EQ(backend->stopCalls().size(), 1);
}

// Notes ride with the conf text: written when they change, without a restart; a modify that
// brings none leaves the record without them.
TEST_F(TunnelsManagerTest, NotesAreWrittenWithoutARestartAndDroppedByAModifyWithout) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    manager.startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    // Reads the notes stored with the first record's protocol configuration.
    const auto notesOf = [&] { return recordNotes(*backend->records().first().protocolConfiguration); };

    std::optional<std::optional<TunnelsManagerError>> result;
    // This overload takes record notes before the completion.
    manager.modify(tunnel, makeConfiguration("Vektamor"), OnDemandOption::off(), false, true,
                   RecordNotes{{"VektamorLastResort", true}},
                   [&](std::optional<TunnelsManagerError> error) { result = error; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(notesOf().value("VektamorLastResort"), QVariant(true));
    settle();
    EXPECT_EQ(tunnel->status(), TunnelStatus::active);
    EXPECT_TRUE(backend->stopCalls().isEmpty());

    EXPECT_FALSE(modifyAndWait(manager, tunnel, makeConfiguration("Vektamor"), true));
    // The next modify brings no notes, so the record's notes come back empty.
    EXPECT_TRUE(notesOf().isEmpty());
}

// The user's disconnect while a restart is under way: the tunnel goes down and stays down.
TEST_F(TunnelsManagerTest, AStopAskedDuringARestartEndsTheRestart) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    manager.startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    // The session takes a while to go down, so the stop comes while the tunnel is restarting.
    backend->setStepInterval(50);
    EXPECT_FALSE(modifyAndWait(manager, tunnel, makeConfiguration("Vektamor", 1400), true));
    // When the modify's completion runs, the slower session is still going down, so the tunnel is
    // restarting.
    ASSERT_EQ(tunnel->status(), TunnelStatus::restarting);

    manager.startDeactivation(tunnel);
    // The deactivation takes effect at once, before any event is processed.
    EXPECT_EQ(tunnel->status(), TunnelStatus::deactivating);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::inactive; }));
    settle();
    EXPECT_EQ(tunnel->status(), TunnelStatus::inactive);
    // Only the original start ever reached the backend; the restart never started the tunnel
    // again.
    EXPECT_EQ(backend->startCalls().size(), 1) << "started again after the stop";
}

TEST_F(TunnelsManagerTest, ModifyWithoutRestartLeavesARunningTunnelAlone) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    manager.startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    // With a new MTU but restartIfActive off, the running tunnel is neither stopped nor restarted.
    EXPECT_FALSE(modifyAndWait(manager, tunnel, makeConfiguration("Vektamor", 1400), false));
    EXPECT_EQ(tunnel->status(), TunnelStatus::active);
    EXPECT_TRUE(backend->stopCalls().isEmpty());
}

TEST_F(TunnelsManagerTest, ModifyOfAnInactiveTunnelOnlySaves) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    EXPECT_FALSE(modifyAndWait(manager, tunnel, makeConfiguration("Vektamor", 1400), true));
    EXPECT_EQ(tunnel->status(), TunnelStatus::inactive);
    EXPECT_TRUE(backend->startCalls().isEmpty());
    // The new MTU reaches the stored conf text, though the tunnel stays inactive and is not
    // started.
    EXPECT_TRUE(backend->records()
                    .first()
                    .protocolConfiguration->providerConfiguration.value("ConfText")
                    .toString()
                    .contains("1400"));
}

TEST_F(TunnelsManagerTest, RenameMovesTheTunnelAndRefusesATakenName) {
    TunnelsManager& manager = loadManager();
    addTunnel("Alpha");
    TunnelContainer* beta = addTunnel("Beta");
    list->calls.clear();

    // "Beta" renamed to "Aardvark" moves from index 1 to 0. Only the first two list calls are
    // pinned: the move, then a modify at the new index.
    EXPECT_FALSE(modifyAndWait(manager, beta, makeConfiguration("Aardvark")));
    EXPECT_EQ(names(manager), (QStringList{"Aardvark", "Alpha"}));
    EXPECT_EQ(list->calls.mid(0, 2), (QStringList{"move 1 0", "modify 0"}));

    // Renaming to a name another tunnel holds is refused, and the tunnel keeps its current name.
    std::optional<TunnelsManagerError> error = modifyAndWait(manager, beta, makeConfiguration("Alpha"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TunnelsManagerError::Kind::tunnelAlreadyExistsWithThatName);
    EXPECT_EQ(beta->name(), "Aardvark");
}

TEST_F(TunnelsManagerTest, FailedModifyLeavesTheTunnelAsSaved) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    const auto configurationBefore = tunnel->storedConfiguration();
    const auto recordBefore = tunnel->tunnelProvider()->record();
    list->calls.clear();

    backend->failNext(Op::save, VpnError::vpn(VpnErrorCode::configurationReadWriteFailed));
    std::optional<TunnelsManagerError> error =
        modifyAndWait(manager, tunnel, makeConfiguration("Renamed", 1400));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TunnelsManagerError::Kind::systemErrorOnModifyTunnel);
    EXPECT_TRUE(logContains("Modify: Saving configuration failed: "));
    EXPECT_EQ(tunnel->name(), "Vektamor");
    EXPECT_EQ(tunnel->tunnelProvider()->record(), recordBefore);
    // The tunnel still holds the very same configuration object, not merely an equal one.
    EXPECT_EQ(tunnel->storedConfiguration().get(), configurationBefore.get());
    EXPECT_TRUE(list->calls.isEmpty());
    EXPECT_EQ(manager.tunnelNamed("Renamed"), nullptr);
}

TEST_F(TunnelsManagerTest, PreviousKeychainItemGoesOnlyAfterASuccessfulSave) {
    // A tunnel from an older installation whose configuration lives in a keychain item.
    const QByteArray reference = secrets->addItem(kService, "old", confText().toUtf8());
    backend->setRecords({record("Vektamor", protocolWith({{"UID", qlonglong(getuid())}}, reference))});
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = manager.tunnelNamed("Vektamor");
    ASSERT_TRUE(tunnel);
    ASSERT_TRUE(tunnel->storedConfiguration());

    backend->failNext(Op::save, VpnError::vpn(VpnErrorCode::configurationReadWriteFailed));
    // The failing save reports an error, and the tunnel keeps its old item and its reference to
    // it.
    EXPECT_TRUE(modifyAndWait(manager, tunnel, makeConfiguration("Vektamor", 1400)));
    EXPECT_TRUE(secrets->contains(reference));
    EXPECT_EQ(tunnel->tunnelProvider()->protocolConfiguration()->passwordReference, reference);

    EXPECT_FALSE(modifyAndWait(manager, tunnel, makeConfiguration("Vektamor", 1400)));
    // After a save succeeds, the item the tunnel used before is deleted.
    EXPECT_FALSE(secrets->contains(reference));
}

TEST_F(TunnelsManagerTest, SwitchingOnDemandOnStopsARunningTunnelFirst) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    manager.startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));

    int calls = 0;
    std::optional<TunnelsManagerError> error;
    manager.modify(tunnel, makeConfiguration("Vektamor"), OnDemandOption::ethernetOnly(), false, true,
                   [&](std::optional<TunnelsManagerError> e) {
                       ++calls;
                       error = e;
                   });
    // The completion does not run before modify returns; the stop has already been asked for.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(backend->stopCalls().size(), 1);
    // The completion only runs once the tunnel has gone down and the change has been saved.
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(error);
    EXPECT_EQ(tunnel->status(), TunnelStatus::inactive);
    EXPECT_TRUE(tunnel->isActivateOnDemandEnabled());
    EXPECT_TRUE(backend->records().first().onDemandEnabled);
    ASSERT_TRUE(backend->records().first().onDemandRules);
    // The ethernet-only option is saved as two on-demand rules.
    EXPECT_EQ(backend->records().first().onDemandRules->size(), 2);
}

TEST_F(TunnelsManagerTest, DeferredModifyCompletesOnceWhenTheTunnelGoesAway) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    manager.startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    backend->setStopSequence({VpnStatus::disconnecting}); // never reports disconnected

    int calls = 0;
    std::optional<TunnelsManagerError> error;
    manager.modify(tunnel, makeConfiguration("Vektamor"), OnDemandOption::ethernetOnly(), false, true,
                   [&](std::optional<TunnelsManagerError> e) {
                       ++calls;
                       error = e;
                   });
    // Since the stop never completes, the first modify stays pending.
    settle();
    EXPECT_EQ(calls, 0);
    // A second modify replaces the pending one: the first still gets its answer.
    EXPECT_FALSE(modifyAndWait(manager, tunnel, makeConfiguration("Vektamor")));
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    settle();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    // The replaced modify completes with a modify error, and only once.
    EXPECT_EQ(error->kind(), TunnelsManagerError::Kind::systemErrorOnModifyTunnel);
}

TEST_F(TunnelsManagerTest, RemoveTellsTheDelegateAndDropsTheRecord) {
    TunnelsManager& manager = loadManager();
    addTunnel("A");
    TunnelContainer* b = addTunnel("B");
    list->calls.clear();
    std::optional<std::optional<TunnelsManagerError>> result;
    // B stands at index 1, so the list must first be told "remove 1".
    manager.remove(b, [&](std::optional<TunnelsManagerError> error) { result = error; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    settle();
    EXPECT_FALSE(*result);
    EXPECT_EQ(names(manager), QStringList{"A"});
    EXPECT_EQ(list->calls.first(), "remove 1");
    EXPECT_EQ(backend->records().size(), 1);
}

TEST_F(TunnelsManagerTest, FailedRemoveKeepsTheTunnelAndItsKeychainItem) {
    const QByteArray reference = secrets->addItem(kService, "old", confText().toUtf8());
    backend->setRecords({record("Vektamor", protocolWith({{"UID", qlonglong(getuid())}}, reference))});
    TunnelsManager& manager = loadManager();
    TunnelContainer* tunnel = manager.tunnelNamed("Vektamor");
    ASSERT_TRUE(tunnel);

    backend->failNext(Op::remove, VpnError::vpn(VpnErrorCode::configurationReadWriteFailed));
    std::optional<std::optional<TunnelsManagerError>> result;
    manager.remove(tunnel, [&](std::optional<TunnelsManagerError> error) { result = error; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // The failed remove reports an error, keeps the tunnel and its item, and tells the list
    // nothing.
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->kind(), TunnelsManagerError::Kind::systemErrorOnRemoveTunnel);
    EXPECT_EQ(manager.numberOfTunnels(), 1);
    EXPECT_TRUE(secrets->contains(reference));
    EXPECT_TRUE(list->calls.isEmpty());

    result.reset();
    // A retry of the same remove succeeds, and only then is the item deleted.
    manager.remove(tunnel, [&](std::optional<TunnelsManagerError> error) { result = error; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(secrets->contains(reference));
}

TEST_F(TunnelsManagerTest, RemoveMultipleStopsAtTheFirstFailure) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* a = addTunnel("A");
    TunnelContainer* b = addTunnel("B");
    TunnelContainer* c = addTunnel("C");
    int calls = 0;
    std::optional<std::optional<TunnelsManagerError>> result;
    manager.removeMultiple({a, b, c}, [&](std::optional<TunnelsManagerError> error) {
        ++calls;
        result = error;
    });
    // Observing configurations is suspended for the batch and resumed once it ends.
    EXPECT_FALSE(manager.isObservingConfigurations());
    // B vanishes behind the manager's back, so its removal fails: A goes, C is not tried.
    backend->removeRecordOutside(b->tunnelProvider()->identifier());
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    settle();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->kind(), TunnelsManagerError::Kind::systemErrorOnRemoveTunnel);
    EXPECT_TRUE(manager.isObservingConfigurations());
    EXPECT_EQ(backend->records().size(), 1);
    EXPECT_EQ(names(manager), QStringList{"C"}); // the closing reload dropped B
}

TEST_F(TunnelsManagerTest, ReloadFollowsChangesMadeOutside) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* a = addTunnel("A");
    addTunnel("B");
    list->calls.clear();

    // The reload that follows a change made outside tells the list of the removal at index 0.
    backend->removeRecordOutside(a->tunnelProvider()->identifier());
    ASSERT_TRUE(waitUntil([&] { return manager.numberOfTunnels() == 1; }));
    EXPECT_EQ(list->calls, QStringList{"remove 0"});

    VpnManagerRecord outside = record("C", std::nullopt);
    auto configuration = makeConfiguration("C");
    // Builds the protocol as the manager would, without a secret-store reference.
    outside.protocolConfiguration = makeTunnelProviderProtocol(*configuration, std::nullopt).protocol;
    backend->changeRecordOutside(outside);
    ASSERT_TRUE(waitUntil([&] { return manager.numberOfTunnels() == 2; }));
    EXPECT_EQ(names(manager), (QStringList{"B", "C"}));
    // C sorts after B, so the list is told of an add at index 1.
    EXPECT_EQ(list->calls.last(), "add 1");
    ASSERT_TRUE(manager.tunnelNamed("C")->storedConfiguration());
}

// A list read before one of our writes began holds the tunnel as it was: merged, it would replace
// the tunnel being modified by a new one with the old settings, and whoever watches the tunnel
// would lose it. It is read again after the write; a change made outside still comes through.
TEST_F(TunnelsManagerTest, AReloadReadBeforeOurWriteNeitherReplacesNorLosesAnything) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* a = addTunnel("A");
    TunnelContainer* b = addTunnel("B");
    list->calls.clear();

    manager.reload(); // reads the list now, merges on a later turn
    VpnManagerRecord outside = b->tunnelProvider()->record();
    auto changedOutside = makeConfiguration("B", 1400);
    outside.protocolConfiguration = makeTunnelProviderProtocol(*changedOutside, std::nullopt).protocol;
    backend->changeRecordOutside(outside);
    EXPECT_FALSE(modifyAndWait(manager, a, makeConfiguration("A", 1420), false));
    // Waits until the later reload has replaced B with a new object carrying the outside change.
    ASSERT_TRUE(waitUntil([&] { return manager.numberOfTunnels() == 2 && manager.tunnelNamed("B") != b; }));
    settle();

    EXPECT_EQ(manager.tunnelNamed("A"), a) << "the tunnel being modified stays the same object";
    EXPECT_EQ(a->storedConfiguration()->interface.mtu, 1420);
    EXPECT_EQ(manager.tunnelNamed("B")->storedConfiguration()->interface.mtu, 1400) << "the outside change";
    // A's modify shows as "modify 0". B's outside change arrives as a removal at 1 followed by an
    // add at 1.
    EXPECT_EQ(list->calls, (QStringList{"modify 0", "remove 1", "add 1"}));
}

// Each added tunnel stands where sorting the whole list would put it (after the names that
// compare equal to its own), and the list is told once per tunnel, at the index it stands at then.
TEST_F(TunnelsManagerTest, AddedTunnelsStandWhereSortingPutsThemAndAreToldOnce) {
    TunnelsManager& manager = loadManager();
    class Told : public TunnelsManagerListDelegate {
    public:
        explicit Told(TunnelsManager& manager) : m_manager(manager) {}
        void didAddTunnel(int index) override { added.append(m_manager.tunnel(index)->name()); }
        void didModifyTunnel(int) override { others.append(QStringLiteral("modify")); }
        void didMoveTunnel(int, int) override { others.append(QStringLiteral("move")); }
        void didRemoveTunnel(int) override { others.append(QStringLiteral("remove")); }
        QStringList added;
        QStringList others;

    private:
        TunnelsManager& m_manager;
    };
    auto told = std::make_shared<Told>(manager);
    manager.setTunnelsListDelegate(told);
    // Some of these names compare equal, such as "A", "a" and "á", or "B 1" and "b 01". Each must
    // land after the equal names already listed, as stable_sort of the input order would place it.
    const QStringList names = {"Server 10", "server 9", "b",    "A", "Server 2", "a",
                               "\u00e1",    "B 1",      "b 01", "z", "Z 0"};
    QList<std::shared_ptr<TunnelConfiguration>> configurations;
    for (const QString& name : names)
        configurations.append(makeConfiguration(name));
    std::optional<unsigned> count;
    manager.addMultiple(configurations, [&](unsigned n, std::optional<TunnelsManagerError> error) {
        EXPECT_FALSE(error);
        count = n;
    });
    ASSERT_TRUE(waitUntil([&] { return count.has_value() && manager.isObservingConfigurations(); }));
    settle();
    EXPECT_EQ(*count, unsigned(names.size()));
    // Adds are reported in input order, each name read at the index the list was told of at that
    // moment.
    EXPECT_EQ(told->added, names);
    EXPECT_TRUE(told->others.isEmpty());
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), tunnelNameLess);
    EXPECT_EQ(::names(manager), sorted);
    for (const QString& name : names) {
        ASSERT_TRUE(manager.tunnelNamed(name)) << name.toStdString();
        // Among names that compare equal, the lookup by exact name still finds each tunnel.
        EXPECT_EQ(manager.tunnelNamed(name)->name(), name);
    }
}

// Adds under way at once still take names as adding one after another would: a repeated name is
// taken by the first, unless the first failed.
TEST_F(TunnelsManagerTest, AddMultipleTakesNamesAsIfAddingOneAfterAnother) {
    using Kind = TunnelsManagerError::Kind;
    struct Case {
        const char* name;
        QStringList listed;
        int failingSaves;
        QStringList added;
        unsigned count;
        std::optional<Kind> error;
        QStringList names;
    };
    // Traces. In the first case, A and B are added and the repeated A is refused, giving count 2.
    // In the second, A's save fails, B is added and the repeat of A takes the name, again count 2,
    // with the save error. In the third, the listed name is refused and only C is added.
    const Case cases[] = {
        {"a repeat is taken by the first",
         {},
         0,
         {"A", "B", "A"},
         2,
         Kind::tunnelAlreadyExistsWithThatName,
         {"A", "B"}},
        {"a repeat of a failed add is added",
         {},
         1,
         {"A", "B", "A"},
         2,
         Kind::systemErrorOnAddTunnel,
         {"A", "B"}},
        {"a listed name is taken",
         {"Listed"},
         0,
         {"Listed", "C"},
         1,
         Kind::tunnelAlreadyExistsWithThatName,
         {"C", "Listed"}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty backend and a fresh manager, so cases share no tunnels.
        backend->setRecords({});
        TunnelsManager& manager = loadManager();
        for (const QString& name : c.listed)
            addTunnel(name);
        if (c.failingSaves)
            backend->failNext(Op::save, VpnError::vpn(VpnErrorCode::configurationReadWriteFailed),
                              c.failingSaves);
        QList<std::shared_ptr<TunnelConfiguration>> configurations;
        for (const QString& name : c.added)
            configurations.append(makeConfiguration(name));
        std::optional<std::pair<unsigned, std::optional<TunnelsManagerError>>> result;
        manager.addMultiple(configurations, [&](unsigned n, std::optional<TunnelsManagerError> error) {
            result = {n, error};
        });
        ASSERT_TRUE(waitUntil([&] { return result.has_value() && manager.isObservingConfigurations(); }))
            << c.name;
        settle();
        EXPECT_EQ(result->first, c.count) << c.name;
        EXPECT_EQ(result->second ? std::optional(result->second->kind()) : std::nullopt, c.error) << c.name;
        EXPECT_EQ(::names(manager), c.names) << c.name;
    }
}

// Several tunnels may share a name once the preferences were changed from outside: the lookup
// gives the first in the list, and follows renames.
TEST_F(TunnelsManagerTest, TunnelNamedGivesTheFirstOfTheListAndFollowsRenames) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* first = addTunnel("Twin");
    VpnManagerRecord outside = record("Twin", std::nullopt);
    auto configuration = makeConfiguration("Twin", 1400);
    outside.protocolConfiguration = makeTunnelProviderProtocol(*configuration, std::nullopt).protocol;
    // An outside record with the same name but a different MTU makes a second tunnel called
    // "Twin".
    backend->changeRecordOutside(outside);
    ASSERT_TRUE(waitUntil([&] { return manager.numberOfTunnels() == 2; }));
    EXPECT_EQ(manager.tunnelNamed("Twin"), manager.tunnel(0));
    TunnelContainer* listedFirst = manager.tunnel(0);
    TunnelContainer* other = manager.tunnel(1);
    EXPECT_FALSE(
        modifyAndWait(manager, listedFirst, makeConfiguration("Single", listedFirst == first ? 1280 : 1400)));
    EXPECT_EQ(manager.tunnelNamed("Twin"), other);
    EXPECT_EQ(manager.tunnelNamed("Single"), listedFirst);
}

TEST_F(TunnelsManagerTest, FailedReloadKeepsTheKnownTunnels) {
    TunnelsManager& manager = loadManager();
    addTunnel("A");
    addTunnel("B");
    list->calls.clear();
    backend->failNext(Op::loadAll, VpnError::vpn(VpnErrorCode::configurationReadWriteFailed));
    manager.reload();
    // Waits until the injected listing failure has been used up, then checks that the list and its
    // delegate are untouched.
    ASSERT_TRUE(waitUntil([&] { return backend->pendingFailures(Op::loadAll) == 0; }));
    settle();
    EXPECT_EQ(names(manager), (QStringList{"A", "B"}));
    EXPECT_TRUE(list->calls.isEmpty());
}

TEST_F(TunnelsManagerTest, OperatingAndWaitingTunnels) {
    TunnelsManager& manager = loadManager();
    TunnelContainer* a = addTunnel("A");
    TunnelContainer* b = addTunnel("B");
    EXPECT_EQ(manager.operatingTunnel(), nullptr);
    // Statuses are set directly, with no backend involved.
    b->setStatus(TunnelStatus::deactivating);
    EXPECT_EQ(manager.operatingTunnel(), b);
    a->setStatus(TunnelStatus::waiting);
    EXPECT_EQ(manager.waitingTunnel(), a);
    // With A waiting and B deactivating, the operating tunnel is A.
    EXPECT_EQ(manager.operatingTunnel(), a);
    EXPECT_EQ(manager.tunnelNamed("b"), nullptr);
    // The lookup by name is case-sensitive.
    EXPECT_EQ(manager.tunnelNamed("B"), b);
}

} // namespace

namespace {

// Saves whose completion arrives late, so that a reload can see the new record first.
class SlowSaveBackend : public ScriptedVpnBackend {
public:
    void save(const VpnManagerRecord& record, RecordCompletion completion) override {
        // The backend's own save runs at once; only its completion is delayed by 30 ms. The record
        // is therefore listed before the manager hears the save finish.
        ScriptedVpnBackend::save(record, [completion](platform::vpn::VpnResult<VpnManagerRecord> result) {
            QTimer::singleShot(30, [completion, result] { completion(result); });
        });
    }
};

class SlowSaveTest : public TunnelsManagerTest {
protected:
    void SetUp() override {
        TunnelsManagerTest::SetUp();
        // Replaces the backend installed by the base SetUp and installs it as the shared one; the
        // defaults and secrets stay as set up.
        backend = std::make_shared<SlowSaveBackend>();
        platform::vpn::VpnBackend::setShared(backend);
    }
};

TEST_F(SlowSaveTest, AddAfterAReloadThatAlreadyListsTheTunnelKeepsOneEntry) {
    TunnelsManager& manager = loadManager();
    std::optional<TunnelsManager::AddResult> result;
    manager.add(makeConfiguration("A"), OnDemandOption::off(),
                [&](TunnelsManager::AddResult r) { result = std::move(r); });
    // This reload lists the new record before the add's completion has arrived.
    manager.reload();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    settle();
    ASSERT_TRUE(std::holds_alternative<TunnelContainer*>(*result));
    EXPECT_EQ(manager.numberOfTunnels(), 1);
    // The manager ends with one tunnel, the one add returned, and the list is told of it only
    // once.
    EXPECT_EQ(std::get<TunnelContainer*>(*result), manager.tunnel(0));
    EXPECT_EQ(list->calls, QStringList{"add 0"});
}

} // namespace
