#pragma once

#include <QString>
#include <optional>

// The account's password and this device's session token in the secret store, and the user name
// that goes with them in the user defaults. Reads give nothing on any failure. A save reports how it
// ended (below); deletes report nothing.
inline constexpr char accountSecretService[] = "com.vektamor.client.account";
inline constexpr char sessionSecretService[] = "com.vektamor.client.session";
inline constexpr char sessionSecretAccount[] = "session";
inline constexpr char accountUsernameKey[] = "VektamorAccountUsername";

// How a save ended: the new secret is stored and outlasts this run; it is stored for this run only
// (no Secret Service answers: secrets are kept in memory); or the store refused it, and the secret
// stored before stays.
enum class KeychainSave { kept, thisRunOnly, refused };

std::optional<QString> keychainReadPassword(const QString& username);
// Replaces the stored token; an absent or empty token only deletes.
[[nodiscard]] KeychainSave keychainSaveSessionToken(const std::optional<QString>& token);
std::optional<QString> keychainReadSessionToken();
void keychainDeleteAccountItems();
// Both items; the remembered user name stays.
void keychainDeleteAll();
// Replaces the password item, and remembers the user name even when the store refuses the password.
[[nodiscard]] KeychainSave keychainSaveCredentials(const QString& username, const QString& password);
// Both items and the remembered user name.
void keychainForget();
