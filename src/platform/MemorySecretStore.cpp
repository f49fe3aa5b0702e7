/*
 * An in-memory secret store: a mutex-guarded list of items, each holding a service, account,
 * secret and a random UUID reference made when the item is added. Lookups and removals by service
 * take an optional account, and no account matches every item of the service. Reference lookups
 * and removals compare the exact reference bytes. A service and account pair can be added only
 * once.
 */
#include "platform/MemorySecretStore.h"

#include <QUuid>

namespace platform {

namespace {

bool matches(const QString& itemService, const QString& itemAccount, const QString& service,
             const std::optional<QString>& account) {
    return itemService == service && (!account || itemAccount == *account);
}

} // namespace

std::optional<QByteArray> MemorySecretStore::find(const QString& service,
                                                  const std::optional<QString>& account) {
    std::lock_guard lock(m_mutex);
    for (const Item& item : m_items) {
        // When no account narrows the search, the first item in insertion order wins.
        if (matches(item.service, item.account, service, account))
            return item.secret;
    }
    return std::nullopt;
}

bool MemorySecretStore::add(const QString& service, const QString& account, const QByteArray& secret) {
    std::lock_guard lock(m_mutex);
    for (const Item& item : m_items) {
        if (matches(item.service, item.account, service, account))
            return false;
    }
    // The reference is the UUID text without braces, so values from references() can be passed
    // straight to findByReference or removeByReference.
    m_items.append({service, account, secret, QUuid::createUuid().toByteArray(QUuid::WithoutBraces)});
    return true;
}

bool MemorySecretStore::removeAll(const QString& service, const std::optional<QString>& account) {
    std::lock_guard lock(m_mutex);
    m_items.removeIf([&](const Item& item) { return matches(item.service, item.account, service, account); });
    // Reports success even when nothing matched.
    return true;
}

std::optional<QList<QByteArray>> MemorySecretStore::references(const QString& service) {
    std::lock_guard lock(m_mutex);
    QList<QByteArray> found;
    for (const Item& item : m_items) {
        if (item.service == service)
            found.append(item.reference);
    }
    return found;
}

std::optional<QByteArray> MemorySecretStore::findByReference(const QByteArray& reference) {
    std::lock_guard lock(m_mutex);
    for (const Item& item : m_items) {
        if (item.reference == reference)
            return item.secret;
    }
    return std::nullopt;
}

bool MemorySecretStore::removeByReference(const QByteArray& reference) {
    std::lock_guard lock(m_mutex);
    return m_items.removeIf([&](const Item& item) { return item.reference == reference; }) > 0;
}

} // namespace platform
