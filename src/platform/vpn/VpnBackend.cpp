/*
 * Holds the process-wide backend and the small rules every backend shares. `shared()` returns the
 * instance kept by a process-wide holder, which is built from `makeDefault` as a
 * `LinuxVpnBackend`; `setShared` hands the holder a replacement. `deliver` queues a function for a
 * later event-loop turn. `beginWrite`/`endWrite` count writes in progress and announce when none
 * are left. `startRefusal` decides whether a stored record lets a start proceed.
 */
#include "platform/vpn/VpnBackend.h"

#include "platform/core/SharedInstance.h"
#include "platform/vpn/LinuxVpnBackend.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform::vpn {

namespace {

std::shared_ptr<VpnBackend> makeDefault() {
    return std::make_shared<LinuxVpnBackend>();
}

SharedInstance<VpnBackend>& backendHolder() {
    // The function-local static looks the holder up once; every later call reuses the same
    // reference.
    static SharedInstance<VpnBackend>& instance = SharedInstance<VpnBackend>::forProcess(&makeDefault);
    return instance;
}

} // namespace

VpnBackend& VpnBackend::shared() {
    return backendHolder().get();
}

void VpnBackend::setShared(std::shared_ptr<VpnBackend> backend) {
    backendHolder().replace(std::move(backend));
}

void VpnBackend::deliver(std::function<void()> fn) {
    // Queued on the application object, so `fn` runs on a later turn of that object's event loop
    // and never inside the caller, even when the caller is already on that thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void VpnBackend::beginWrite() {
    // `m_writesBegun` only grows with each write, while `m_writesUnderWay` counts writes not yet
    // ended.
    ++m_writesBegun;
    ++m_writesUnderWay;
}

void VpnBackend::endWrite() {
    // An unmatched `endWrite` asserts in debug builds and is otherwise ignored, so the count never
    // goes below zero and `writesSettled` fires only on the step from one to zero.
    Q_ASSERT(m_writesUnderWay > 0);
    if (m_writesUnderWay > 0 && --m_writesUnderWay == 0)
        emit writesSettled();
}

bool VpnBackend::isRunning(VpnStatus status) {
    return status == VpnStatus::connecting || status == VpnStatus::connected ||
           status == VpnStatus::reasserting;
}

std::optional<VpnError> VpnBackend::startRefusal(const VpnManagerRecord& requested,
                                                 const VpnManagerRecord& stored) {
    // Staleness is checked before enabled: requested revision 3 against stored 4 gives
    // configurationStale even if the stored record is disabled.
    if (requested.revision < stored.revision)
        return VpnError::vpn(VpnErrorCode::configurationStale);
    if (!stored.enabled)
        return VpnError::vpn(VpnErrorCode::configurationDisabled);
    return std::nullopt;
}

} // namespace platform::vpn
