/*
 * Checks the order of statuses a running tunnel shows while it restarts after a configuration
 * change. One fixture helper drives the whole restart and records every status assignment through
 * the statusChanged signal. It then collapses repeats with shown(). Midway through the restart,
 * the helper reloads the manager and refreshes the status once, so the tests can confirm that
 * neither step makes the tunnel jump back to an earlier or final status too soon.
 */
#include "TunnelTestSupport.h"

#include <QTimer>

using namespace tunneltest;
using platform::vpn::VpnStatus;

namespace {

// The statuses in the order they were shown, a repeated assignment of the same one counted once.
QList<TunnelStatus> shown(const QList<TunnelStatus>& assigned) {
    // Only consecutive repeats are dropped; for example restarting, restarting, activating, active
    // gives restarting, activating, active.
    QList<TunnelStatus> result;
    for (TunnelStatus status : assigned) {
        if (result.isEmpty() || result.last() != status)
            result.append(status);
    }
    return result;
}

class RestartStatusTest : public TunnelTest {
protected:
    // Starts the tunnel, waits for it to be active, then changes its configuration so that it
    // restarts. Once it shows activating again, the list is reloaded and its status refreshed, as a
    // configuration-change notification or a status refresh would do while the start is under way.
    QList<TunnelStatus> restart(int stepIntervalMs, std::optional<QList<VpnStatus>> restartSequence) {
        // Each call needs a manager loaded fresh, because the tests reset it between runs.
        TunnelsManager& tunnels = loadManager();
        QPointer<TunnelContainer> tunnel = addTunnel(QStringLiteral("Vektamor"));
        EXPECT_TRUE(tunnel);
        if (!tunnel)
            return {};
        // The first activation must reach active, so that the later modify restarts a running
        // tunnel instead of simply saving.
        tunnels.startActivation(tunnel);
        EXPECT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
        settle();

        // Only the restart runs at this step interval; the first start used the fixture's own
        // pace.
        backend->setStepInterval(stepIntervalMs);
        if (restartSequence)
            backend->queueStartSequence(*restartSequence);
        QList<TunnelStatus> assigned;
        bool refreshed = false;
        // The connection is kept so it can be removed before the helper returns, since the lambda
        // captures locals by reference.
        const QMetaObject::Connection watch =
            QObject::connect(tunnel, &TunnelContainer::statusChanged, [&, tunnel] {
                assigned.append(tunnel->status());
                // The refreshed flag limits the reload and refresh to the first activating shown.
                if (refreshed || tunnel->status() != TunnelStatus::activating)
                    return;
                refreshed = true;
                // Deferred to the event loop so the reload runs after the status change has been
                // delivered, as an outside notification would; the QPointer test covers the
                // container being destroyed by then.
                QTimer::singleShot(0, &tunnels, [&tunnels, tunnel] {
                    tunnels.reload();
                    if (tunnel)
                        tunnel->refreshStatus();
                });
            });

        // Cleared so that the callers' event counts cover only the restart.
        activation->events.clear();
        const qsizetype startsBefore = backend->startCalls().size();
        const qsizetype stopsBefore = backend->stopCalls().size();
        bool modified = false;
        tunnels.modify(tunnel, makeConfiguration(QStringLiteral("Vektamor"), 1400), OnDemandOption::off(),
                       false, true, [&](std::optional<TunnelsManagerError> error) {
                           EXPECT_FALSE(error);
                           modified = true;
                       });
        EXPECT_TRUE(waitUntil([&] { return modified; }));
        EXPECT_TRUE(waitUntil([&] {
            // Done once exactly one more start has been issued and the status has settled on
            // active or inactive.
            return backend->startCalls().size() == startsBefore + 1 && tunnel &&
                   (tunnel->status() == TunnelStatus::active || tunnel->status() == TunnelStatus::inactive);
        }));
        settle();
        QObject::disconnect(watch);
        EXPECT_TRUE(refreshed);
        // A restart must stop the running session exactly once.
        EXPECT_EQ(backend->stopCalls().size(), stopsBefore + 1);
        return shown(assigned);
    }
};

} // namespace

TEST_F(RestartStatusTest, ARestartGoesFromRestartingThroughActivatingToActive) {
    // The test runs once with immediate backend steps and once with 30 ms steps, so a refresh can
    // land both before and after the start progresses.
    for (int interval : {0, 30}) {
        SCOPED_TRACE(interval);
        // Clears the backend's records and drops the manager at the end, so each pass starts from
        // nothing.
        backend->setRecords({});
        const QList<TunnelStatus> statuses = restart(interval, std::nullopt);
        EXPECT_EQ(statuses, (QList<TunnelStatus>{TunnelStatus::restarting, TunnelStatus::activating,
                                                 TunnelStatus::active}));
        EXPECT_EQ(activation->count(ActivationEvent::Kind::succeeded), 1);
        EXPECT_EQ(activation->count(ActivationEvent::Kind::failed), 0);
        manager.reset();
        settle();
    }
}

TEST_F(RestartStatusTest, ARestartWhoseStartFailsEndsInactiveOnlyAtTheEnd) {
    // The queued sequence leaves the restarted start connecting and then disconnected, so the
    // start fails after it was accepted.
    const QList<TunnelStatus> statuses =
        restart(30, QList<VpnStatus>{VpnStatus::connecting, VpnStatus::disconnected});
    EXPECT_EQ(statuses, (QList<TunnelStatus>{TunnelStatus::restarting, TunnelStatus::activating,
                                             TunnelStatus::inactive}));
    EXPECT_EQ(activation->count(ActivationEvent::Kind::failed), 1);
    EXPECT_EQ(activation->count(ActivationEvent::Kind::succeeded), 0);
}
