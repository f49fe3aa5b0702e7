#pragma once

#include "tunnel/TunnelsTracker.h"
#include "ui/shell/StatusIcons.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QSystemTrayIcon;
class TunnelContainer;

// The tray icon as the tracker drives it: dimmed while the tunnel is down or absent, full while it
// is up, and three frames 0.3 s apart while it changes. The timer runs only while it animates.
class StatusItemController final : public QObject, public TrackedStatusItem {
    Q_OBJECT
public:
    static constexpr int animationIntervalMs = 300;

    // `tray` may be nothing (no tray on this desktop): the state is kept, nothing is drawn.
    explicit StatusItemController(QSystemTrayIcon* tray);

    void setCurrentTunnel(TunnelContainer* tunnel) override { m_currentTunnel = tunnel; }
    void updateImage() override;

    TunnelContainer* currentTunnel() const { return m_currentTunnel.data(); }
    StatusIconKind image() const { return m_image; }
    bool isAnimating() const { return m_animationTimer.isActive(); }
    int animationImageIndex() const { return m_animationImageIndex; }
    // One animation frame: what the timer runs.
    void showNextFrame();

private:
    void startAnimation();
    void stopAnimation();
    void setImage(StatusIconKind kind);

    QPointer<TunnelContainer> m_currentTunnel;
    QPointer<QSystemTrayIcon> m_tray;
    StatusIconKind m_image = StatusIconKind::dimmed;
    int m_animationImageIndex = 0;
    QTimer m_animationTimer;
};
