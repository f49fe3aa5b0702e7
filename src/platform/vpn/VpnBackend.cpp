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

} // namespace platform::vpn
