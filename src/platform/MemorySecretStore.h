#pragma once

#include "platform/SecretStore.h"

#include <QList>
#include <mutex>

namespace platform {

// Secrets kept in this process only, for a run without a Secret Service and for tests.
// Like the system store it refuses a second item with the same service and account.
class MemorySecretStore : public SecretStore {
public:
    // What isPersistent() says: a run without a Secret Service keeps its secrets for this run; a
    // test's stand-in for the Secret Service says they outlast it.
    enum class Lifetime { thisRun, standsForKeyring };
    explicit MemorySecretStore(Lifetime lifetime = Lifetime::thisRun) : m_lifetime(lifetime) {}

    std::optional<QByteArray> find(const QString& service, const std::optional<QString>& account) override;
    bool add(const QString& service, const QString& account, const QByteArray& secret) override;
    bool removeAll(const QString& service, const std::optional<QString>& account) override;
    std::optional<QList<QByteArray>> references(const QString& service) override;
    std::optional<QByteArray> findByReference(const QByteArray& reference) override;
    bool removeByReference(const QByteArray& reference) override;
    bool isPersistent() const override { return m_lifetime == Lifetime::standsForKeyring; }

private:
    const Lifetime m_lifetime;
    struct Item {
        QString service;
        QString account;
        QByteArray secret;
        QByteArray reference;
    };

    std::mutex m_mutex;
    QList<Item> m_items;
};

} // namespace platform
