#include "panel/AccountKeychain.h"

#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"

namespace {

QString service(const char* name) {
    return QString::fromLatin1(name);
}

std::optional<QString> readSecret(const char* serviceName, const std::optional<QString>& account) {
    const std::optional<QByteArray> secret =
        platform::SecretStore::shared().find(service(serviceName), account);
    if (!secret)
        return std::nullopt;
    return platform::strictUtf8(*secret);
}

} // namespace

std::optional<QString> keychainReadPassword(const QString& username) {
    return readSecret(accountSecretService, username);
}

void keychainSaveSessionToken(const std::optional<QString>& token) {
    platform::SecretStore& store = platform::SecretStore::shared();
    store.removeAll(service(sessionSecretService), std::nullopt);
    if (!token || token->isEmpty())
        return;
    store.add(service(sessionSecretService), QString::fromLatin1(sessionSecretAccount), token->toUtf8());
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

void keychainSaveCredentials(const QString& username, const QString& password) {
    keychainDeleteAccountItems();
    platform::SecretStore::shared().add(service(accountSecretService), username, password.toUtf8());
    platform::UserDefaults::standard().setValue(QString::fromLatin1(accountUsernameKey), username);
}

void keychainForget() {
    keychainDeleteAll();
    platform::UserDefaults::standard().remove(QString::fromLatin1(accountUsernameKey));
}
