/*
 * Adapts the platform's login item, notifier and system extension to the store's ports. Login-item
 * failures come back through an out parameter. Each extension activation gets its own
 * heap-allocated relay that passes the delegate's finish or fail callback to the store's
 * completion function.
 */
#include "app/PlatformStorePorts.h"

#include "platform/LoginItem.h"
#include "platform/Notifier.h"
#include "platform/SystemExtension.h"

namespace {

// Hands each outcome of one activation request to the store's callback; frees itself once the
// request has ended (finished or failed).
class ActivationRelay final : public platform::SystemExtensionDelegate {
public:
    explicit ActivationRelay(std::function<void(StoreExtensionActivator::Result)> done)
        : m_done(std::move(done)) {}

    // Nothing is passed on for an approval prompt; the store hears only how the request ended.
    void requestNeedsUserApproval() override {}
    void requestDidFinish(platform::SystemExtensionResult result) override {
        m_done({StoreExtensionActivator::Outcome::finished, static_cast<int>(result), {}});
        // deleteLater waits until control returns to the event loop, so the relay is not destroyed
        // while its own callback is still running.
        deleteLater();
    }
    void requestDidFail(const QString& description) override {
        m_done({StoreExtensionActivator::Outcome::failed, 0, description});
        deleteLater();
    }

private:
    std::function<void(StoreExtensionActivator::Result)> m_done;
};

} // namespace

bool PlatformLoginItemPort::setEnabled(bool enabled, Failure& failure) {
    const std::optional<platform::LoginItemError> error =
        enabled ? m_item.registerItem() : m_item.unregisterItem();
    if (error)
        failure = {error->description,
                   error->kind == platform::LoginItemError::Kind::programPathUnwritable};
    return !error;
}

void PlatformNotifierPort::requestAuthorization() {
    m_notifier.requestPermission();
}

void PlatformNotifierPort::notify(const QString& identifier, const QString& title, const QString& body) {
    m_notifier.post({identifier, title, body, true});
}

void PlatformExtensionPort::activate(std::function<void(Result)> done) {
    m_extension.submitActivationRequest(m_identifier, new ActivationRelay(std::move(done)));
}
