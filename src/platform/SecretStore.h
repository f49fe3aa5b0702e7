#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

// Generic-password items: (service, account) -> secret bytes, each with an opaque persistent
// reference. The Linux store is the Secret Service (libsecret); there is no plaintext fallback.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // First item of `service` (and `account` when given): its secret bytes.
    virtual std::optional<QByteArray> find(const QString& service, const std::optional<QString>& account) = 0;
    // Adds an item; false when the store refused it.
    virtual bool add(const QString& service, const QString& account, const QByteArray& secret) = 0;
    // Removes every item of `service` (and `account` when given); false on failure, true when
    // nothing matched.
    virtual bool removeAll(const QString& service, const std::optional<QString>& account) = 0;

    // Persistent references of every item of `service`; nothing when the query failed.
    virtual std::optional<QList<QByteArray>> references(const QString& service) = 0;
    virtual std::optional<QByteArray> findByReference(const QByteArray& reference) = 0;
    virtual bool removeByReference(const QByteArray& reference) = 0;

    // False when the store is only kept in memory for this run (no Secret Service).
    virtual bool isPersistent() const = 0;

    // The process-wide store: the Secret Service when one answers, else memory for this run.
    static SecretStore& shared();
    // The Secret Service when one answers, else memory for this run (never a plaintext file).
    static std::shared_ptr<SecretStore> connectDefault();
    // connectDefault() on a thread of its own, for a program that has other work while the Secret
    // Service answers; it needs no application object. The store given at once stands for the one
    // the connection makes: its first call waits for it (PendingSecretStore).
    static std::shared_ptr<SecretStore> connectDefaultInBackground();
    // Installs another store; nullptr brings the default back. The replacement rule is SharedInstance's.
    static void setShared(std::shared_ptr<SecretStore> store);
};

} // namespace platform
