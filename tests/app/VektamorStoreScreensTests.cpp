/*
 * Checks three things on the screens, each test on a fresh store from the fixture. Whether the
 * dashboard counts as connected, given inputs set through the test door. That presenting a sheet
 * stores it and emits one change signal. That the screen clock follows the fixture's clock.
 */
#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"

namespace {

class StoreScreensTest : public StoreFixture {};

TEST_F(StoreScreensTest, DashboardConnectedNeedsAVerifiedSessionAndALiveOrTimedConnection) {
    // The rows expect connected only with a verified session and either an active status or a
    // start time; activating without a start time, and any unverified row, read false.
    const struct {
        const char* name;
        bool verified;
        TunnelStatus status;
        bool since;
        bool expected;
    } rows[] = {
        {"verified and active", true, TunnelStatus::active, false, true},
        {"verified, reconnecting with a start time", true, TunnelStatus::reasserting, true, true},
        {"verified, inactive with a start time", true, TunnelStatus::inactive, true, true},
        {"verified, connecting without a start time", true, TunnelStatus::activating, false, false},
        {"unverified and active", false, TunnelStatus::active, true, false},
    };
    for (const auto& row : rows) {
        const auto store = makeStore();
        door(store).setSessionVerified(row.verified);
        door(store).setStatus(row.status);
        if (row.since)
            door(store).setConnectedSince(QDateTime::fromSecsSinceEpoch(1'800'000'000));
        EXPECT_EQ(store->dashboardConnected(), row.expected) << row.name;
    }
}

TEST_F(StoreScreensTest, PresentSheetSetsTheSheetAndPublishesTheChange) {
    const auto store = makeStore();
    int sheetChanges = 0;
    // Counts sheetChanged emissions so the test can require exactly one per presentSheet call.
    QObject::connect(store.get(), &VektamorStore::sheetChanged, [&] { ++sheetChanges; });
    store->presentSheet(VektamorSheet::servers);
    EXPECT_EQ(store->sheet(), VektamorSheet::servers);
    EXPECT_EQ(sheetChanges, 1);
}

TEST_F(StoreScreensTest, ScreenNowIsTheStoreClock) {
    const auto store = makeStore();
    const QDateTime before = store->screenNow();
    // Moving the fixture clock by 75 seconds moves screenNow by exactly 75, so screenNow follows
    // that clock and not wall time.
    m_clock.advance(std::chrono::seconds(75));
    EXPECT_EQ(before.secsTo(store->screenNow()), 75);
}

} // namespace
