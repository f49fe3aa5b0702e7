#pragma once

#include <QString>
#include <optional>

// The status every installed tunnel shows. The raw values are fixed: observers and the status
// item compare them.
enum class TunnelStatus : int {
    inactive = 0,
    activating = 1,
    active = 2,
    deactivating = 3,
    reasserting = 4,
    restarting = 5, // stopping in order to start again with a changed configuration
    waiting = 6,    // waiting for another tunnel to finish deactivating
};

std::optional<TunnelStatus> tunnelStatusFromRaw(int raw);
QString debugDescription(TunnelStatus status);
