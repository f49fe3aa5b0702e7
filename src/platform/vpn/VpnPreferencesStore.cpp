/*
 * Keeps one record file per identifier, named identifier plus ".cbor", in an owner-only
 * preferences folder. `loadAll` reads every matching file, reports unreadable ones as skipped and
 * sorts the records by creation time. Saving is split in two: `prepareSave` fixes the identifier,
 * revision and creation time, moves a damaged old file aside and encodes the record;
 * `writePrepared` or `writePreparedTogether` then write with mode 0600. `folderState` and
 * `fingerprintOf` give a digest of the record files by name and content.
 */
#include "platform/vpn/VpnPreferencesStore.h"

#include "platform/core/Files.h"
#include "platform/core/PrivateFolder.h"
#include "platform/core/SystemLog.h"
#include "platform/vpn/VpnRecordCodec.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace platform::vpn {

namespace {

constexpr auto recordSuffix = ".cbor";
// 4 << 20 is 4 MiB. A larger file is refused by its size before any bytes are read.
constexpr qint64 maxRecordFileSize = 4 << 20;

VpnError readWriteFailed(const QString& what) {
    return VpnError::vpn(VpnErrorCode::configurationReadWriteFailed, what);
}

void logError(const QString& message) {
    platform::systemLog().write(platform::LogLevel::error, message.toStdString());
}

} // namespace

QString VpnPreferencesStore::defaultDirectory() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The environment value is used only when set and absolute. A relative value falls back to
    // ".config" in the home folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/vektamor/vpn");
}

bool VpnPreferencesStore::isValidIdentifier(const QString& identifier) {
    // Only lowercase hex matches, which is why `newIdentifier` lowercases its output.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(identifier).hasMatch();
}

QString VpnPreferencesStore::newIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

VpnPreferencesStore::VpnPreferencesStore(QString directory) : m_directory(std::move(directory)) {}

bool VpnPreferencesStore::hasRecordFile(const QString& identifier) const {
    // An invalid identifier gives false without touching the disk; otherwise only the file's
    // existence is tested, not its contents.
    return isValidIdentifier(identifier) &&
           ::access(QFile::encodeName(pathFor(identifier)).constData(), F_OK) == 0;
}

QString VpnPreferencesStore::pathFor(const QString& identifier) const {
    return m_directory + QLatin1Char('/') + identifier + QLatin1String(recordSuffix);
}

std::optional<VpnError> VpnPreferencesStore::ensureDirectory() const {
    // The directory is made absolute first, so a relative directory is checked by its full path.
    const std::filesystem::path path(
        QFile::encodeName(QFileInfo(m_directory).absoluteFilePath()).toStdString());
    // The folder and the "vektamor" folder above it are ours; a link the user put in place of
    // either is followed only to a folder of theirs closed to others, and never changed.
    const platform::FolderCheck check = platform::preparePrivateFolder(
        path, {.create = true, .narrow = true, .usePrivateLinks = true, .ownParts = 2});
    switch (check.fault) {
    case platform::FolderFault::none:
        return std::nullopt;
    case platform::FolderFault::notFolder:
        return readWriteFailed(QStringLiteral("the preferences folder is not a folder"));
    case platform::FolderFault::otherOwner:
        return readWriteFailed(QStringLiteral("the preferences folder belongs to another user"));
    case platform::FolderFault::openToOthers:
        return readWriteFailed(QStringLiteral("the preferences folder is open to others"));
    case platform::FolderFault::cannotNarrow:
        return readWriteFailed(QStringLiteral("cannot restrict the preferences folder"));
    case platform::FolderFault::cannotOpen:
    case platform::FolderFault::cannotRead:
        return readWriteFailed(QStringLiteral("cannot open the preferences folder"));
    case platform::FolderFault::notAbsolute:
    case platform::FolderFault::missing:
    case platform::FolderFault::cannotCreate:
        // These faults, like any value not listed, fall through to the generic creation failure
        // below.
        break;
    }
    return readWriteFailed(QStringLiteral("cannot create the preferences folder"));
}

namespace {

// Why a record file could not be used; `opened` false when it could not even be opened.
struct Unreadable {
    QString reason;
    bool opened = true;
};

// A record file's bytes, or why they could not be read.
std::variant<QByteArray, Unreadable> readRecordBytes(const QString& path) {
    QFile file(path);
    // A path that is not a regular file counts as unopened, the same as one `open` refuses, so a
    // save will not replace it.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return Unreadable{QStringLiteral("cannot be opened"), false};
    // An oversized file was opened, so `opened` stays true and a later save moves it aside instead
    // of failing.
    if (file.size() > maxRecordFileSize)
        return Unreadable{QStringLiteral("too large")};
    return file.readAll();
}

std::variant<VpnManagerRecord, Unreadable> decodeRecordBytes(const QByteArray& bytes,
                                                             const QString& expectedIdentifier) {
    auto decoded = decodeVpnRecord(bytes);
    if (auto* reason = std::get_if<QString>(&decoded))
        return Unreadable{*reason};
    auto& record = std::get<VpnManagerRecord>(decoded);
    // A record must live under its own identifier, so that a copied or renamed file cannot
    // stand in for another tunnel.
    if (record.identifier != expectedIdentifier)
        return Unreadable{QStringLiteral("identifier does not match the file name")};
    return record;
}

std::variant<VpnManagerRecord, Unreadable> readRecordFile(const QString& path,
                                                          const QString& expectedIdentifier) {
    auto bytes = readRecordBytes(path);
    if (auto* unreadable = std::get_if<Unreadable>(&bytes))
        return *unreadable;
    return decodeRecordBytes(std::get<QByteArray>(bytes), expectedIdentifier);
}

// What folderState() records for a file of these contents.
QByteArray stateOf(const std::variant<QByteArray, Unreadable>& bytes) {
    // Readable files are recorded by content digest. Every unreadable file records the same
    // marker, whatever the reason.
    if (const auto* contents = std::get_if<QByteArray>(&bytes))
        return VpnPreferencesStore::contentDigest(*contents);
    return QByteArrayLiteral("unreadable");
}

// A save never replaces a record file it could not read: a damaged one is renamed aside first, and
// one that cannot be opened makes the save fail.
std::optional<VpnError> keepDamagedRecordAside(const QString& path, const Unreadable& previous) {
    const QString name = QFileInfo(path).fileName();
    // A file that cannot be opened stops the save. A damaged but openable one is moved aside, and
    // returning nothing lets `prepareSave` go on and write the new record.
    if (!previous.opened) {
        logError(QStringLiteral("VPN preferences: record %1 cannot be opened; not replacing it").arg(name));
        return readWriteFailed(QStringLiteral("cannot replace a record that cannot be opened"));
    }
    const auto kept = platform::keepFileAside(QFile::encodeName(path).toStdString());
    if (!kept) {
        logError(QStringLiteral("VPN preferences: record %1 is damaged (%2) and cannot be kept aside")
                     .arg(name, previous.reason));
        return readWriteFailed(QStringLiteral("cannot keep the damaged record aside"));
    }
    logError(QStringLiteral("VPN preferences: record %1 was damaged (%2); kept it as %3")
                 .arg(name, previous.reason,
                      QFile::decodeName(QByteArray::fromStdString(kept->filename().native()))));
    return std::nullopt;
}

} // namespace

VpnResult<VpnPreferencesStore::Loaded> VpnPreferencesStore::loadAll() const {
    if (auto error = ensureDirectory())
        return *error;
    Loaded loaded;
    const QDir dir(m_directory);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!name.endsWith(QLatin1String(recordSuffix)))
            continue; // temporary files of an interrupted save and other strays
        // Each file is read once, for the records and for the folder's state alike.
        const auto bytes = readRecordBytes(entry.filePath());
        // Hidden files are left out of the folder state, matching `folderState`, whose listing
        // omits them.
        if (!entry.isHidden())
            loaded.folder.insert(name, stateOf(bytes));
        // Removes the five suffix characters, leaving the candidate identifier.
        const QString identifier = name.chopped(int(qstrlen(recordSuffix)));
        if (!isValidIdentifier(identifier)) {
            loaded.skipped.append(name + QStringLiteral(": not a record name"));
            continue;
        }
        // An unreadable record stays where it is, reported at every load; only a save over it
        // moves it aside.
        auto result = std::holds_alternative<Unreadable>(bytes)
                          ? std::variant<VpnManagerRecord, Unreadable>(std::get<Unreadable>(bytes))
                          : decodeRecordBytes(std::get<QByteArray>(bytes), identifier);
        if (auto* unreadable = std::get_if<Unreadable>(&result)) {
            loaded.skipped.append(name + QStringLiteral(": ") + unreadable->reason);
            continue;
        }
        loaded.records.append(std::get<VpnManagerRecord>(std::move(result)));
    }
    // Creation time orders the records, and the identifier breaks ties. Identifiers match unique
    // file names, so the order is fully determined.
    std::stable_sort(loaded.records.begin(), loaded.records.end(), [](const auto& a, const auto& b) {
        if (a.createdMs != b.createdMs)
            return a.createdMs < b.createdMs;
        return a.identifier < b.identifier;
    });
    for (const QString& skipped : loaded.skipped)
        logError(QStringLiteral("VPN preferences: skipped unreadable record %1").arg(skipped));
    return loaded;
}

VpnResult<VpnManagerRecord> VpnPreferencesStore::load(const QString& identifier) const {
    if (!isValidIdentifier(identifier))
        return VpnError::vpn(VpnErrorCode::configurationInvalid);
    // A missing file gives configurationInvalid, the same error as an unreadable one below.
    if (!QFileInfo::exists(pathFor(identifier)))
        return VpnError::vpn(VpnErrorCode::configurationInvalid);
    auto result = readRecordFile(pathFor(identifier), identifier);
    if (auto* unreadable = std::get_if<Unreadable>(&result)) {
        logError(QStringLiteral("VPN preferences: record %1 is unreadable: %2")
                     .arg(identifier, unreadable->reason));
        return VpnError::vpn(VpnErrorCode::configurationInvalid, unreadable->reason);
    }
    return std::get<VpnManagerRecord>(std::move(result));
}

VpnResult<VpnPreferencesStore::PreparedSave> VpnPreferencesStore::prepareSave(VpnManagerRecord record) const {
    // An empty identifier means a first save, so a new UUID is assigned here. A malformed
    // non-empty one is refused.
    if (record.identifier.isEmpty())
        record.identifier = newIdentifier();
    else if (!isValidIdentifier(record.identifier))
        return VpnError::vpn(VpnErrorCode::configurationInvalid);
    if (auto error = ensureDirectory())
        return *error;

    const QString path = pathFor(record.identifier);
    quint64 previousRevision = 0;
    // An existing file is read to carry forward its revision and creation time.
    if (::access(QFile::encodeName(path).constData(), F_OK) == 0) {
        auto previous = readRecordFile(path, record.identifier);
        if (auto* stored = std::get_if<VpnManagerRecord>(&previous)) {
            previousRevision = stored->revision;
            // The stored creation time is used only when the caller left it at zero.
            if (record.createdMs == 0)
                record.createdMs = stored->createdMs;
        } else if (auto error = keepDamagedRecordAside(path, std::get<Unreadable>(previous))) {
            return *error;
        }
    }
    // Stored 4 and requested 3 give 5; stored 2 and requested 7 give 8; with no file, requested 0
    // gives 1.
    record.revision = std::max(previousRevision, record.revision) + 1;
    if (record.createdMs == 0)
        record.createdMs = QDateTime::currentMSecsSinceEpoch();
    // Normalising runs after the identifier, revision and creation time are set, and its result is
    // what is encoded and returned.
    record = normalizedVpnRecord(record);

    PreparedSave prepared;
    prepared.bytes = encodeVpnRecord(record);
    // Nothing is written yet; the prepared save carries everything a writer needs.
    prepared.path = path;
    prepared.fileName = record.identifier + QLatin1String(recordSuffix);
    prepared.record = std::move(record);
    return prepared;
}

std::error_code VpnPreferencesStore::writePrepared(const PreparedSave& prepared) {
    const std::string path = QFile::encodeName(prepared.path).toStdString();
    const std::string_view bytes(prepared.bytes.constData(), static_cast<std::size_t>(prepared.bytes.size()));
    // The provider configuration holds key material: owner only, from the first byte.
    return platform::writeFileAtomically(path, bytes, 0600);
}

std::vector<std::error_code>
VpnPreferencesStore::writePreparedTogether(const QString& directory,
                                           const QList<const PreparedSave*>& saves) {
    std::vector<platform::FileToWrite> files;
    files.reserve(static_cast<std::size_t>(saves.size()));
    for (const PreparedSave* prepared : saves) {
        files.push_back({QFile::encodeName(prepared->path).toStdString(),
                         std::string_view(prepared->bytes.constData(),
                                          static_cast<std::size_t>(prepared->bytes.size()))});
    }
    // The directory is the one passed in, not `m_directory`, and every file gets mode 0600.
    return platform::writeFilesAtomically(QFile::encodeName(directory).toStdString(), files, 0600);
}

void VpnPreferencesStore::logWriteFailure(const PreparedSave& prepared, const std::error_code& error) {
    logError(QStringLiteral("VPN preferences: cannot write record %1: %2")
                 .arg(prepared.record.identifier, QString::fromStdString(error.message())));
}

VpnError VpnPreferencesStore::writeFailedError(const std::error_code& error) {
    // The system error number goes with the error.
    return VpnError::writeFailed(QStringLiteral("cannot write the record"), error.value());
}

VpnResult<VpnManagerRecord> VpnPreferencesStore::save(VpnManagerRecord record) const {
    auto prepared = prepareSave(std::move(record));
    if (auto* error = std::get_if<VpnError>(&prepared))
        return *error;
    auto& ready = std::get<PreparedSave>(prepared);
    // On failure the error is logged and returned. The record with its new revision is returned
    // only after a successful write.
    if (const std::error_code error = writePrepared(ready)) {
        logWriteFailure(ready, error);
        return writeFailedError(error);
    }
    return std::move(ready.record);
}

std::optional<VpnError> VpnPreferencesStore::remove(const QString& identifier) const {
    if (!isValidIdentifier(identifier))
        return VpnError::vpn(VpnErrorCode::configurationInvalid);
    const QByteArray path = QFile::encodeName(pathFor(identifier));
    // `unlink` runs without checking the folder first. ENOENT means the record was already gone,
    // which is reported as configurationInvalid; any other failure is a read/write error.
    if (::unlink(path.constData()) != 0) {
        if (errno == ENOENT)
            return VpnError::vpn(VpnErrorCode::configurationInvalid);
        return readWriteFailed(QStringLiteral("cannot remove the record"));
    }
    return std::nullopt;
}

QByteArray VpnPreferencesStore::contentDigest(const QByteArray& contents) {
    // A raw 32-byte SHA-256 digest, not hex text.
    return QCryptographicHash::hash(contents, QCryptographicHash::Sha256);
}

VpnPreferencesStore::FolderState VpnPreferencesStore::folderState() const {
    FolderState state;
    const QDir dir(m_directory);
    // Each record file is read again, so the state reflects the disk at this moment.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.fileName().endsWith(QLatin1String(recordSuffix)))
            state.insert(entry.fileName(), stateOf(readRecordBytes(entry.filePath())));
    }
    return state;
}

QByteArray VpnPreferencesStore::fingerprintOf(const FolderState& state) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each name is hashed, then its state, in the container's iteration order.
    for (auto it = state.constBegin(); it != state.constEnd(); ++it) {
        hash.addData(it.key().toUtf8());
        hash.addData(it.value());
    }
    return hash.result();
}

} // namespace platform::vpn
