/*
 * Plays one queued Outcome per activation request back to the delegate through its event loop,
 * never inside the submitting call.
 */
#include "platform/ScriptedSystemExtension.h"

#include <QMetaObject>

namespace platform {

void ScriptedSystemExtension::submitActivationRequest(const QString& extensionIdentifier,
                                                      SystemExtensionDelegate* delegate) {
    m_submitted.append(extensionIdentifier);
    // A default-constructed Outcome asks no approval and finishes as completed; this is what a
    // request gets once the queue is empty.
    Outcome outcome;
    if (!m_outcomes.empty()) {
        outcome = std::move(m_outcomes.front());
        m_outcomes.pop_front();
    }
    // The identifier is recorded and an outcome used up even when there is no delegate to tell.
    if (!delegate)
        return;
    // Queued events to one receiver keep their order.
    if (outcome.needsUserApproval)
        QMetaObject::invokeMethod(
            delegate, [delegate] { delegate->requestNeedsUserApproval(); }, Qt::QueuedConnection);
    if (const auto* result = std::get_if<SystemExtensionResult>(&outcome.end)) {
        // The result and description are copied into the lambdas, because outcome is a local that
        // is gone when the queued call runs.
        QMetaObject::invokeMethod(
            delegate, [delegate, result = *result] { delegate->requestDidFinish(result); },
            Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            delegate,
            [delegate, description = std::get<QString>(outcome.end)] {
                delegate->requestDidFail(description);
            },
            Qt::QueuedConnection);
    }
}

} // namespace platform
