// The store members the screens share.
#include "app/VektamorStore.h"

#include "platform/Clock.h"

#include <chrono>

bool VektamorStore::dashboardConnected() const {
    // Verification is required, but the active status is not: a recorded connection start time
    // also counts, so a tunnel that is reconnecting still shows as connected.
    return m_sessionVerified && (m_status == TunnelStatus::active || m_connectedSince.has_value());
}

void VektamorStore::presentSheet(VektamorSheet sheet) {
    setSheet(sheet);
}

QDateTime VektamorStore::screenNow() const {
    using namespace std::chrono;
    // Takes the time from the store's own clock, not the system clock, as whole milliseconds in
    // UTC.
    return QDateTime::fromMSecsSinceEpoch(
        duration_cast<milliseconds>(clock().now().time_since_epoch()).count(), Qt::UTC);
}
