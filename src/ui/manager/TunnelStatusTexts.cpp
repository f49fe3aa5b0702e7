/*
 * Maps a tunnel's status and on-demand settings to localized texts, a small drawn status icon, and
 * the toggle button's title and enabled state, and it also performs the toggle itself. The
 * functions keep no state; each call reads the tunnel as it is at that moment.
 */
#include "ui/manager/TunnelStatusTexts.h"

#include "platform/Strings.h"
#include "tunnel/TunnelContainer.h"
#include "tunnel/TunnelsManager.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>

using platform::localizedString;

namespace tunnelstatus {

QString statusText(TunnelStatus status) {
    switch (status) {
    case TunnelStatus::inactive:
        return localizedString(QStringLiteral("tunnelStatusInactive"));
    case TunnelStatus::activating:
        return localizedString(QStringLiteral("tunnelStatusActivating"));
    case TunnelStatus::active:
        return localizedString(QStringLiteral("tunnelStatusActive"));
    case TunnelStatus::deactivating:
        return localizedString(QStringLiteral("tunnelStatusDeactivating"));
    case TunnelStatus::reasserting:
        return localizedString(QStringLiteral("tunnelStatusReasserting"));
    case TunnelStatus::restarting:
        return localizedString(QStringLiteral("tunnelStatusRestarting"));
    case TunnelStatus::waiting:
        return localizedString(QStringLiteral("tunnelStatusWaiting"));
    }
    // Reached only for a value outside the enumerators, and gives an empty string.
    return {};
}

QString detailStatusText(const TunnelContainer& tunnel) {
    QString text = statusText(tunnel.status());
    // The addendum appears only when on-demand rules exist, and it then says whether on-demand is
    // enabled or disabled.
    if (tunnel.hasOnDemandRules())
        text += localizedString(tunnel.isActivateOnDemandEnabled()
                                    ? QStringLiteral("tunnelStatusAddendumOnDemandEnabled")
                                    : QStringLiteral("tunnelStatusAddendumOnDemandDisabled"));
    return text;
}

// Running statuses, including reasserting and restarting, map to available, and transitions and
// waiting map to partial. An inactive tunnel gets the on-demand image if on-demand is enabled, and
// none otherwise.
Image statusImage(const TunnelContainer& tunnel) {
    switch (tunnel.status()) {
    case TunnelStatus::active:
    case TunnelStatus::reasserting:
    case TunnelStatus::restarting:
        return Image::available;
    case TunnelStatus::activating:
    case TunnelStatus::deactivating:
    case TunnelStatus::waiting:
        return Image::partiallyAvailable;
    case TunnelStatus::inactive:
        break;
    }
    return tunnel.isActivateOnDemandEnabled() ? Image::onDemandYellow : Image::none;
}

QIcon icon(Image image) {
    // Draws a 16×16 icon on a transparent pixmap: a filled 10-pixel circle whose colour depends on
    // the image or, for none, an unfilled outline.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    switch (image) {
    case Image::available:
        fill = QColor(0x34, 0xC7, 0x59);
        break;
    case Image::partiallyAvailable:
        fill = QColor(0xFF, 0x95, 0x00);
        break;
    case Image::onDemandYellow:
        fill = QColor(0xFF, 0xCC, 0x00);
        break;
    case Image::none:
        painter.setPen(QPen(QColor(0x8E, 0x8E, 0x93), 1.2));
        // The half-pixel inset with a 1.2-pixel pen puts the stroke's outer edge at about 2.9 to
        // 13.1, close to the filled circle's 3 to 13.
        painter.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        return QIcon(pixmap);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(3, 3, 10, 10));
    return QIcon(pixmap);
}

QString toggleTitle(const TunnelContainer& tunnel) {
    // With on-demand rules the button controls on-demand rather than the tunnel: it offers enable
    // when on-demand is off, and when it is on, a disable title that differs while the tunnel is
    // active.
    if (tunnel.hasOnDemandRules()) {
        if (!tunnel.isActivateOnDemandEnabled())
            return localizedString(QStringLiteral("macToggleStatusButtonEnableOnDemand"));
        return localizedString(tunnel.status() == TunnelStatus::active
                                   ? QStringLiteral("macToggleStatusButtonDisableOnDemandDeactivate")
                                   : QStringLiteral("macToggleStatusButtonDisableOnDemand"));
    }
    switch (tunnel.status()) {
    case TunnelStatus::inactive:
        return localizedString(QStringLiteral("macToggleStatusButtonActivate"));
    case TunnelStatus::activating:
        return localizedString(QStringLiteral("macToggleStatusButtonActivating"));
    case TunnelStatus::active:
        return localizedString(QStringLiteral("macToggleStatusButtonDeactivate"));
    case TunnelStatus::deactivating:
        return localizedString(QStringLiteral("macToggleStatusButtonDeactivating"));
    case TunnelStatus::reasserting:
        return localizedString(QStringLiteral("macToggleStatusButtonReasserting"));
    case TunnelStatus::restarting:
        return localizedString(QStringLiteral("macToggleStatusButtonRestarting"));
    case TunnelStatus::waiting:
        return localizedString(QStringLiteral("macToggleStatusButtonWaiting"));
    }
    return {};
}

bool isToggleEnabled(const TunnelContainer& tunnel) {
    // Without on-demand rules, only active and inactive tunnels can be toggled, and every
    // transitional status disables the toggle.
    return tunnel.hasOnDemandRules() || tunnel.status() == TunnelStatus::active ||
           tunnel.status() == TunnelStatus::inactive;
}

void toggle(TunnelsManager& manager, TunnelContainer* tunnel) {
    if (!tunnel)
        return;
    if (tunnel->hasOnDemandRules()) {
        const bool enable = !tunnel->isActivateOnDemandEnabled();
        // Turning on-demand off stops the tunnel only after the setting succeeds, while turning it
        // on starts nothing here. The QPointers make the callback do nothing if the manager or the
        // tunnel is gone by then.
        manager.setOnDemandEnabled(enable, tunnel,
                                   [manager = QPointer<TunnelsManager>(&manager),
                                    tunnel = QPointer<TunnelContainer>(tunnel),
                                    enable](const std::optional<TunnelsManagerError>& error) {
                                       if (!error && !enable && manager && tunnel)
                                           manager->startDeactivation(tunnel);
                                   });
        return;
    }
    // Other statuses, such as activating or deactivating, are ignored, in line with
    // isToggleEnabled.
    if (tunnel->status() == TunnelStatus::inactive)
        manager.startActivation(tunnel);
    else if (tunnel->status() == TunnelStatus::active)
        manager.startDeactivation(tunnel);
}

} // namespace tunnelstatus
