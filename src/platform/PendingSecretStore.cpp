/*
 * Stands in for a secret store that another thread is still connecting. Every operation first goes
 * through store(), which waits once for the future and then forwards to whatever store it
 * produced. A null result is replaced by an in-memory store, so the forwarding calls always have a
 * target.
 */
#include "platform/PendingSecretStore.h"

#include "platform/MemorySecretStore.h"

namespace platform {

PendingSecretStore::PendingSecretStore(std::future<std::shared_ptr<SecretStore>> connecting)
    : m_connecting(std::move(connecting)) {}

// std::call_once makes concurrent first callers wait on the single get(), since a std::future can
// be read only once. Later calls skip straight to m_store.
SecretStore& PendingSecretStore::store() const {
    std::call_once(m_arrived, [this] {
        m_store = m_connecting.get();
        // A connection that gave nothing still leaves a store: this run's memory.
        if (!m_store)
            m_store = std::make_shared<MemorySecretStore>();
    });
    return *m_store;
}

std::optional<QByteArray> PendingSecretStore::find(const QString& service, const std::optional<QString>& account) {
    return store().find(service, account);
}

bool PendingSecretStore::add(const QString& service, const QString& account, const QByteArray& secret) {
    return store().add(service, account, secret);
}

bool PendingSecretStore::removeAll(const QString& service, const std::optional<QString>& account) {
    return store().removeAll(service, account);
}

std::optional<QList<QByteArray>> PendingSecretStore::references(const QString& service) {
    return store().references(service);
}

std::optional<QByteArray> PendingSecretStore::findByReference(const QByteArray& reference) {
    return store().findByReference(reference);
}

bool PendingSecretStore::removeByReference(const QByteArray& reference) {
    return store().removeByReference(reference);
}

bool PendingSecretStore::isPersistent() const {
    return store().isPersistent();
}

} // namespace platform
