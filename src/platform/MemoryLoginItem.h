#pragma once

#include "platform/LoginItem.h"

#include <QList>
#include <deque>

namespace platform {

// A login item kept in memory for tests: records each call, and fails the next ones on request.
class MemoryLoginItem : public LoginItem {
public:
    enum class Call { registerItem, unregisterItem };

    std::optional<LoginItemError> registerItem() override;
    std::optional<LoginItemError> unregisterItem() override;
    LoginItemStatus status() const override { return m_status; }

    // The next call (register or unregister) fails with `error` and changes nothing; queued in order.
    void failNext(LoginItemError error);
    void setStatus(LoginItemStatus status) { m_status = status; }
    QList<Call> calls() const { return m_calls; }

private:
    std::optional<LoginItemError> takeFailure();

    LoginItemStatus m_status = LoginItemStatus::notRegistered;
    std::deque<LoginItemError> m_failures;
    QList<Call> m_calls;
};

} // namespace platform
