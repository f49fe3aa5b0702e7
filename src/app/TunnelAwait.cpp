/*
 * Turns the tunnel layer's callback-style calls into QCoro tasks by giving each one a start
 * function for awaitCompletion. The edit calls (modify, add, remove) wait for their completion
 * with no stop. The two queries are also raced against a stop token through unlessStopped and then
 * flattened by orEmpty, so a stop gives an empty value rather than an extra optional layer.
 */
#include "app/TunnelAwait.h"

#include "app/TaskHandle.h"

namespace tunnelawait {

QCoro::Task<std::optional<TunnelsManagerError>> modify(TunnelsManager& manager, TunnelContainer* tunnel,
                                                       TunnelsManager::ConfigurationPointer configuration,
                                                       bool restartIfActive, RecordNotes notes) {
    return awaitCompletion<std::optional<TunnelsManagerError>>(
        [&manager, tunnel, configuration, restartIfActive, notes](TunnelsManager::ErrorCompletion done) {
            manager.modify(tunnel, configuration, OnDemandOption::off(), false, restartIfActive, notes,
                           std::move(done));
        });
}

QCoro::Task<TunnelsManager::AddResult>
add(TunnelsManager& manager, TunnelsManager::ConfigurationPointer configuration, RecordNotes notes) {
    return awaitCompletion<TunnelsManager::AddResult>(
        [&manager, configuration, notes](std::function<void(TunnelsManager::AddResult)> done) {
            manager.add(configuration, OnDemandOption::off(), notes, std::move(done));
        });
}

QCoro::Task<std::optional<TunnelsManagerError>> remove(QPointer<TunnelsManager> manager,
                                                       QPointer<TunnelContainer> tunnel) {
    return awaitCompletion<std::optional<TunnelsManagerError>>(
        [manager, tunnel](TunnelsManager::ErrorCompletion done) {
            // The QPointer checks happen when the start function runs; a manager or tunnel already
            // deleted completes at once with no error instead of touching a dangling pointer.
            if (manager && tunnel)
                manager->remove(tunnel, std::move(done));
            else
                done(std::nullopt);
        });
}

namespace {

// Removes the outer optional that unlessStopped adds, so a stop gives a default-constructed T. For
// runtimeConfiguration that is a null configuration; for providerMessage, where T is itself
// optional<QByteArray>, it is an empty optional, the same as a refused send.
template <typename T> QCoro::Task<T> orEmpty(QCoro::Task<std::optional<T>> task) {
    std::optional<T> value = co_await std::move(task);
    co_return value ? std::move(*value) : T();
}

} // namespace

QCoro::Task<TunnelsManager::ConfigurationPointer> runtimeConfiguration(QPointer<TunnelContainer> tunnel,
                                                                       std::stop_token stop) {
    QCoro::Task<TunnelsManager::ConfigurationPointer> query =
        awaitCompletion<TunnelsManager::ConfigurationPointer>(
            [tunnel](std::function<void(TunnelsManager::ConfigurationPointer)> done) {
                if (tunnel)
                    tunnel->fetchRuntimeConfiguration(std::move(done));
                else
                    done(nullptr);
            });
    return orEmpty(unlessStopped(std::move(query), std::move(stop)));
}

QCoro::Task<std::optional<QByteArray>> providerMessage(QPointer<TunnelContainer> tunnel, QByteArray message,
                                                       std::stop_token stop) {
    // `done` is passed as a copy; should the tunnel both call its copy and refuse, the slot's
    // deliver-once rule drops the second delivery.
    QCoro::Task<std::optional<QByteArray>> send = awaitCompletion<std::optional<QByteArray>>(
        [tunnel, message](std::function<void(std::optional<QByteArray>)> done) {
            // A refused send answers at once.
            if (!tunnel || !tunnel->sendProviderMessage(message, done))
                done(std::nullopt);
        });
    return orEmpty(unlessStopped(std::move(send), std::move(stop)));
}

} // namespace tunnelawait
