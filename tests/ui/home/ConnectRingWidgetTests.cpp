#include "GoldenImage.h"

#include "app/StoreTestSupport.h"
#include "ui/home/VektamorConnectRing.h"

#include <QTest>
#include <QWindow>

namespace {

class ConnectRingWidget : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        hometest::useGoldenFont();
    }

    static void clickAt(QWidget* widget, QPoint point) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
    }
};

} // namespace

// The ring drives the real store over the scripted VPN layer and panel: a click connects, a
// second one disconnects.
TEST_F(ConnectRingWidget, ClickConnectsAndClickAgainDisconnects) {
    rememberAccount();
    loadManager();
    auto store = makeStore();
    store->setTunnelsManager(m_manager.get());
    m_panel.queue<VektamorConfigResponse>("config", profileReply());

    VektamorConnectRing ring(store.get());
    ring.show();
    RingCanvas* canvas = ring.canvas();
    ASSERT_TRUE(waitFor([&] { return canvas->isEnabled(); }));
    EXPECT_EQ(canvas->model().face, RingFace::idle);

    clickAt(canvas, canvas->rect().center());
    ASSERT_TRUE(waitFor([&] { return store->isConnected(); }))
        << debugDescription(store->status()).toStdString();
    ASSERT_TRUE(waitFor([&] { return canvas->model().face == RingFace::connected; }));
    EXPECT_TRUE(canvas->isEnabled());

    clickAt(canvas, canvas->rect().center());
    ASSERT_TRUE(waitFor([&] { return store->status() == TunnelStatus::inactive && !store->isStopping(); }));
    ASSERT_TRUE(waitFor([&] { return canvas->model().face == RingFace::idle; }));
}

TEST_F(ConnectRingWidget, ACornerClickOutsideTheCircleDoesNothing) {
    loadManager();
    auto store = makeStore();
    store->setTunnelsManager(m_manager.get());
    VektamorConnectRing ring(store.get());
    ring.show();
    ASSERT_TRUE(waitFor([&] { return ring.canvas()->isEnabled(); }));
    clickAt(ring.canvas(), QPoint(4, 4));
    settle();
    EXPECT_FALSE(store->walking());
    EXPECT_EQ(store->status(), TunnelStatus::inactive);
}

TEST_F(ConnectRingWidget, TheAnimationRunsOnlyWhileTheRingCanBeSeen) {
    loadManager();
    auto store = makeStore();
    store->setTunnelsManager(m_manager.get());
    QWidget window;
    auto* ring = new VektamorConnectRing(store.get(), 276, &window);
    RingCanvas* canvas = ring->canvas();
    EXPECT_FALSE(canvas->timer().isActive()) << "not shown yet";
    window.show();
    EXPECT_TRUE(canvas->timer().isActive());
    EXPECT_EQ(canvas->timer().interval(), 33);

    window.showMinimized();
    window.setWindowState(Qt::WindowMinimized);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(canvas->timer().isActive()) << "minimised";
    window.setWindowState(Qt::WindowNoState);
    window.show();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(canvas->timer().isActive());

    window.hide();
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
    RingCanvas canvas(276);
    canvas.setReduceMotion(true);
    RingModel connected;
    connected.face = RingFace::connected;
    canvas.setModel(connected);
    canvas.show();
    EXPECT_TRUE(canvas.timer().isActive());
    EXPECT_EQ(canvas.timer().interval(), 1000);
}
