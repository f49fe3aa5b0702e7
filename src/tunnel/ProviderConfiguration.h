#pragma once

#include "platform/vpn/TunnelProviderManager.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class TunnelConfiguration;

// Provider configuration keys read by the packet-tunnel extension.
inline const QString kConfTextKey = QStringLiteral("ConfText");
inline const QString kUidKey = QStringLiteral("UID");

// The protocol a tunnel is written with, and the keychain item the previous protocol named.
// That item must be deleted (Keychain::deleteReference) only once the new protocol is saved:
// a failed save then still finds the configuration it had.
struct BuiltProtocol {
    std::optional<platform::vpn::TunnelProviderProtocol> protocol;
    std::optional<QByteArray> staleReference;
};

// The application's notes on how it made a record's conf text, kept in the record beside it so
// that they change only with it. The extension never reads them; the keys it reads (conf text,
// user id, HTTPS front) are never taken from notes.
using RecordNotes = QVariantMap;
// The notes a protocol carries: its provider configuration without the keys the extension reads.
RecordNotes recordNotes(const platform::vpn::TunnelProviderProtocol& protocol);

// Builds the protocol for a configuration: conf text, user id, kill-switch flags, the saved
// HTTPS front, the server address and the given notes (held as the record's storage gives them
// back). No protocol when the configuration has no name or the application has no identifier.
BuiltProtocol makeTunnelProviderProtocol(const TunnelConfiguration& configuration,
                                         const std::optional<platform::vpn::TunnelProviderProtocol>& previous,
                                         const RecordNotes& notes = {});

// Which of the settings a record carries beside the conf text (the kill-switch flags, the HTTPS
// front, the notes) a protocol built now for `configuration` would change. Nothing without a
// record.
struct RecordSettingsChange {
    bool killSwitch = false;
    bool front = false;
    bool notes = false;
    bool any() const { return killSwitch || front || notes; }
};
RecordSettingsChange recordSettingsChange(const std::optional<platform::vpn::TunnelProviderProtocol>& record,
                                          const TunnelConfiguration& configuration,
                                          const RecordNotes& notes = {});

// Conf text parsed under `name`; nothing when the text is not a valid configuration.
std::shared_ptr<TunnelConfiguration> parseNamedConfiguration(const QString& text,
                                                             const std::optional<QString>& name);

// Reads the configuration back (keychain item first, then "ConfText"); nothing on any failure.
std::shared_ptr<TunnelConfiguration>
decodeTunnelConfiguration(const platform::vpn::TunnelProviderProtocol& protocol,
                          const std::optional<QString>& name);

// The manager's configuration: the cached one, else decoded (and cached) from its protocol.
std::shared_ptr<TunnelConfiguration> tunnelConfiguration(platform::vpn::TunnelProviderManager& manager);

// Writes protocol, description and cache on the manager object (not saved). Returns the
// keychain reference to delete after a successful save.
std::optional<QByteArray> setTunnelConfiguration(platform::vpn::TunnelProviderManager& manager,
                                                 std::shared_ptr<TunnelConfiguration> configuration,
                                                 const RecordNotes& notes = {});

// The cached configuration as stored on the manager object (possibly none); for restoring a
// manager after a failed save.
std::optional<std::shared_ptr<TunnelConfiguration>>
cachedTunnelConfiguration(platform::vpn::TunnelProviderManager& manager);
void restoreCachedTunnelConfiguration(platform::vpn::TunnelProviderManager& manager,
                                      const std::optional<std::shared_ptr<TunnelConfiguration>>& cached);

// "Multiple endpoints", "Unspecified" or the one peer endpoint's text.
QString serverAddressText(const TunnelConfiguration& configuration);

std::optional<QString> configurationName(const TunnelConfiguration& configuration);
// Both absent, or both present and equal.
bool sameConfiguration(const std::shared_ptr<TunnelConfiguration>& a,
                       const std::shared_ptr<TunnelConfiguration>& b);

// The provider configuration's "UID" equals this process's user id.
bool isOwnedByCurrentUser(const platform::vpn::TunnelProviderManager& manager);
