/*
 * Maps the snapshot's kill-switch flag to the card's look: rose colours and a filled icon when on,
 * slate with the theme stroke when off. The note shows only while the tunnel is active, and the
 * control is disabled while connecting or stopping.
 */
#include "ui/home/cards/KillSwitchViewModel.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/Palette.h"

KillSwitchModel killSwitchModel(const StoreSnapshot& s) {
    KillSwitchModel m;
    m.on = s.connection.killSwitch;
    m.filledIcon = s.connection.killSwitch;
    m.icon = s.connection.killSwitch ? Palette::rose() : Palette::slate();
    m.iconTile = s.connection.killSwitch ? QColor(58, 20, 32) : Palette::navy();
    m.cardFill = s.connection.killSwitch ? QColor(26, 13, 20) : Palette::ink();
    m.outline = s.connection.killSwitch ? QColor(90, 35, 48) : Theme::stroke();
    m.title = translate(QStringLiteral("Kill switch"));
    m.subtitle = translate(QStringLiteral("Blocks the internet if the VPN drops"));
    if (s.connection.status == TunnelStatus::active)
        m.note = translate(QStringLiteral("Changing it reconnects the VPN."));
    m.enabled = !s.connection.connecting && !s.connection.stopping;
    return m;
}
