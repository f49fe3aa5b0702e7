/*
 * Starts `connect` on a thread of its own as soon as the store is made and keeps its result in a
 * shared future. Every SecretStore call goes through connected(), which blocks until that result
 * is ready and then forwards to the store it returned. The destructor waits as well, so the
 * connecting thread ends before the object does.
 */
#include "platform/ConnectingSecretStore.h"

namespace platform {

ConnectingSecretStore::ConnectingSecretStore(std::function<std::shared_ptr<SecretStore>()> connect)
    : m_store(std::async(std::launch::async, std::move(connect)).share()) {}

ConnectingSecretStore::~ConnectingSecretStore() {
    // This uses wait() rather than get(), so an exception thrown by `connect` stays in the future
    // instead of leaving the destructor.
    m_store.wait();
}

SecretStore& ConnectingSecretStore::connected() const {
    // get() rethrows an exception from `connect` on every call, and the result is dereferenced as
    // it is, so `connect` must hand back a store.
    return *m_store.get();
}

std::optional<QByteArray> ConnectingSecretStore::find(const QString& service,
                                                      const std::optional<QString>& account) {
    return connected().find(service, account);
}

bool ConnectingSecretStore::add(const QString& service, const QString& account, const QByteArray& secret) {
    return connected().add(service, account, secret);
}

bool ConnectingSecretStore::removeAll(const QString& service, const std::optional<QString>& account) {
    return connected().removeAll(service, account);
}

std::optional<QList<QByteArray>> ConnectingSecretStore::references(const QString& service) {
    return connected().references(service);
}

std::optional<QByteArray> ConnectingSecretStore::findByReference(const QByteArray& reference) {
    return connected().findByReference(reference);
}

bool ConnectingSecretStore::removeByReference(const QByteArray& reference) {
    return connected().removeByReference(reference);
}

bool ConnectingSecretStore::isPersistent() const {
    return connected().isPersistent();
}

} // namespace platform
