#pragma once

#include "tunnel/TunnelStatus.h"

#include <QIcon>
#include <QString>

class TunnelContainer;
class TunnelsManager;

// The texts and images that show a tunnel's status in the list, the detail view and the menu.
namespace tunnelstatus {

enum class Image { available, partiallyAvailable, onDemandYellow, none };

QString statusText(TunnelStatus status);
// The status text, followed by the on-demand addendum when the tunnel has on-demand rules.
QString detailStatusText(const TunnelContainer& tunnel);
Image statusImage(const TunnelContainer& tunnel);
QIcon icon(Image image);
QString toggleTitle(const TunnelContainer& tunnel);
bool isToggleEnabled(const TunnelContainer& tunnel);

// Starts or stops the tunnel, or with on-demand rules flips on-demand (and stops the tunnel once
// on-demand is off), as a double click or the toggle button does.
void toggle(TunnelsManager& manager, TunnelContainer* tunnel);

} // namespace tunnelstatus
