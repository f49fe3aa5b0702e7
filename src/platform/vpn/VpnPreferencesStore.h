#pragma once

#include "platform/vpn/VpnBackend.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <system_error>
#include <vector>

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
        // The folder as folderState() gives it, from the same reading.
        QMap<QString, QByteArray> folder;
    };
    VpnResult<Loaded> loadAll() const;
    // Whether a file of that record is in the folder, readable or not.
    bool hasRecordFile(const QString& identifier) const;
    // configurationInvalid when there is no readable record of that identifier.
    VpnResult<VpnManagerRecord> load(const QString& identifier) const;
    // Gives a new record its identifier and creation time, bumps the revision, writes the file.
    // A record file in the way that does not read is never replaced: a damaged one is first
    // renamed to "<file>.damaged-YYYYMMDD-HHMMSS" and logged; one that cannot be opened fails the save.
    VpnResult<VpnManagerRecord> save(VpnManagerRecord record) const;

    // save() in two halves, so that the writing can run off the main thread: prepareSave does
    // everything but the write (identifier, revision, a damaged record kept aside) and gives the
    // bytes to write; writePrepared writes them atomically, file and folder synced. The write
    // touches only the file system and may run on any thread.
    struct PreparedSave {
        VpnManagerRecord record;
        QString path;
        QString fileName;
        QByteArray bytes;
    };
    VpnResult<PreparedSave> prepareSave(VpnManagerRecord record) const;
    static std::error_code writePrepared(const PreparedSave& prepared);
    // Several prepared saves of one folder written together, their syncs shared; each one's own
    // error, in the order given. Each record is written or left as it was, as by writePrepared.
    static std::vector<std::error_code> writePreparedTogether(const QString& directory,
                                                              const QList<const PreparedSave*>& saves);
    static void logWriteFailure(const PreparedSave& prepared, const std::error_code& error);
    static VpnError writeFailedError(const std::error_code& error);
    // configurationInvalid when there is no such record.
    std::optional<VpnError> remove(const QString& identifier) const;

    // Creates the folder (0700) when missing and restricts it; an error when that fails. A link the
    // user put in place of it (or of its parent) is never changed: it is used only when it leads to
    // a folder of theirs closed to others.
    std::optional<VpnError> ensureDirectory() const;

    // What the folder holds: every record file's name with a digest of its contents (by content:
    // timestamps may not change between two quick writes of the same size).
    using FolderState = QMap<QString, QByteArray>;
    FolderState folderState() const;
    // The digest folderState() gives a record file of these contents.
    static QByteArray contentDigest(const QByteArray& contents);
    // One digest of a folder state; changes when any record does.
    static QByteArray fingerprintOf(const FolderState& state);
    QByteArray fingerprint() const { return fingerprintOf(folderState()); }

private:
    QString pathFor(const QString& identifier) const;

    QString m_directory;
};

} // namespace platform::vpn
