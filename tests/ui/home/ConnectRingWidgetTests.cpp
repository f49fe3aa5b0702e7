/*
 * Exercises the connect ring against a store. It covers clicks on the ring's canvas, when the
 * canvas's animation timer runs, how the ring follows a reduce-motion setting, and how the "Ready
 * on" pill below it is laid out. ConnectRingWidget tests build a store from StoreFixture, attach
 * the fixture's tunnels manager through the test door, and switch to the golden font.
 * RingClickThrough instead uses ConnectFixture with a signed-in store and advances time with
 * advanceUntil while the canvas moves from face to face. The timer checks read the canvas's QTimer
 * directly after each show, hide, minimise or reduce-motion change.
 */
#include "GoldenImage.h"

#include "app/ConnectTestSupport.h"
#include "app/StoreTestDoor.h"
#include "platform/ReduceMotion.h"
#include "ui/home/VektamorConnectRing.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

namespace {

class ConnectRingWidget : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // The golden font keeps text widths, and so the pill widths measured below, independent of
        // the machine's fonts.
        hometest::useGoldenFont();
    }

    // A plain left click with no modifiers at a point in the widget's own coordinates.
    static void clickAt(QWidget* widget, QPoint point) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
    }
};

} // namespace

// The ring drives the real store over the scripted VPN layer and panel: a click connects, a
// second one disconnects.
class RingClickThrough : public ConnectFixture {
protected:
    void SetUp() override {
        ConnectFixture::SetUp();
        hometest::useGoldenFont();
    }
};

TEST_F(RingClickThrough, ClickConnectsAndClickAgainDisconnects) {
    using namespace std::chrono_literals;
    signIn();
    VektamorConnectRing ring(store.get());
    ring.show();
    RingCanvas* canvas = ring.canvas();
    // The canvas is disabled until the store is ready. This waits up to 5 s of advanced time for
    // it to enable.
    ASSERT_TRUE(advanceUntil([&] { return canvas->isEnabled(); }, 5s));
    EXPECT_EQ(canvas->model().face, RingFace::idle);

    // Holding the button opens the panel connection; the release is what connects.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, canvas->rect().center());
    // A press alone makes exactly one preconnect call and starts no walk.
    EXPECT_EQ(m_panel.preconnects, 1);
    EXPECT_FALSE(store->walking());
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, canvas->rect().center());
    ASSERT_TRUE(advanceUntil([&] { return canvas->model().face == RingFace::connecting; }, 5s));
    EXPECT_TRUE(canvas->isEnabled()) << "an attempt can be cancelled";
    // Reaching connected is given up to 60 s, against 5 s for entering the connecting face.
    ASSERT_TRUE(advanceUntil(
        [&] { return store->isConnected() && canvas->model().face == RingFace::connected; }, 60s));
    EXPECT_TRUE(canvas->isEnabled());

    // A full press and release at the centre while connected must bring the status back to
    // inactive and the face back to idle within 30 s.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, canvas->rect().center());
    ASSERT_TRUE(advanceUntil(
        [&] { return store->status() == TunnelStatus::inactive && canvas->model().face == RingFace::idle; },
        30s));
    EXPECT_FALSE(store->isConnected());
}

TEST_F(ConnectRingWidget, ACornerClickOutsideTheCircleDoesNothing) {
    loadManager();
    auto store = makeStore();
    door(store).setTunnelsManager(m_manager.get());
    VektamorConnectRing ring(store.get());
    ring.show();
    ASSERT_TRUE(waitFor([&] { return ring.canvas()->isEnabled(); }));
    // The point (4, 4) lies in the canvas's top-left corner, outside the circle. No preconnect or
    // walk may follow, and the status stays inactive.
    clickAt(ring.canvas(), QPoint(4, 4));
    settle();
    EXPECT_FALSE(store->walking());
    EXPECT_EQ(m_panel.preconnects, 0);
    EXPECT_EQ(store->status(), TunnelStatus::inactive);
}

TEST_F(ConnectRingWidget, TheAnimationRunsOnlyWhileTheRingCanBeSeen) {
    loadManager();
    auto store = makeStore();
    door(store).setTunnelsManager(m_manager.get());
    QWidget window;
    auto* ring = new VektamorConnectRing(store.get(), 276, &window);
    RingCanvas* canvas = ring->canvas();
    // The timer starts only when the window is shown and then ticks every 33 ms.
    EXPECT_FALSE(canvas->timer().isActive()) << "not shown yet";
    window.show();
    EXPECT_TRUE(canvas->timer().isActive());
    EXPECT_EQ(canvas->timer().interval(), 33);

    window.showMinimized();
    window.setWindowState(Qt::WindowMinimized);
    // Posted events are flushed so that the window-state change reaches the ring before the timer
    // is read.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(canvas->timer().isActive()) << "minimised";
    window.setWindowState(Qt::WindowNoState);
    window.show();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(canvas->timer().isActive());

    window.hide();
    // Hiding stops the timer directly, with no flush of posted events needed.
    EXPECT_FALSE(canvas->timer().isActive()) << "hidden";
    window.show();
    EXPECT_TRUE(canvas->timer().isActive());

    // Reduced motion: a still canvas, and no timer at all for the idle face.
    ring->setReduceMotion(true);
    EXPECT_FALSE(canvas->timer().isActive());
    ring->setReduceMotion(false);
    EXPECT_TRUE(canvas->timer().isActive());
}

TEST_F(ConnectRingWidget, ReducedMotionKeepsTheFacesClockOnceASecond) {
    // A bare canvas with reduced motion and the connected face still runs its timer, at 1000 ms.
    // The idle face in the previous test runs none.
    RingCanvas canvas(276);
    canvas.setReduceMotion(true);
    RingViewModel connected;
    connected.face = RingFace::connected;
    canvas.setModel(connected);
    canvas.show();
    EXPECT_TRUE(canvas.timer().isActive());
    EXPECT_EQ(canvas.timer().interval(), 1000);
}

// The ring follows the desktop's setting to reduce motion: as it stands when the ring is made, and
// as it changes while the ring is shown.
TEST_F(ConnectRingWidget, FollowsTheDesktopsSettingToReduceMotion) {
    // The setting starts as reduced and is installed before the store and ring exist, so the ring
    // must read it when it is built.
    auto setting = std::make_shared<platform::ManualReduceMotion>(true);
    reinstallServices(setting);
    loadManager();
    auto store = makeStore();
    door(store).setTunnelsManager(m_manager.get());
    {
        VektamorConnectRing ring(store.get());
        ring.show();
        EXPECT_TRUE(ring.canvas()->reduceMotion());
        EXPECT_FALSE(ring.canvas()->timer().isActive()) << "a still idle ring needs no timer";
        // Each flip of the setting takes effect at once: the timer state is checked with no settle
        // in between.
        setting->setReduce(false);
        EXPECT_FALSE(ring.canvas()->reduceMotion());
        EXPECT_TRUE(ring.canvas()->timer().isActive());
        setting->setReduce(true);
        EXPECT_TRUE(ring.canvas()->reduceMotion());
        EXPECT_FALSE(ring.canvas()->timer().isActive());
    }
}

// The "Ready on" pill: its text is cut only where the whole pill is wider than its line.
TEST_F(ConnectRingWidget, TheReadyPillIsCutOnlyWhereItDoesNotFit) {
    const RingHint hint{RingHint::Kind::pill, QStringLiteral("Ready on Helsinki"), QStringLiteral("Normal")};
    const qreal whole = readyPillWidth(hint);
    struct Row {
        const char* name;
        qreal width;
        bool elided;
    };
    // Rows around the pill's natural width: 100 px of slack and exactly `whole` fit, while one
    // pixel less, or a fixed 120, forces a cut.
    const std::vector<Row> rows{
        {"room to spare", whole + 100, false},
        {"exactly the pill", whole, false},
        {"a pixel less", whole - 1, true},
        {"narrow line", 120, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReadyPillLayout layout = readyPillLayout(hint, row.width, 30);
        EXPECT_EQ(layout.elided, row.elided);
        // The shown text equals the hint's text exactly when nothing was cut.
        EXPECT_EQ(layout.shown == hint.text, !row.elided);
        EXPECT_LE(layout.pill.width(), row.width);
        // The pill is centred on the line: with `whole + 100` to spare, its left edge sits near
        // 50.
        EXPECT_NEAR(layout.pill.left(), (row.width - layout.pill.width()) / 2, 0.01) << "centred";
        if (!row.elided) {
            EXPECT_NEAR(layout.pill.width(), whole, 0.01);
        }
    }
}

// Under the ring as the dashboard lays it out at the window's default width (460, padded 16 on
// each side): a short server name shows whole, one too long for the line is cut to the line.
TEST_F(ConnectRingWidget, TheReadyPillUnderTheRingIsWholeWhereItFits) {
    loadManager();
    auto store = makeStore();
    door(store).setTunnelsManager(m_manager.get());
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(16, 16, 16, 16);
    // The ring is made without a parent; adding it to the layout puts it in the column.
    auto* ring = new VektamorConnectRing(store.get(), 276);
    layout->addWidget(ring);
    // 460 less the 16-pixel margin on each side leaves 460 - 32 = 428 for the ring.
    column.resize(460, 420);
    column.show();
    const std::vector<std::pair<const char*, bool>> rows{
        {"Tallinn", false}, {"Helsinki 2", false}, {"Frankfurt am Main, Premium Gaming Node 12", true}};
    for (const auto& [name, elided] : rows) {
        SCOPED_TRACE(name);
        VektamorNode node;
        node.id = QStringLiteral("n1");
        node.name = QString::fromUtf8(name);
        // Each row swaps in a single node and selects it. settle() then lets the hint line pick up
        // the new name.
        door(store).setNodes({node});
        door(store).setSelectedNodeId(node.id);
        settle();
        RingHintLine* line = ring->hintLine();
        ASSERT_EQ(line->hint().kind, RingHint::Kind::pill);
        ASSERT_EQ(ring->width(), 460 - 32);
        // A name is cut exactly when the pill's full width exceeds the ring's 428 pixels.
        EXPECT_EQ(readyPillWidth(line->hint()) > ring->width(), elided);
        // The pill is laid out for the hint line's own size, as the line would draw it.
        const ReadyPillLayout pill = readyPillLayout(line->hint(), line->width(), line->height());
        EXPECT_EQ(pill.elided, elided) << "a line of " << line->width();
        EXPECT_LE(pill.pill.width(), ring->width());
    }
}
