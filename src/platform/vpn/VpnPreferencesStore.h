#pragma once

#include "platform/vpn/VpnBackend.h"

#include <QString>
#include <QStringList>

namespace platform::vpn {

// The system VPN preferences on Linux: one CBOR file per manager record, named after the
// record's generated identifier (never after the tunnel's name), in a 0700 folder; each file is
// 0600 and written atomically. Synchronous; the backend calls it on the main thread.
class VpnPreferencesStore {
public:
    // $XDG_CONFIG_HOME/vektamor/vpn (or ~/.config/vektamor/vpn).
    static QString defaultDirectory();
    // Identifiers are lower-case UUID texts; nothing else ever becomes part of a path.
    static bool isValidIdentifier(const QString& identifier);
    static QString newIdentifier();

    explicit VpnPreferencesStore(QString directory = defaultDirectory());

    const QString& directory() const { return m_directory; }

    struct Loaded {
        QList<VpnManagerRecord> records; // by creation time, then identifier
        // "file name: reason" of every record file that could not be read and was skipped; such
        // files stay in place.
        QStringList skipped;
    };
    VpnResult<Loaded> loadAll() const;
    // configurationInvalid when there is no readable record of that identifier.
    VpnResult<VpnManagerRecord> load(const QString& identifier) const;
    // Gives a new record its identifier and creation time, bumps the revision, writes the file.
    // A record file in the way that does not read is never replaced: a damaged one is first
    // renamed to "<file>.damaged-YYYYMMDD-HHMMSS" and logged; one that cannot be opened fails the save.
    VpnResult<VpnManagerRecord> save(VpnManagerRecord record) const;
    // configurationInvalid when there is no such record.
    std::optional<VpnError> remove(const QString& identifier) const;

    // Creates the folder (0700) when missing and restricts it; an error when that fails.
    std::optional<VpnError> ensureDirectory() const;

    // A digest of the record files' names and contents; changes when any record does.
    QByteArray fingerprint() const;

private:
    QString pathFor(const QString& identifier) const;

    QString m_directory;
};

} // namespace platform::vpn
