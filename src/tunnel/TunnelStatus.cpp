/*
 * Turns raw integers into TunnelStatus values and names each status for log output.
 */
#include "tunnel/TunnelStatus.h"

std::optional<TunnelStatus> tunnelStatusFromRaw(int raw) {
    // Only the declared values 0 to 6 convert; -1 or 7 yield no status.
    if (raw < 0 || raw > 6)
        return std::nullopt;
    return static_cast<TunnelStatus>(raw);
}

QString debugDescription(TunnelStatus status) {
    switch (status) {
    case TunnelStatus::inactive:
        return QStringLiteral("inactive");
    case TunnelStatus::activating:
        return QStringLiteral("activating");
    case TunnelStatus::active:
        return QStringLiteral("active");
    case TunnelStatus::deactivating:
        return QStringLiteral("deactivating");
    case TunnelStatus::reasserting:
        return QStringLiteral("reasserting");
    case TunnelStatus::restarting:
        return QStringLiteral("restarting");
    case TunnelStatus::waiting:
        return QStringLiteral("waiting");
    }
    // Reached only by a value outside the named cases, such as one cast directly from an integer.
    return QStringLiteral("unknown");
}
