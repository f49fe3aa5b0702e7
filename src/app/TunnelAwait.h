#pragma once

#include "tunnel/TunnelContainer.h"
#include "tunnel/TunnelsManager.h"

#include <QByteArray>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

// The tunnel layer's completion callbacks as awaitables: the one place the store turns them into
// tasks. Each is a plain function that builds its callback and returns the waiting task, so no
// caller converts a lambda inside a co_await expression (GCC 12 destroys such temporaries twice).
namespace tunnelawait {

// On-demand off; `notes` kept in the record beside the conf text.
QCoro::Task<std::optional<TunnelsManagerError>> modify(TunnelsManager& manager, TunnelContainer* tunnel,
                                                       TunnelsManager::ConfigurationPointer configuration,
                                                       bool restartIfActive, RecordNotes notes = {});
QCoro::Task<TunnelsManager::AddResult>
add(TunnelsManager& manager, TunnelsManager::ConfigurationPointer configuration, RecordNotes notes = {});
// A manager or tunnel gone meanwhile leaves nothing to remove.
QCoro::Task<std::optional<TunnelsManagerError>> remove(QPointer<TunnelsManager> manager,
                                                       QPointer<TunnelContainer> tunnel);
// The running tunnel's configuration with its counters; null when it cannot answer or on `stop`.
QCoro::Task<TunnelsManager::ConfigurationPointer> runtimeConfiguration(QPointer<TunnelContainer> tunnel,
                                                                       std::stop_token stop);
// The extension's reply to `message`; nothing when the send was refused or on `stop`.
QCoro::Task<std::optional<QByteArray>> providerMessage(QPointer<TunnelContainer> tunnel, QByteArray message,
                                                       std::stop_token stop);

} // namespace tunnelawait
