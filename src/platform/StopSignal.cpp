/*
 * Registers one stop_callback per watched token, and each callback queues the stopped() emission
 * onto the object's thread.
 */
#include "platform/StopSignal.h"

#include <QMetaObject>

namespace platform {

StopSignal::StopSignal(std::initializer_list<std::stop_token> tokens, QObject* parent) : QObject(parent) {
    for (const std::stop_token& token : tokens) {
        // A token that can never be stopped gets no callback.
        if (token.stop_possible())
            m_callbacks.push_back(std::make_unique<std::stop_callback<Forward>>(token, Forward{this}));
    }
}

void StopSignal::Forward::operator()() const {
    // exchange lets only the first stop, from any token or thread, queue the signal.
    if (target->m_requested.exchange(true))
        return;
    QMetaObject::invokeMethod(
        target, [target = target] { emit target->stopped(); }, Qt::QueuedConnection);
}

} // namespace platform
