/*
 * Tests how the tunnels manager starts a tunnel and how each outcome is reported through
 * activation events and tunnel status. Covered are retries after stale or invalid configurations,
 * re-enabling a disabled configuration, and refusals that end the attempt. Only one tunnel may run
 * at a time: a new tunnel waits while the running one is stopped, after that one's on-demand is
 * switched off first, and a later request takes the waiting place. Other tests cover status
 * notifications that come without an attempt, the activation watchdog timer, and refreshStatus. A
 * derived fixture points the data directory at a temporary folder and writes the extension's
 * last-error file, to check how a failed attempt turns it into alert texts.
 */
#include "TunnelTestSupport.h"
#include "common/ScopedEnv.h"
#include "platform/Strings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace tunneltest;
using platform::vpn::ScriptedVpnBackend;
using platform::vpn::TunnelProviderManager;
using platform::vpn::VpnError;
using platform::vpn::VpnErrorCode;
using platform::vpn::VpnStatus;
using Op = ScriptedVpnBackend::Operation;
using Kind = ActivationEvent::Kind;

namespace {

class TunnelActivationTest : public TunnelTest {
protected:
    // Blocks until the tunnel is active and settles, so the tests begin with a running tunnel and
    // no events still pending.
    TunnelContainer* activeTunnel(const QString& name) {
        TunnelContainer* tunnel = addTunnel(name);
        manager->startActivation(tunnel);
        EXPECT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
        settle();
        return tunnel;
    }
    // Searches the events from newest to oldest, so the most recent event of that kind is
    // returned; nullptr when there is none.
    const ActivationEvent* lastOf(Kind kind) const {
        for (auto it = activation->events.rbegin(); it != activation->events.rend(); ++it) {
            if (it->kind == kind)
                return &*it;
        }
        return nullptr;
    }
};

TEST_F(TunnelActivationTest, AcceptedStartReachesActiveWithAnAttemptId) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    QList<TunnelStatus> seen;
    QObject::connect(tunnel, &TunnelContainer::statusChanged, [&] { seen.append(tunnel->status()); });
    manager->startActivation(tunnel);
    // The attempt and its watchdog timer already exist as soon as startActivation returns, before
    // any backend step has run.
    EXPECT_TRUE(tunnel->isAttemptingActivation());
    EXPECT_TRUE(tunnel->hasActivationTimer());
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));

    ASSERT_EQ(backend->startCalls().size(), 1);
    const QString id = backend->startCalls().first().options.value("activationAttemptId").toString();
    // The attempt id passed to the backend in the start options is an uppercase UUID, and the
    // tunnel keeps that same id once it is active.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(id)
                    .hasMatch());
    EXPECT_EQ(tunnel->activationAttemptId(), id);
    EXPECT_FALSE(tunnel->isAttemptingActivation());
    EXPECT_EQ(activation->count(Kind::attemptSucceeded), 1);
    EXPECT_EQ(activation->count(Kind::succeeded), 1);
    EXPECT_EQ(seen.first(), TunnelStatus::activating);
    EXPECT_TRUE(logContains("startActivation: Starting tunnel"));
}

TEST_F(TunnelActivationTest, AlwaysStaleGivesUpAfterEightPassesAndEndsInactive) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    const VpnError stale = VpnError::vpn(VpnErrorCode::configurationStale);
    // Twenty stale refusals are more than the attempts allowed, so every pass is refused.
    backend->failNext(Op::start, stale, 20);
    manager->startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return activation->count(Kind::attemptFailed) > 0; }));
    settle();
    // Eight starts and eight loads are counted, and the attempt fails once with retriesExhausted
    // wrapping the last stale error.
    EXPECT_EQ(backend->callCount(Op::start), 8);
    EXPECT_EQ(backend->callCount(Op::load), 8);
    const ActivationEvent* failure = lastOf(Kind::attemptFailed);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure->attemptError, ActivationAttemptError::retriesExhausted(stale));
    EXPECT_EQ(activation->count(Kind::attemptFailed), 1);
    EXPECT_TRUE(logContains("startActivation: Failed after 8 attempts. Giving up with "));
    EXPECT_EQ(tunnel->status(), TunnelStatus::inactive);
}

TEST_F(TunnelActivationTest, StaleOnceIsReloadedAndRetried) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    // A single configurationInvalid refusal leads to a reload and a second start that succeeds,
    // with no failure reported.
    backend->failNext(Op::start, VpnError::vpn(VpnErrorCode::configurationInvalid));
    manager->startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    EXPECT_EQ(backend->callCount(Op::start), 2);
    EXPECT_EQ(activation->count(Kind::attemptFailed), 0);
    EXPECT_TRUE(logContains("startActivation: Will reload tunnel and then try to start it."));
}

TEST_F(TunnelActivationTest, DisabledConfigurationIsReEnabledAndStarted) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    tunnel->tunnelProvider()->setEnabled(false);
    manager->startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    // The record is saved with enabled set before the start goes ahead.
    EXPECT_TRUE(backend->records().first().enabled);
    EXPECT_EQ(activation->count(Kind::attemptFailed), 0);
    EXPECT_TRUE(logContains("startActivation: Tunnel is disabled. Re-enabling and saving"));
}

TEST_F(TunnelActivationTest, FailedReEnablingSaveEndsInactive) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    tunnel->tunnelProvider()->setEnabled(false);
    const VpnError error = VpnError::vpn(VpnErrorCode::configurationReadWriteFailed);
    // The save that re-enables the configuration fails. The attempt ends with saveFailed, the
    // configuration stays disabled and no start is ever issued.
    backend->failNext(Op::save, error);
    manager->startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return activation->count(Kind::attemptFailed) > 0; }));
    EXPECT_EQ(*lastOf(Kind::attemptFailed)->attemptError, ActivationAttemptError::saveFailed(error));
    EXPECT_EQ(tunnel->status(), TunnelStatus::inactive);
    EXPECT_FALSE(tunnel->tunnelProvider()->isEnabled());
    EXPECT_TRUE(backend->startCalls().isEmpty());
}

TEST_F(TunnelActivationTest, RefusalsThatAreNotRetried) {
    struct Row {
        const char* name;
        VpnError error;
        const char* logPrefix;
    };
    // configurationDisabled and any non-VPN error end the attempt after one start, with no reload
    // or retry. The two kinds are told apart by the log prefix.
    const Row rows[] = {
        {"disabled", VpnError::vpn(VpnErrorCode::configurationDisabled),
         "Failed to activate tunnel: VPN Error: "},
        {"other error", VpnError::other(QStringLiteral("no extension")),
         "Failed to activate tunnel: Error: "},
    };
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    for (const Row& row : rows) {
        activation->events.clear();
        const int starts = backend->callCount(Op::start);
        backend->failNext(Op::start, row.error);
        manager->startActivation(tunnel);
        // Checked without waiting, so the failure must already be reported by the time
        // startActivation returns.
        ASSERT_EQ(activation->count(Kind::attemptFailed), 1) << row.name;
        EXPECT_EQ(*lastOf(Kind::attemptFailed)->attemptError, ActivationAttemptError::startFailed(row.error))
            << row.name;
        EXPECT_EQ(backend->callCount(Op::start), starts + 1) << row.name;
        EXPECT_EQ(tunnel->status(), TunnelStatus::inactive) << row.name;
        EXPECT_FALSE(tunnel->isAttemptingActivation()) << row.name;
        EXPECT_TRUE(logContains(row.logPrefix)) << row.name;
    }
}

TEST_F(TunnelActivationTest, FailedReloadEndsInactive) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    const VpnError loadError = VpnError::vpn(VpnErrorCode::configurationReadWriteFailed);
    // One stale refusal forces a reload, and that reload fails, so the attempt ends with
    // reloadFailed carrying the load error.
    backend->failNext(Op::start, VpnError::vpn(VpnErrorCode::configurationStale));
    backend->failNext(Op::load, loadError);
    manager->startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] { return activation->count(Kind::attemptFailed) > 0; }));
    EXPECT_EQ(*lastOf(Kind::attemptFailed)->attemptError, ActivationAttemptError::reloadFailed(loadError));
    EXPECT_EQ(tunnel->status(), TunnelStatus::inactive);
}

TEST_F(TunnelActivationTest, OnlyAnInactiveTunnelStarts) {
    loadManager();
    TunnelContainer* tunnel = activeTunnel("Vektamor");
    // Every status except inactive is refused with exactly one tunnelIsNotInactive event, and the
    // status is left as it was.
    for (TunnelStatus status : {TunnelStatus::active, TunnelStatus::activating, TunnelStatus::deactivating,
                                TunnelStatus::reasserting, TunnelStatus::restarting, TunnelStatus::waiting}) {
        activation->events.clear();
        tunnel->setStatus(status);
        manager->startActivation(tunnel);
        ASSERT_EQ(activation->events.size(), 1u) << debugDescription(status).toStdString();
        EXPECT_EQ(*activation->events.front().attemptError, ActivationAttemptError::tunnelIsNotInactive());
        EXPECT_EQ(tunnel->status(), status);
    }
}

TEST_F(TunnelActivationTest, SecondTunnelWaitsForTheFirstToStop) {
    loadManager();
    TunnelContainer* a = activeTunnel("A");
    TunnelContainer* b = addTunnel("B");
    // The stop of the running tunnel is issued at once, while the new tunnel shows waiting. The
    // new tunnel starts only once the running one is inactive, so two starts are counted in all.
    manager->startActivation(b);
    EXPECT_EQ(b->status(), TunnelStatus::waiting);
    EXPECT_TRUE(logContains("Tunnel 'B' waiting for deactivation of 'A'"));
    EXPECT_EQ(backend->stopCalls().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return b->status() == TunnelStatus::active; }));
    EXPECT_EQ(a->status(), TunnelStatus::inactive);
    EXPECT_EQ(backend->startCalls().size(), 2);
}

TEST_F(TunnelActivationTest, OnDemandOfTheOperatingTunnelIsSwitchedOffBeforeItStops) {
    loadManager();
    TunnelContainer* a = activeTunnel("A");
    std::optional<std::optional<TunnelsManagerError>> switched;
    // Turns on-demand on for the running tunnel, so that it would otherwise restart itself after
    // being stopped.
    manager->setOnDemandEnabled(true, a, [&](std::optional<TunnelsManagerError> e) { switched = e; });
    ASSERT_TRUE(waitUntil([&] { return switched.has_value(); }));
    settle();
    ASSERT_TRUE(a->isActivateOnDemandEnabled());

    TunnelContainer* b = addTunnel("B");
    manager->startActivation(b);
    // No stop is issued until the running tunnel has been saved with on-demand off.
    EXPECT_TRUE(backend->stopCalls().isEmpty()); // waits for the save first
    ASSERT_TRUE(waitUntil([&] { return !backend->stopCalls().isEmpty(); }));
    EXPECT_FALSE(backend->records().first().onDemandEnabled);
    ASSERT_TRUE(waitUntil([&] { return b->status() == TunnelStatus::active; }));
}

TEST_F(TunnelActivationTest, OnDemandThatCannotBeSwitchedOffLeavesTheNewTunnelWaiting) {
    loadManager();
    TunnelContainer* a = activeTunnel("A");
    std::optional<std::optional<TunnelsManagerError>> switched;
    manager->setOnDemandEnabled(true, a, [&](std::optional<TunnelsManagerError> e) { switched = e; });
    ASSERT_TRUE(waitUntil([&] { return switched.has_value(); }));
    settle();
    TunnelContainer* b = addTunnel("B");
    // The save that would switch on-demand off fails. The running tunnel is then never stopped,
    // and the new one stays waiting.
    backend->failNext(Op::save, VpnError::vpn(VpnErrorCode::configurationReadWriteFailed));
    manager->startActivation(b);
    ASSERT_TRUE(waitUntil(
        [&] { return logContains("because on-demand could not be disabled on active tunnel 'A'"); }));
    settle();
    EXPECT_EQ(a->status(), TunnelStatus::active);
    EXPECT_EQ(b->status(), TunnelStatus::waiting);
}

TEST_F(TunnelActivationTest, ADeactivatingTunnelIsOnlyAwaited) {
    loadManager();
    TunnelContainer* a = activeTunnel("A");
    TunnelContainer* b = addTunnel("B");
    // The 30 ms steps keep the first tunnel in deactivating long enough for the second start to
    // see it.
    backend->setStepInterval(30);
    manager->startDeactivation(a);
    ASSERT_TRUE(waitUntil([&] { return a->status() == TunnelStatus::deactivating; }));
    manager->startActivation(b);
    EXPECT_EQ(b->status(), TunnelStatus::waiting);
    // The only stop is the one from startDeactivation; the waiting tunnel adds none of its own.
    EXPECT_EQ(backend->stopCalls().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return b->status() == TunnelStatus::active; }));
}

TEST_F(TunnelActivationTest, ALaterRequestTakesTheWaitingPlace) {
    loadManager();
    TunnelContainer* a = activeTunnel("A");
    TunnelContainer* b = addTunnel("B");
    TunnelContainer* c = addTunnel("C");
    backend->setStepInterval(30);
    manager->startActivation(b);
    ASSERT_EQ(b->status(), TunnelStatus::waiting);
    // The newer request takes the single waiting place, and the tunnel that was waiting drops back
    // to inactive.
    manager->startActivation(c);
    EXPECT_EQ(b->status(), TunnelStatus::inactive);
    EXPECT_EQ(c->status(), TunnelStatus::waiting);
    ASSERT_TRUE(waitUntil([&] { return c->status() == TunnelStatus::active; }));
    EXPECT_EQ(a->status(), TunnelStatus::inactive);
    EXPECT_EQ(b->status(), TunnelStatus::inactive);
}

TEST_F(TunnelActivationTest, ConnectedWithoutAnAttemptOnlyRefreshes) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    // A connected status from the backend with no attempt under way only updates the status and
    // adds no activation events.
    backend->setStatus(tunnel->tunnelProvider()->identifier(), VpnStatus::connected);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    EXPECT_TRUE(activation->events.empty());
}

TEST_F(TunnelActivationTest, ForeignSessionsAreIgnoredWithoutALogLine) {
    loadManager();
    addTunnel("Vektamor");
    // A provider manager made straight on the backend belongs to no tunnel in the manager's list.
    auto foreign = TunnelProviderManager::create(*backend);
    // The log is cleared so that only lines written for the foreign session are checked.
    log.clear();
    emit backend->sessionStatusDidChange(foreign->connection());
    EXPECT_FALSE(logContains("connection status changed"));
}

TEST_F(TunnelActivationTest, WatchdogTicksUntilTheStatusSettles) {
    // A 10 ms watchdog interval lets the timeout log line appear quickly.
    TunnelContainer::setActivationTimerIntervalForTesting(std::chrono::milliseconds(10));
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    // The queued sequence stops at connecting, so the status never settles by itself. The watchdog
    // keeps ticking, and is removed only after connected arrives.
    backend->queueStartSequence({VpnStatus::connecting});
    manager->startActivation(tunnel);
    ASSERT_TRUE(waitUntil([&] {
        return logContains(
            "Status update notification timeout for tunnel 'Vektamor'. Tunnel status is now 'connecting'.");
    }));
    EXPECT_TRUE(tunnel->hasActivationTimer());
    backend->setStatus(tunnel->tunnelProvider()->identifier(), VpnStatus::connected);
    ASSERT_TRUE(waitUntil([&] { return !tunnel->hasActivationTimer(); }));
    EXPECT_EQ(tunnel->status(), TunnelStatus::active);
}

TEST_F(TunnelActivationTest, RefreshKeepsRestartingAndWaiting) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    // refreshStatus leaves restarting and waiting untouched. Otherwise it takes the backend's
    // status, and connecting maps to activating.
    tunnel->setStatus(TunnelStatus::restarting);
    tunnel->refreshStatus();
    EXPECT_EQ(tunnel->status(), TunnelStatus::restarting);
    tunnel->setStatus(TunnelStatus::waiting);
    tunnel->refreshStatus();
    EXPECT_EQ(tunnel->status(), TunnelStatus::waiting);
    // Changes the backend status without sending a notification, so only the explicit refresh can
    // pick it up.
    backend->setStatusSilently(tunnel->tunnelProvider()->identifier(), VpnStatus::connecting);
    tunnel->refreshStatus();
    EXPECT_EQ(tunnel->status(), TunnelStatus::activating);
}

TEST_F(TunnelActivationTest, ManagerWithoutDescriptionIsUnnamed) {
    // Built straight from a provider manager with no description, outside the tunnels manager.
    TunnelContainer tunnel(TunnelProviderManager::create(*backend));
    EXPECT_EQ(tunnel.name(), "Unnamed");
    EXPECT_EQ(tunnel.status(), TunnelStatus::inactive);
    EXPECT_FALSE(tunnel.isOwnedByCurrentUser());
}

// The extension's last error, matched to the attempt.
class LastErrorTest : public TunnelActivationTest {
protected:
    // XDG_DATA_HOME points at the temporary folder for each test, so the last-error file is read
    // from there.
    void SetUp() override {
        TunnelActivationTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        dataHome.emplace("XDG_DATA_HOME", folder.path().toUtf8());
    }
    void TearDown() override {
        // The variable is restored before the base teardown runs.
        dataHome.reset();
        TunnelActivationTest::TearDown();
    }
    void writeLastError(const QByteArray& contents) {
        // The file goes under vektamor/group in the data folder, which is where the code under
        // test reads last-error.txt.
        const QString group = folder.path() + "/vektamor/group";
        QDir().mkpath(group);
        QFile file(group + "/last-error.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
    const ActivationEvent* failAttempt(const std::function<QByteArray(const QString& id)>& contents) {
        TunnelContainer* tunnel = manager->tunnelNamed("Vektamor");
        if (!tunnel)
            tunnel = addTunnel("Vektamor");
        activation->events.clear();
        // The start is accepted, then reports connecting and then disconnected, so the attempt
        // fails after it has begun.
        backend->queueStartSequence({VpnStatus::connecting, VpnStatus::disconnected});
        manager->startActivation(tunnel);
        // The file is written after startActivation, so the attempt id already exists and the
        // contents can carry it. An empty id is used if there is none.
        writeLastError(contents(tunnel->activationAttemptId().value_or(QString())));
        EXPECT_TRUE(waitUntil([&] { return activation->count(Kind::failed) > 0; }));
        settle();
        EXPECT_EQ(tunnel->status(), TunnelStatus::inactive);
        return lastOf(Kind::failed);
    }

    QTemporaryDir folder;
    std::optional<ScopedEnv> dataHome;
};

TEST_F(LastErrorTest, ExtensionErrorOfThisAttemptGivesItsTexts) {
    loadManager();
    const ActivationEvent* event =
        failAttempt([](const QString& id) { return id.toUtf8() + "\ndnsResolutionFailure\n"; });
    ASSERT_TRUE(event);
    const AlertText dns{platform::localizedString("alertTunnelDNSFailureTitle"),
                        platform::localizedString("alertTunnelDNSFailureMessage")};
    EXPECT_EQ(*event->error, ActivationError::failedWithExtensionError(dns.title, dns.message, false));
}

TEST_F(LastErrorTest, UnknownSecondLineGivesTheGenericTexts) {
    loadManager();
    const ActivationEvent* event =
        failAttempt([](const QString& id) { return id.toUtf8() + "\n\nsomethingElse"; });
    ASSERT_TRUE(event);
    EXPECT_EQ(*event->error, ActivationError::failedWithExtensionError(
                                 platform::localizedString("alertTunnelActivationFailureTitle"),
                                 platform::localizedString("alertTunnelActivationFailureMessage"), false));
}

TEST_F(LastErrorTest, AnotherAttemptOrABadFileGivesFailed) {
    loadManager();
    // An id that is not this attempt's, a third line after the error name, and bytes that are not
    // UTF-8 each give the plain failed error with no extension texts.
    const std::pair<const char*, std::function<QByteArray(const QString&)>> rows[] = {
        {"older attempt",
         [](const QString&) {
             return QByteArray("00000000-0000-0000-0000-000000000000\ndnsResolutionFailure");
         }},
        {"three lines", [](const QString& id) { return id.toUtf8() + "\ndnsResolutionFailure\nextra"; }},
        {"not UTF-8", [](const QString& id) { return id.toUtf8() + "\n\xff\xfe"; }},
    };
    for (const auto& [name, contents] : rows) {
        const ActivationEvent* event = failAttempt(contents);
        ASSERT_TRUE(event) << name;
        EXPECT_EQ(*event->error, ActivationError::failed(false)) << name;
    }
}

} // namespace
