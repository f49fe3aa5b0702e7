/*
 * Keeps the account password and this device's session token in the shared secret store, one
 * service name for each, and the user name in the user defaults. Reads hand the found bytes to
 * platform::strictUtf8 and give nothing when no item is found. Both saves go through
 * replaceSecret, which asks the store to list the service before it touches anything, and then
 * through saveOutcome, which turns the result into kept, thisRunOnly or refused. Deletes ignore
 * what the store answers.
 */
#include "panel/AccountKeychain.h"

#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"

namespace {

QString service(const char* name) {
    return QString::fromLatin1(name);
}

// The account is passed through unchanged, so the session token is looked up with no account.
std::optional<QString> readSecret(const char* serviceName, const std::optional<QString>& account) {
    const std::optional<QByteArray> secret =
        platform::SecretStore::shared().find(service(serviceName), account);
    if (!secret)
        return std::nullopt;
    return platform::strictUtf8(*secret);
}

// Leaves `account`'s item as the only one of the service, or, when the store refuses, the items as
// they were. Other accounts' items go only once the new one is in.
bool replaceSecret(const char* serviceName, const QString& account, const QByteArray& secret) {
    platform::SecretStore& store = platform::SecretStore::shared();
    const QString name = service(serviceName);
    // The listing is taken before any change, so the loop at the end removes only items that
    // existed before the add, and never the item just added. If the store cannot list the service,
    // nothing is changed.
    const std::optional<QList<QByteArray>> earlier = store.references(name);
    if (!earlier)
        return false;
    // The store keeps one item per account, so an item of the same account makes way first and
    // comes back when the add fails.
    const std::optional<QByteArray> previous = store.find(name, account);
    // The same secret as the only item: nothing is written and the save counts as stored.
    if (previous == secret && earlier->size() == 1)
        return true;
    // The old item of this account must go before the add, or the add would clash with it.
    if (previous && !store.removeAll(name, account))
        return false;
    if (!store.add(name, account, secret)) {
        // Restores the old secret after a failed add; whether the restore works is not checked.
        if (previous)
            store.add(name, account, *previous);
        return false;
    }
    // The list may still hold the reference of the item removed above. The results of these
    // removals are ignored.
    for (const QByteArray& reference : *earlier)
        store.removeByReference(reference);
    return true;
}

// A successful store becomes kept only when the store is persistent, otherwise thisRunOnly.
KeychainSave saveOutcome(bool stored) {
    if (!stored)
        return KeychainSave::refused;
    return platform::SecretStore::shared().isPersistent() ? KeychainSave::kept : KeychainSave::thisRunOnly;
}

} // namespace

std::optional<QString> keychainReadPassword(const QString& username) {
    return readSecret(accountSecretService, username);
}

// When the token is deleted, the outcome of the removal is reported like a save, so a successful
// delete reads as kept or thisRunOnly.
KeychainSave keychainSaveSessionToken(const std::optional<QString>& token) {
    if (!token || token->isEmpty())
        return saveOutcome(
            platform::SecretStore::shared().removeAll(service(sessionSecretService), std::nullopt));
    return saveOutcome(
        replaceSecret(sessionSecretService, QString::fromLatin1(sessionSecretAccount), token->toUtf8()));
}

std::optional<QString> keychainReadSessionToken() {
    return readSecret(sessionSecretService, std::nullopt);
}

void keychainDeleteAccountItems() {
    platform::SecretStore::shared().removeAll(service(accountSecretService), std::nullopt);
}

void keychainDeleteAll() {
    keychainDeleteAccountItems();
    platform::SecretStore::shared().removeAll(service(sessionSecretService), std::nullopt);
}

KeychainSave keychainSaveCredentials(const QString& username, const QString& password) {
    // The user name is written to the defaults whether or not the password was stored.
    const bool saved = replaceSecret(accountSecretService, username, password.toUtf8());
    platform::UserDefaults::standard().setValue(QString::fromLatin1(accountUsernameKey), username);
    return saveOutcome(saved);
}

void keychainForget() {
    keychainDeleteAll();
    platform::UserDefaults::standard().remove(QString::fromLatin1(accountUsernameKey));
}
