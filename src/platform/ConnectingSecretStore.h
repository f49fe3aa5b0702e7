#pragma once

#include "platform/SecretStore.h"

#include <functional>
#include <future>
#include <memory>

namespace platform {

// A store that connects on a thread of its own from the moment it is made. Opening the Secret
// Service's session takes a key exchange and several round trips on the bus, which a start need
// not wait for before the first secret is asked for. Every call waits for the connection, then
// goes to the store it made.
class ConnectingSecretStore : public SecretStore {
public:
    explicit ConnectingSecretStore(std::function<std::shared_ptr<SecretStore>()> connect);
    // Waits for the connection.
    ~ConnectingSecretStore() override;

    std::optional<QByteArray> find(const QString& service, const std::optional<QString>& account) override;
    bool add(const QString& service, const QString& account, const QByteArray& secret) override;
    bool removeAll(const QString& service, const std::optional<QString>& account) override;
    std::optional<QList<QByteArray>> references(const QString& service) override;
    std::optional<QByteArray> findByReference(const QByteArray& reference) override;
    bool removeByReference(const QByteArray& reference) override;
    bool isPersistent() const override;

    // The connected store, once the connection is made.
    SecretStore& connected() const;

private:
    std::shared_future<std::shared_ptr<SecretStore>> m_store;
};

} // namespace platform
