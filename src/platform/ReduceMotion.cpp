/*
 * Keeps one process-wide ReduceMotion in a SharedInstance whose default is a ManualReduceMotion
 * that is off.
 */
#include "platform/ReduceMotion.h"

#include "platform/core/SharedInstance.h"

namespace platform {

namespace {

std::shared_ptr<ReduceMotion> makeDefault() {
    return std::make_shared<ManualReduceMotion>(false);
}

SharedInstance<ReduceMotion>& reduceMotionHolder() {
    static SharedInstance<ReduceMotion>& instance = SharedInstance<ReduceMotion>::forProcess(&makeDefault);
    return instance;
}

} // namespace

ReduceMotion& ReduceMotion::shared() {
    return reduceMotionHolder().get();
}

void ReduceMotion::setShared(std::shared_ptr<ReduceMotion> setting) {
    reduceMotionHolder().replace(std::move(setting));
}

void ManualReduceMotion::setReduce(bool reduce) {
    // Setting the same value again emits nothing.
    if (reduce == m_reduce)
        return;
    m_reduce = reduce;
    emit changed(reduce);
}

} // namespace platform
