/*
 * Checks that the status item's icon follows the current tunnel's status: dimmed with no tunnel,
 * stepping through three dot frames while a status is changing, and full when active. It also
 * checks that the icon painter draws five different images. Frames advance only when showNextFrame
 * is called, so the tests step the animation by hand.
 */
#include "tunnel/TunnelTestSupport.h"
#include "ui/shell/StatusItemController.h"

namespace {

class StatusItemControllerTest : public tunneltest::TunnelTest {};

TEST_F(StatusItemControllerTest, FramesCycleWhileChangingAndTheTimerRunsOnlyThen) {
    loadManager();
    TunnelContainer* tunnel = addTunnel(QStringLiteral("Vektamor"));
    // Built without a tunnel, the item shows the dimmed icon and runs no animation.
    StatusItemController item(nullptr);
    EXPECT_EQ(item.image(), StatusIconKind::dimmed);
    EXPECT_FALSE(item.isAnimating());

    item.setCurrentTunnel(tunnel);
    tunnel->setStatus(TunnelStatus::activating);
    item.updateImage();
    EXPECT_TRUE(item.isAnimating());
    // The image stays until the first frame.
    EXPECT_EQ(item.image(), StatusIconKind::dimmed);
    item.showNextFrame();
    EXPECT_EQ(item.image(), StatusIconKind::dot1);
    item.showNextFrame();
    EXPECT_EQ(item.image(), StatusIconKind::dot2);

    // Another changing status keeps the animation where it is.
    tunnel->setStatus(TunnelStatus::reasserting);
    item.updateImage();
    item.showNextFrame();
    EXPECT_EQ(item.image(), StatusIconKind::dot3);
    item.showNextFrame();
    // After dot3 the frames wrap back to dot1.
    EXPECT_EQ(item.image(), StatusIconKind::dot1);

    // Reaching a settled status stops the animation and resets the frame index to 0.
    tunnel->setStatus(TunnelStatus::active);
    item.updateImage();
    EXPECT_FALSE(item.isAnimating());
    EXPECT_EQ(item.image(), StatusIconKind::full);
    EXPECT_EQ(item.animationImageIndex(), 0);

    // The next animation starts again at the first frame.
    tunnel->setStatus(TunnelStatus::deactivating);
    item.updateImage();
    item.showNextFrame();
    EXPECT_EQ(item.image(), StatusIconKind::dot1);

    item.setCurrentTunnel(nullptr);
    item.updateImage();
    EXPECT_FALSE(item.isAnimating());
    EXPECT_EQ(item.image(), StatusIconKind::dimmed);
}

TEST(StatusIcons, FiveDistinctPaintedImages) {
    QList<QImage> images;
    for (StatusIconKind kind : {StatusIconKind::full, StatusIconKind::dimmed, StatusIconKind::dot1,
                                StatusIconKind::dot2, StatusIconKind::dot3}) {
        // Each image must have the requested size, and each kind's pixels must differ from those
        // of every earlier kind.
        const QImage image = paintStatusIcon(kind, 32);
        EXPECT_EQ(image.size(), QSize(32, 32));
        EXPECT_FALSE(images.contains(image));
        images.append(image);
    }
}

} // namespace
