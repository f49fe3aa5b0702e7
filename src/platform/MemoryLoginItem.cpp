/*
 * A test login item. Each register or unregister call is first appended to the call log. Then it
 * either takes the oldest queued failure and leaves the status untouched, or it sets the status.
 */
#include "platform/MemoryLoginItem.h"

namespace platform {

// Failures are taken oldest first, so they apply in the order failNext queued them.
std::optional<LoginItemError> MemoryLoginItem::takeFailure() {
    if (m_failures.empty())
        return std::nullopt;
    LoginItemError error = std::move(m_failures.front());
    m_failures.pop_front();
    return error;
}

std::optional<LoginItemError> MemoryLoginItem::registerItem() {
    m_calls.append(Call::registerItem);
    if (auto error = takeFailure())
        return error;
    m_status = LoginItemStatus::enabled;
    return std::nullopt;
}

std::optional<LoginItemError> MemoryLoginItem::unregisterItem() {
    m_calls.append(Call::unregisterItem);
    if (auto error = takeFailure())
        return error;
    m_status = LoginItemStatus::notRegistered;
    return std::nullopt;
}

void MemoryLoginItem::failNext(LoginItemError error) {
    m_failures.push_back(std::move(error));
}

} // namespace platform
