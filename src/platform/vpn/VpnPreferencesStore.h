#pragma once

#include "platform/vpn/VpnBackend.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace platform::vpn {

// Lets the writers of one folder share its sync: each caller returns once a sync of the folder
// has run that began after the caller's own rename, and a sync that is already under way for
// others is waited for rather than repeated. Thread-safe.
class SharedFolderSync {
public:
    explicit SharedFolderSync(QString folder) : m_folder(std::move(folder)) {}
    // Call after the rename that must last.
    void syncAfterRename();

private:
    const QString m_folder;
    std::mutex m_mutex;
    std::condition_variable m_done;
    quint64 m_renames = 0;
    quint64 m_synced = 0;
    bool m_syncing = false;
};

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

    // save() in two halves, so that the writing can run off the main thread: prepareSave does
    // everything but the write (identifier, revision, a damaged record kept aside) and gives the
    // bytes to write; writePrepared writes them atomically, file synced, then the folder through
    // `folderSync` (or on its own when there is none). writePrepared touches only the file
    // system and may run on any thread.
    struct PreparedSave {
        VpnManagerRecord record;
        QString path;
        QString fileName;
        QByteArray bytes;
    };
    VpnResult<PreparedSave> prepareSave(VpnManagerRecord record) const;
    static std::error_code writePrepared(const PreparedSave& prepared, SharedFolderSync* folderSync);
    static void logWriteFailure(const PreparedSave& prepared, const std::error_code& error);
    static VpnError writeFailedError();
    // configurationInvalid when there is no such record.
    std::optional<VpnError> remove(const QString& identifier) const;

    // Creates the folder (0700) when missing and restricts it; an error when that fails.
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
