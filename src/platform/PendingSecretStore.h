#pragma once

#include "platform/SecretStore.h"

#include <future>
#include <memory>
#include <mutex>

namespace platform {

// A secret store still being connected, on another thread: it stands for the store that
// connection gives. Its first call waits for the connection; every call then goes to that store.
class PendingSecretStore final : public SecretStore {
public:
    explicit PendingSecretStore(std::future<std::shared_ptr<SecretStore>> connecting);

    std::optional<QByteArray> find(const QString& service, const std::optional<QString>& account) override;
    bool add(const QString& service, const QString& account, const QByteArray& secret) override;
    bool removeAll(const QString& service, const std::optional<QString>& account) override;
    std::optional<QList<QByteArray>> references(const QString& service) override;
    std::optional<QByteArray> findByReference(const QByteArray& reference) override;
    bool removeByReference(const QByteArray& reference) override;
    bool isPersistent() const override;

private:
    SecretStore& store() const;

    mutable std::future<std::shared_ptr<SecretStore>> m_connecting;
    mutable std::once_flag m_arrived;
    mutable std::shared_ptr<SecretStore> m_store;
};

} // namespace platform
