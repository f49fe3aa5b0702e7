#include "platform/vpn/VpnBackend.h"

#include "platform/vpn/LinuxVpnBackend.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>

namespace platform::vpn {

namespace {
std::mutex sharedMutex;
std::shared_ptr<VpnBackend>& sharedSlot() {
    static std::shared_ptr<VpnBackend> slot;
    return slot;
}
} // namespace

VpnBackend& VpnBackend::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<LinuxVpnBackend>();
    return *slot;
}

void VpnBackend::setShared(std::shared_ptr<VpnBackend> backend) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(backend);
}

void VpnBackend::deliver(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

bool VpnBackend::isRunning(VpnStatus status) {
    return status == VpnStatus::connecting || status == VpnStatus::connected ||
           status == VpnStatus::reasserting;
}

std::optional<VpnError> VpnBackend::startRefusal(const VpnManagerRecord& requested,
                                                 const VpnManagerRecord& stored) {
    if (requested.revision < stored.revision)
        return VpnError::vpn(VpnErrorCode::configurationStale);
    if (!stored.enabled)
        return VpnError::vpn(VpnErrorCode::configurationDisabled);
    return std::nullopt;
}

} // namespace platform::vpn
