#pragma once

#include "common/EventLoopWait.h"

#include "platform/vpn/TunnelProviderManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace vpntest {

using testsupport::waitUntil;

// Runs the event loop for a while (to show that nothing more happens).
inline void spin(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Saves a new enabled manager named `name` with `protocol` and waits for the save.
inline platform::vpn::TunnelProviderManager::Pointer
savedManager(platform::vpn::VpnBackend& backend, const QString& name,
             std::optional<platform::vpn::TunnelProviderProtocol> protocol) {
    using namespace platform::vpn;
    auto manager = TunnelProviderManager::create(backend);
    manager->setLocalizedDescription(name);
    manager->setEnabled(true);
    manager->setProtocolConfiguration(std::move(protocol));
    bool done = false;
    manager->saveToPreferences([&](std::optional<VpnError> error) {
        EXPECT_FALSE(error);
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return manager;
}

// Appends the session's status to `seen` at each of its reports.
inline void recordStatuses(platform::vpn::TunnelProviderSession* session,
                           QList<platform::vpn::VpnStatus>& seen) {
    QObject::connect(session, &platform::vpn::TunnelProviderSession::statusDidChange,
                     [session, &seen] { seen.append(session->status()); });
}

} // namespace vpntest
