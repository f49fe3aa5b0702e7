/*
 * Maps the current tunnel's status to a tray image. Steady states stop the timer and set full or
 * dimmed, while changing states start the timer, whose timeouts cycle the three dot frames.
 * setImage records the chosen kind even without a tray, and it redraws only when the kind changes
 * or the tray has no icon yet.
 */
#include "ui/shell/StatusItemController.h"

#include "tunnel/TunnelContainer.h"

#include <QSystemTrayIcon>
#include <array>

namespace {
constexpr std::array<StatusIconKind, 3> kFrames{StatusIconKind::dot1, StatusIconKind::dot2,
                                                StatusIconKind::dot3};
} // namespace

StatusItemController::StatusItemController(QSystemTrayIcon* tray) : m_tray(tray) {
    m_animationTimer.setInterval(animationIntervalMs);
    connect(&m_animationTimer, &QTimer::timeout, this, &StatusItemController::showNextFrame);
    // m_image already starts as dimmed, so this call draws only because the tray's icon is still
    // null; updateImage then finds no tunnel and leaves the icon alone.
    setImage(StatusIconKind::dimmed);
    updateImage();
}

void StatusItemController::updateImage() {
    if (!m_currentTunnel) {
        stopAnimation();
        setImage(StatusIconKind::dimmed);
        return;
    }
    switch (m_currentTunnel->status()) {
    case TunnelStatus::inactive:
        stopAnimation();
        setImage(StatusIconKind::dimmed);
        return;
    case TunnelStatus::active:
        stopAnimation();
        setImage(StatusIconKind::full);
        return;
    case TunnelStatus::activating:
    case TunnelStatus::deactivating:
    case TunnelStatus::reasserting:
    case TunnelStatus::restarting:
    case TunnelStatus::waiting:
        // No frame is shown here: the previous image stays until the first timeout, 300 ms later.
        startAnimation();
        return;
    }
}

void StatusItemController::showNextFrame() {
    setImage(kFrames[static_cast<std::size_t>(m_animationImageIndex)]);
    // Cycles 0, 1, 2, 0: from index 2, (2 + 1) % 3 gives 0.
    m_animationImageIndex = (m_animationImageIndex + 1) % static_cast<int>(kFrames.size());
}

void StatusItemController::startAnimation() {
    // Leaving a running timer alone means repeated updates during one change do not push back the
    // next frame.
    if (m_animationTimer.isActive())
        return;
    m_animationTimer.start();
}

void StatusItemController::stopAnimation() {
    if (!m_animationTimer.isActive())
        return;
    m_animationTimer.stop();
    // The next animation then starts again at dot1.
    m_animationImageIndex = 0;
}

void StatusItemController::setImage(StatusIconKind kind) {
    const bool changed = kind != m_image;
    m_image = kind;
    // The null-icon test covers a tray without an icon whose kind already matches m_image.
    if (m_tray && (changed || m_tray->icon().isNull()))
        m_tray->setIcon(statusIcon(kind));
}
