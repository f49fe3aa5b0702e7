#pragma once

#include "platform/SecretStore.h"

#include <memory>

typedef struct _SecretService SecretService;

namespace platform {

// Generic-password items in the Secret Service (libsecret), under our own schema with the
// attributes "service" and "account" and a generated "reference" that is the item's persistent
// reference. A second item with the same service and account is refused.
class LibSecretStore : public SecretStore {
public:
    // The store, when a Secret Service answers on the session bus; nothing otherwise.
    static std::unique_ptr<LibSecretStore> connect();
    ~LibSecretStore() override;
    LibSecretStore(const LibSecretStore&) = delete;
    LibSecretStore& operator=(const LibSecretStore&) = delete;

    std::optional<QByteArray> find(const QString& service, const std::optional<QString>& account) override;
    bool add(const QString& service, const QString& account, const QByteArray& secret) override;
    bool removeAll(const QString& service, const std::optional<QString>& account) override;
    std::optional<QList<QByteArray>> references(const QString& service) override;
    std::optional<QByteArray> findByReference(const QByteArray& reference) override;
    bool removeByReference(const QByteArray& reference) override;
    bool isPersistent() const override { return true; }

private:
    explicit LibSecretStore(SecretService* service);

    // The connection every call goes through, with its session; held for the store's life.
    SecretService* m_service;
};

} // namespace platform
