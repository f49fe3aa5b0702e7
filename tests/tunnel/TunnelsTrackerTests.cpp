/*
 * Tests how TunnelsTracker picks the current tunnel as statuses change, hands it to a status item,
 * mirrors list insertions, moves and removals to a status menu and the manage-tunnels table, and
 * routes activation failure alerts. Recording doubles log every call as strings or lists, so each
 * test compares what was sent, in order. The fixture builds the tracker through track() after the
 * tunnels a test wants present at creation, and collects modal alerts in `modal`. Removal cases
 * are parameterized and drive statuses through the VPN backend.
 */
#include "TunnelTestSupport.h"
#include "tunnel/TunnelsTracker.h"

using namespace tunneltest;

namespace {

// Status item double: each image update is counted and appends whichever tunnel was last handed
// over, so tests see both how often and what was shown.
class RecordingStatusItem : public TrackedStatusItem {
public:
    void setCurrentTunnel(TunnelContainer* tunnel) override { current = tunnel; }
    void updateImage() override {
        ++updates;
        // `current` is a QPointer, so an entry that was recorded turns null if that tunnel object
        // is destroyed later.
        shown.append(current);
    }
    QPointer<TunnelContainer> current;
    int updates = 0;
    QList<QPointer<TunnelContainer>> shown;
};

// Menu double: keeps every tunnel passed to showTunnelStatus and logs structural edits as "insert
// i", "move f t" and "remove i" in call order.
class RecordingStatusMenu : public StatusMenu {
public:
    void showTunnelStatus(TunnelContainer* tunnel) override { shown.append(tunnel); }
    void insertTunnelItem(int index) override { calls.append(QStringLiteral("insert %1").arg(index)); }
    void moveTunnelItem(int from, int to) override {
        calls.append(QStringLiteral("move %1 %2").arg(from).arg(to));
    }
    void removeTunnelItem(int index) override { calls.append(QStringLiteral("remove %1").arg(index)); }
    QList<TunnelContainer*> shown;
    QStringList calls;
};

// Serves as both the root controller and its own tunnels list, so the tracker's row edits land in
// `rows`; `visible` decides whether a failure may be shown as a sheet here.
class RecordingRoot : public ManageTunnelsRootViewController, public TunnelsListTableViewController {
public:
    TunnelsListTableViewController* tunnelsListViewController() override { return this; }
    bool isWindowVisible() const override { return visible; }
    void presentAlertSheet(const AlertText& alert) override { sheets.append(alert); }
    void insertTunnelRow(int index) override { rows.append(QStringLiteral("insert %1").arg(index)); }
    void removeTunnelRow(int index) override { rows.append(QStringLiteral("remove %1").arg(index)); }
    void reloadTunnelRow(int index) override { rows.append(QStringLiteral("reload %1").arg(index)); }
    void moveTunnelRow(int from, int to) override {
        rows.append(QStringLiteral("move %1 %2").arg(from).arg(to));
    }
    bool visible = false;
    QList<AlertText> sheets;
    QStringList rows;
};

class TunnelsTrackerTest : public TunnelTest {
protected:
    // Releases the tracker before the base fixture's teardown runs.
    void TearDown() override {
        tracker.reset();
        TunnelTest::TearDown();
    }
    // The tracker reads the manager's list when it is created, so tests add the tunnels they need
    // before calling this.
    void track() {
        tracker = TunnelsTracker::create(manager.get());
        tracker->setModalAlertPresenter([this](const AlertText& alert) { modal.append(alert); });
    }
    std::shared_ptr<TunnelsTracker> tracker;
    std::shared_ptr<RecordingStatusItem> item = std::make_shared<RecordingStatusItem>();
    QList<AlertText> modal;
};

// The current tunnel is settled at creation, but the status item is untouched until it is handed
// over; the handover sets it and updates the image exactly once.
TEST_F(TunnelsTrackerTest, TunnelActiveAtCreationIsShownOnHandOver) {
    loadManager();
    TunnelContainer* a = addTunnel("A");
    addTunnel("B");
    a->setStatus(TunnelStatus::active);
    track();
    EXPECT_EQ(tracker->currentTunnel(), a);
    EXPECT_EQ(item->updates, 0);
    tracker->setStatusItemController(item);
    EXPECT_EQ(item->current, a);
    EXPECT_EQ(item->updates, 1);
}

// With no current tunnel, the handover still gives one update, showing null.
TEST_F(TunnelsTrackerTest, HandOverWithoutCurrentTunnelShowsNone) {
    loadManager();
    addTunnel("A");
    track();
    tracker->setStatusItemController(item);
    EXPECT_EQ(item->current, nullptr);
    EXPECT_EQ(item->updates, 1);
}

// Waiting counts as operating: after both tunnels are inactive and current is null, A going to
// waiting makes it current again.
TEST_F(TunnelsTrackerTest, CurrentTunnelFollowsStatusChanges) {
    loadManager();
    TunnelContainer* a = addTunnel("A");
    TunnelContainer* b = addTunnel("B");
    track();
    tracker->setStatusItemController(item);

    a->setStatus(TunnelStatus::active);
    EXPECT_EQ(tracker->currentTunnel(), a);
    a->setStatus(TunnelStatus::deactivating); // still the operating tunnel: assigned again
    EXPECT_EQ(tracker->currentTunnel(), a);
    EXPECT_EQ(item->shown.last(), a);
    b->setStatus(TunnelStatus::activating); // starts while A is current
    EXPECT_EQ(tracker->currentTunnel(), b);
    const int updates = item->updates;
    a->setStatus(TunnelStatus::inactive); // not current: nothing
    EXPECT_EQ(item->updates, updates);
    EXPECT_EQ(tracker->currentTunnel(), b);
    b->setStatus(TunnelStatus::inactive);
    EXPECT_EQ(tracker->currentTunnel(), nullptr);
    EXPECT_EQ(item->current, nullptr);

    a->setStatus(TunnelStatus::waiting);
    EXPECT_EQ(tracker->currentTunnel(), a);
}

// B is still deactivating, so when the current tunnel A stops, current moves to B rather than to
// none.
TEST_F(TunnelsTrackerTest, CurrentGoesToTheOperatingTunnelWhenItStops) {
    loadManager();
    TunnelContainer* a = addTunnel("A");
    TunnelContainer* b = addTunnel("B");
    track();
    b->setStatus(TunnelStatus::deactivating);
    a->setStatus(TunnelStatus::active);
    ASSERT_EQ(tracker->currentTunnel(), a);
    a->setStatus(TunnelStatus::inactive);
    EXPECT_EQ(tracker->currentTunnel(), b);
}

// B exists at creation and A, added later, sorts to index 0, so menu and table both get "insert 0"
// and there is one observation per tunnel.
TEST_F(TunnelsTrackerTest, ListChangesKeepObservationsInStep) {
    loadManager();
    addTunnel("B");
    track();
    auto menu = std::make_shared<RecordingStatusMenu>();
    auto root = std::make_shared<RecordingRoot>();
    tracker->setStatusMenu(menu);
    tracker->setManageTunnelsRootViewController(root);

    TunnelContainer* a = addTunnel("A"); // sorts before B
    EXPECT_EQ(tracker->observationCount(), 2);
    EXPECT_EQ(menu->calls, QStringList{"insert 0"});
    EXPECT_EQ(root->rows, QStringList{"insert 0"});

    // Renaming A to Z moves it; its observation moves with it.
    std::optional<std::optional<TunnelsManagerError>> done;
    manager->modify(a, makeConfiguration("Z"), OnDemandOption::off(), false, true,
                    [&](std::optional<TunnelsManagerError> e) { done = e; });
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
    settle();
    // The rename to Z moves index 0 to 1, so the menu's second call is the move and the table
    // reloads the row at its new index.
    EXPECT_EQ(menu->calls.mid(1, 1), QStringList{"move 0 1"});
    EXPECT_TRUE(root->rows.contains("reload 1"));
    // Current switches as soon as activation starts, before A reports active.
    manager->startActivation(a);
    EXPECT_EQ(tracker->currentTunnel(), a);
    ASSERT_TRUE(waitUntil([&] { return a->status() == TunnelStatus::active; }));

    std::optional<std::optional<TunnelsManagerError>> removed;
    manager->remove(manager->tunnelNamed("B"), [&](std::optional<TunnelsManagerError> e) { removed = e; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    settle();
    // After the rename B sits at index 0, so its removal is "remove 0" and one observation is
    // left.
    EXPECT_EQ(tracker->observationCount(), 1);
    EXPECT_TRUE(menu->calls.contains("remove 0"));
    EXPECT_EQ(tracker->currentTunnel(), a); // removing another tunnel keeps the current one
}

// When the tunnel the menu bar shows is removed (sign-out removes it, maybe still stopping), the
// tracker takes the operating tunnel, none when no other runs, and tells the status item and the
// menu. Removing another tunnel keeps the current one.
struct RemovalCase {
    const char* name;
    TunnelStatus a;           // set first; then B goes active and is the current tunnel
    TunnelStatus bLater;      // B's status when one of them is removed
    const char* removed;      // "A" or "B"
    const char* currentAfter; // "" for none
};
// Lets gtest print a case by its name in failure output.
void PrintTo(const RemovalCase& c, std::ostream* os) {
    *os << c.name;
}

class TunnelsTrackerRemoval : public TunnelsTrackerTest, public ::testing::WithParamInterface<RemovalCase> {
protected:
    // Brings `tunnel` to `status` through the VPN layer, which the manager reads again when the list
    // changes; waiting is the manager's own state over a stopped session.
    void reach(TunnelContainer* tunnel, TunnelStatus status) {
        using platform::vpn::VpnStatus;
        // No VPN status is fed for waiting; it is set on the container directly.
        if (status == TunnelStatus::waiting) {
            tunnel->setStatus(status);
            return;
        }
        // Every system status whose mapping equals the target is sent in list order, and the loop
        // then waits until the container reports the target.
        for (VpnStatus system : {VpnStatus::disconnected, VpnStatus::connecting, VpnStatus::connected,
                                 VpnStatus::reasserting, VpnStatus::disconnecting}) {
            if (tunnelStatusFromSystem(system) == status)
                backend->setStatus(tunnel->tunnelProvider()->identifier(), system);
        }
        // A fatal failure here only leaves this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] { return tunnel->status() == status; }));
    }
};

// Traced for AnotherWaiting: A waiting, B active and current; removing B leaves A, which still
// counts as operating, so A becomes current and both the item and the menu are told.
TEST_P(TunnelsTrackerRemoval, CurrentFollowsTheList) {
    const RemovalCase& c = GetParam();
    loadManager();
    TunnelContainer* a = addTunnel("A");
    TunnelContainer* b = addTunnel("B");
    track();
    auto menu = std::make_shared<RecordingStatusMenu>();
    tracker->setStatusMenu(menu);
    tracker->setStatusItemController(item);
    ASSERT_NO_FATAL_FAILURE(reach(a, c.a));
    ASSERT_NO_FATAL_FAILURE(reach(b, TunnelStatus::active));
    ASSERT_NO_FATAL_FAILURE(reach(b, c.bLater));
    ASSERT_EQ(tracker->currentTunnel(), b);
    const int updates = item->updates;

    std::optional<std::optional<TunnelsManagerError>> removed;
    manager->remove(manager->tunnelNamed(QLatin1String(c.removed)),
                    [&](std::optional<TunnelsManagerError> e) { removed = e; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    settle();
    ASSERT_FALSE(removed->has_value());

    // An empty currentAfter means no current tunnel is expected.
    TunnelContainer* expected = *c.currentAfter ? manager->tunnelNamed(QLatin1String(c.currentAfter)) : nullptr;
    EXPECT_EQ(tracker->currentTunnel(), expected);
    EXPECT_EQ(item->current, expected);
    // The menu must have been told at least once, and its last shown tunnel must match.
    ASSERT_FALSE(menu->shown.isEmpty());
    EXPECT_EQ(menu->shown.last(), expected);
    // An extra image update is required only when the removed tunnel was the current one.
    if (QLatin1String(c.removed) == QLatin1String("B")) { // the current tunnel went
        EXPECT_GT(item->updates, updates) << "the image is updated for the new current tunnel";
    }
}

// Five cases; each case's name becomes its test name through the lambda below.
INSTANTIATE_TEST_SUITE_P(
    Removals, TunnelsTrackerRemoval,
    ::testing::Values(RemovalCase{"LastRunning", TunnelStatus::inactive, TunnelStatus::active, "B", ""},
                      RemovalCase{"StillStopping", TunnelStatus::inactive, TunnelStatus::deactivating, "B", ""},
                      RemovalCase{"AnotherRunning", TunnelStatus::active, TunnelStatus::active, "B", "A"},
                      RemovalCase{"AnotherWaiting", TunnelStatus::waiting, TunnelStatus::active, "B", "A"},
                      RemovalCase{"NotCurrent", TunnelStatus::active, TunnelStatus::active, "A", "B"}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

// The status is set through setStatusSilently first, then the record change from outside makes the
// manager add the tunnel, which the tracker then observes and takes as current since it is
// connected.
TEST_F(TunnelsTrackerTest, AddedRunningTunnelBecomesCurrent) {
    loadManager();
    track();
    tracker->setStatusItemController(item);
    // A tunnel started by another process appears through the configuration notification.
    platform::vpn::VpnManagerRecord outside;
    outside.identifier = QStringLiteral("outside");
    outside.localizedDescription = QStringLiteral("Outside");
    outside.enabled = true;
    backend->setStatusSilently(outside.identifier, platform::vpn::VpnStatus::connected);
    backend->changeRecordOutside(outside);
    ASSERT_TRUE(waitUntil([&] { return manager->numberOfTunnels() == 1; }));
    EXPECT_EQ(tracker->currentTunnel(), manager->tunnel(0));
    EXPECT_EQ(item->current, manager->tunnel(0));
    EXPECT_EQ(tracker->observationCount(), 1);
}

// With no root controller, both failures go to the modal presenter, and the two success calls add
// nothing.
TEST_F(TunnelsTrackerTest, ActivationFailuresShowAlerts) {
    loadManager();
    TunnelContainer* a = addTunnel("A");
    track();
    tracker->activationAttemptFailed(a, ActivationAttemptError::tunnelIsNotInactive());
    tracker->activationFailed(a, ActivationError::failedWithExtensionError("T", "M", true));
    tracker->activationSucceeded(a);
    tracker->activationAttemptSucceeded(a);
    ASSERT_EQ(modal.size(), 2);
    EXPECT_EQ(modal[0], ActivationAttemptError::tunnelIsNotInactive().alertText());
    EXPECT_EQ(modal[1], (AlertText{"T", "M"}));

    auto root = std::make_shared<RecordingRoot>();
    tracker->setManageTunnelsRootViewController(root);
    // The root exists but its window is hidden, so this failure still goes modal and the count
    // goes from 2 to 3.
    tracker->activationFailed(a, ActivationError::failed(false));
    EXPECT_EQ(modal.size(), 3); // a hidden window takes no sheet
    root->visible = true;
    // Once the window is visible, the alert becomes a sheet and the modal count stays at 3.
    tracker->activationFailed(a, ActivationError::failed(false));
    EXPECT_EQ(modal.size(), 3);
    EXPECT_EQ(root->sheets.size(), 1);
}

// The tracker registers itself as the manager's list delegate; starting A while it is already
// active fails the attempt, which the tracker shows as a modal alert.
TEST_F(TunnelsTrackerTest, IsTheManagersDelegateUntilReplaced) {
    loadManager();
    TunnelContainer* a = addTunnel("A");
    track();
    EXPECT_EQ(manager->tunnelsListDelegate().lock().get(),
              static_cast<TunnelsManagerListDelegate*>(tracker.get()));
    a->setStatus(TunnelStatus::active);
    manager->startActivation(a);
    EXPECT_EQ(modal.size(), 1);

    // After the relay is set as activation delegate, the same failure reaches the relay once and
    // adds no modal alert.
    manager->setActivationDelegate(activation); // the store's relay takes over
    manager->startActivation(a);
    EXPECT_EQ(modal.size(), 1);
    EXPECT_EQ(activation->count(ActivationEvent::Kind::attemptFailed), 1);
}

} // namespace
