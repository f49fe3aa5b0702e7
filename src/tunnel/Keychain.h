#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

// The tunnel store's generic-password items (service: the application's identifier), addressed
// by persistent reference. Each item holds a tunnel's conf text in UTF-8. Nothing here creates
// items: older installations may still name one from a provider configuration.
class Keychain {
public:
    Keychain() = delete;

    // The item's text; nothing when it cannot be read or is not UTF-8.
    static std::optional<QString> openReference(const QByteArray& reference);
    static void deleteReference(const QByteArray& reference);
    // Deletes every item of the service whose reference is not in `except`.
    static void deleteReferences(const QSet<QByteArray>& except);
    // False only when the store answered that the item does not exist; a store that could not
    // be asked counts as found, so an unavailable store never removes a tunnel.
    static bool referenceExists(const QByteArray& reference);
};
