#include "platform/ReduceMotion.h"

#include "platform/core/SharedInstance.h"

namespace platform {

namespace {

std::shared_ptr<ReduceMotion> makeDefault() {
    return std::make_shared<ManualReduceMotion>(false);
}

SharedInstance<ReduceMotion>& holder() {
    static SharedInstance<ReduceMotion>& instance = SharedInstance<ReduceMotion>::forProcess(&makeDefault);
    return instance;
}

} // namespace

ReduceMotion& ReduceMotion::shared() {
    return holder().get();
}

void ReduceMotion::setShared(std::shared_ptr<ReduceMotion> setting) {
    holder().replace(std::move(setting));
}

void ManualReduceMotion::setReduce(bool reduce) {
    if (reduce == m_reduce)
        return;
    m_reduce = reduce;
    emit changed(reduce);
}

} // namespace platform
