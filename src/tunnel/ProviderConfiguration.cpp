/*
 * Converts between a parsed tunnel configuration and the provider protocol stored on a tunnel
 * manager. Building a protocol places the conf text, user id, kill-switch flags, saved HTTPS front
 * and server address beside the application's notes. Reading back prefers a keychain item and
 * falls back to the conf text entry. The decoded configuration is cached in the manager's
 * associated value: setTunnelConfiguration writes it, and the cache helpers save and restore it
 * around a save. recordSettingsChange compares a newly built protocol with a stored one to report
 * which side settings would change.
 */
#include "tunnel/ProviderConfiguration.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/OsInfo.h"
#include "platform/UserDefaults.h"
#include "tunnel/BundleIdentifier.h"
#include "tunnel/HttpsFront.h"
#include "tunnel/Keychain.h"

#include <QCborMap>

using platform::vpn::TunnelProviderManager;
using platform::vpn::TunnelProviderProtocol;

namespace {

bool killSwitchEnabled() {
    return platform::UserDefaults::standard().boolReading(QStringLiteral("VektamorKillSwitch"));
}

// Only a real string value counts; a number or a missing key gives nothing rather than converted
// text.
std::optional<QString> textEntry(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// makeTunnelProviderProtocol always writes these three keys itself, so notes can never supply
// them.
bool readByTheExtension(const QString& key) {
    return key == kConfTextKey || key == kUidKey || key == VektamorWssFront::providerKey();
}

// The front saved in user defaults is validated again on every read, so a malformed entry is
// dropped instead of being written into the record.
std::optional<VektamorWssFront> savedFront() {
    const QVariant value = platform::UserDefaults::standard().value(QStringLiteral("VektamorWssFront"));
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    return VektamorWssFront::validated(textEntry(map, QStringLiteral("host")),
                                       textEntry(map, QStringLiteral("path")));
}

} // namespace

std::shared_ptr<TunnelConfiguration> parseNamedConfiguration(const QString& text,
                                                             const std::optional<QString>& name) {
    // The parser takes UTF-8 bytes; the view points into utf8, which lives until the call returns.
    const QByteArray utf8 = text.toUtf8();
    std::optional<std::string> stdName;
    if (name)
        stdName = name->toStdString();
    auto result =
        TunnelConfiguration::parseConfText(std::string_view(utf8.constData(), utf8.size()), stdName);
    // Any parse error is reduced to null, and its details are not kept.
    if (!result.ok())
        return nullptr;
    return std::make_shared<TunnelConfiguration>(std::move(result).value());
}

std::optional<QString> configurationName(const TunnelConfiguration& configuration) {
    if (!configuration.name)
        return std::nullopt;
    return QString::fromStdString(*configuration.name);
}

bool sameConfiguration(const std::shared_ptr<TunnelConfiguration>& a,
                       const std::shared_ptr<TunnelConfiguration>& b) {
    // Null is equal only to null; two non-null configurations compare by value.
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

QString serverAddressText(const TunnelConfiguration& configuration) {
    std::vector<const Endpoint*> endpoints;
    for (const PeerConfiguration& peer : configuration.peers) {
        if (peer.endpoint)
            endpoints.push_back(&*peer.endpoint);
    }
    // Only peers with an endpoint count, so two peers where one has no endpoint still show the
    // single endpoint.
    if (endpoints.size() == 1)
        return QString::fromStdString(endpoints.front()->stringRepresentation());
    if (endpoints.size() > 1)
        return QStringLiteral("Multiple endpoints");
    return QStringLiteral("Unspecified");
}

RecordNotes recordNotes(const TunnelProviderProtocol& protocol) {
    RecordNotes notes;
    for (auto entry = protocol.providerConfiguration.cbegin(); entry != protocol.providerConfiguration.cend();
         ++entry) {
        // Every key other than the three extension keys is a note, including keys this code never
        // writes.
        if (!readByTheExtension(entry.key()))
            notes.insert(entry.key(), entry.value());
    }
    return notes;
}

BuiltProtocol makeTunnelProviderProtocol(const TunnelConfiguration& configuration,
                                         const std::optional<TunnelProviderProtocol>& previous,
                                         const RecordNotes& notes) {
    const std::optional<QString> bundleIdentifier = mainBundleIdentifier();
    // Without a name or an identifier, the result holds neither a protocol nor a stale reference.
    if (!configuration.name || !bundleIdentifier)
        return {};

    BuiltProtocol built;
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = *bundleIdentifier + QStringLiteral(".tunnel");
    // The previous keychain reference is handed back for deletion after the save. The new protocol
    // never names a reference, so the configuration moves into the conf text entry.
    if (previous && previous->passwordReference)
        built.staleReference = previous->passwordReference;
    protocol.passwordReference = std::nullopt;

    // As the record's storage gives them back (a list of texts comes back as a list of values),
    // so that a record read again compares equal to the one written.
    const QVariantMap stored = QCborMap::fromVariantMap(notes).toVariantMap();
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
        // Notes are filtered again, so a caller's note under an extension key is dropped; the real
        // values are inserted after the notes in any case.
        if (!readByTheExtension(entry.key()))
            protocol.providerConfiguration.insert(entry.key(), entry.value());
    }
    protocol.providerConfiguration.insert(kConfTextKey, QString::fromStdString(configuration.confText()));
    protocol.providerConfiguration.insert(kUidKey, QVariant::fromValue(platform::currentUserId()));

    // The kill switch routes all traffic but leaves the local network out. When the switch is off,
    // excludeLocalNetworks stays as a new protocol has it.
    if (killSwitchEnabled()) {
        protocol.includeAllNetworks = true;
        protocol.excludeLocalNetworks = true;
    } else {
        protocol.includeAllNetworks = false;
    }

    // Without a valid saved front, the protocol has no front key at all.
    if (const std::optional<VektamorWssFront> front = savedFront())
        protocol.providerConfiguration.insert(VektamorWssFront::providerKey(), front->providerValue());

    protocol.serverAddress = serverAddressText(configuration);
    built.protocol = std::move(protocol);
    return built;
}

RecordSettingsChange recordSettingsChange(const std::optional<TunnelProviderProtocol>& record,
                                          const TunnelConfiguration& configuration,
                                          const RecordNotes& notes) {
    if (!record)
        return {};
    const BuiltProtocol built = makeTunnelProviderProtocol(configuration, record, notes);
    if (!built.protocol)
        return {};
    const TunnelProviderProtocol& wanted = *built.protocol;
    const QString frontKey = VektamorWssFront::providerKey();
    // Each flag covers one part: the two kill-switch flags, the front entry (a missing entry
    // compares as an invalid QVariant), and the notes as recordNotes extracts them from both
    // protocols.
    return RecordSettingsChange{
        .killSwitch = wanted.includeAllNetworks != record->includeAllNetworks ||
                      wanted.excludeLocalNetworks != record->excludeLocalNetworks,
        .front =
            wanted.providerConfiguration.value(frontKey) != record->providerConfiguration.value(frontKey),
        .notes = recordNotes(wanted) != recordNotes(*record),
    };
}

std::shared_ptr<TunnelConfiguration> decodeTunnelConfiguration(const TunnelProviderProtocol& protocol,
                                                               const std::optional<QString>& name) {
    // If the keychain item opens, its text is used even when it fails to parse. The conf text
    // entry is tried only when there is no reference or the item cannot be read.
    if (protocol.passwordReference) {
        if (const std::optional<QString> text = Keychain::openReference(*protocol.passwordReference))
            return parseNamedConfiguration(*text, name); // a bad item is not covered up by "ConfText"
    }
    if (const std::optional<QString> text = textEntry(protocol.providerConfiguration, kConfTextKey))
        return parseNamedConfiguration(*text, name);
    return nullptr;
}

std::optional<std::shared_ptr<TunnelConfiguration>>
cachedTunnelConfiguration(TunnelProviderManager& manager) {
    // Returns nothing when the associated value holds no configuration pointer, which differs from
    // returning a cached null; restore can therefore put back either state exactly.
    if (const auto* cached = std::any_cast<std::shared_ptr<TunnelConfiguration>>(&manager.associatedValue()))
        return *cached;
    return std::nullopt;
}

void restoreCachedTunnelConfiguration(TunnelProviderManager& manager,
                                      const std::optional<std::shared_ptr<TunnelConfiguration>>& cached) {
    if (cached)
        manager.associatedValue() = *cached;
    else
        manager.associatedValue().reset();
}

std::shared_ptr<TunnelConfiguration> tunnelConfiguration(TunnelProviderManager& manager) {
    // A cached null counts as a miss, so decoding runs again.
    if (const auto cached = cachedTunnelConfiguration(manager); cached && *cached)
        return *cached;
    const auto& protocol = manager.protocolConfiguration();
    if (!protocol)
        return nullptr;
    std::shared_ptr<TunnelConfiguration> decoded =
        decodeTunnelConfiguration(*protocol, manager.localizedDescription());
    // Only a successful decode is cached, so a failed one is retried on the next call.
    if (decoded)
        manager.associatedValue() = decoded;
    return decoded;
}

std::optional<QByteArray> setTunnelConfiguration(TunnelProviderManager& manager,
                                                 std::shared_ptr<TunnelConfiguration> configuration,
                                                 const RecordNotes& notes) {
    // A null configuration clears the protocol, the description and the cache, and there is no
    // stale reference to return.
    if (!configuration) {
        manager.setProtocolConfiguration(std::nullopt);
        manager.setLocalizedDescription(std::nullopt);
        manager.associatedValue().reset();
        return std::nullopt;
    }
    // The current protocol is passed in before it is overwritten, so its keychain reference can be
    // returned.
    BuiltProtocol built = makeTunnelProviderProtocol(*configuration, manager.protocolConfiguration(), notes);
    manager.setProtocolConfiguration(std::move(built.protocol));
    manager.setLocalizedDescription(configurationName(*configuration));
    manager.associatedValue() = std::move(configuration);
    return built.staleReference;
}

bool isOwnedByCurrentUser(const TunnelProviderManager& manager) {
    const auto& protocol = manager.protocolConfiguration();
    if (!protocol)
        return false;
    // A missing UID, or one that asUInt32 cannot read as a 32-bit unsigned value, means the tunnel
    // is not owned by the current user.
    const std::optional<quint32> uid =
        platform::vpn::asUInt32(protocol->providerConfiguration.value(kUidKey));
    return uid && *uid == platform::currentUserId();
}
