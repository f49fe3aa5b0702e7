#pragma once

#include <QIcon>
#include <QImage>

// The status item's five images: full while the tunnel is up, dimmed while it is down or absent,
// and three animation frames while it changes. Painted here, so no icon theme is needed.
enum class StatusIconKind { full, dimmed, dot1, dot2, dot3 };

QImage paintStatusIcon(StatusIconKind kind, int size);
// The image at the sizes trays ask for.
QIcon statusIcon(StatusIconKind kind);
