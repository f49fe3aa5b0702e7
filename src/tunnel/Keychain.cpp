/*
 * Wraps the shared secret store for the tunnel's keychain items: reads an item as UTF-8 text,
 * deletes one item or all but a kept set, and checks whether an item exists. The service-wide
 * operations need the application identifier; without it, deletion does nothing and the existence
 * check answers found.
 */
#include "tunnel/Keychain.h"

#include "config/Log.h"
#include "platform/SecretStore.h"
#include "platform/Utf8.h"
#include "tunnel/BundleIdentifier.h"

std::optional<QString> Keychain::openReference(const QByteArray& reference) {
    const std::optional<QByteArray> data = platform::SecretStore::shared().findByReference(reference);
    if (!data) {
        logEvent(LogLevel::error, QStringLiteral("Unable to open config from keychain: item not found"));
        return std::nullopt;
    }
    return platform::strictUtf8(*data);
}

void Keychain::deleteReference(const QByteArray& reference) {
    // A failed removal is only logged; the caller is not told.
    if (!platform::SecretStore::shared().removeByReference(reference))
        logEvent(LogLevel::error, QStringLiteral("Unable to delete config from keychain: removal failed"));
}

void Keychain::deleteReferences(const QSet<QByteArray>& except) {
    const std::optional<QString> service = mainBundleIdentifier();
    if (!service)
        return;
    const std::optional<QList<QByteArray>> references = platform::SecretStore::shared().references(*service);
    // When the service's items cannot be listed, nothing is deleted, so a store error never
    // removes items.
    if (!references)
        return;
    for (const QByteArray& reference : *references) {
        if (!except.contains(reference))
            deleteReference(reference);
    }
}

bool Keychain::referenceExists(const QByteArray& reference) {
    const std::optional<QString> service = mainBundleIdentifier();
    if (!service)
        return true;
    const std::optional<QList<QByteArray>> references = platform::SecretStore::shared().references(*service);
    if (!references)
        return true;
    return references->contains(reference);
}
