/*
 * Tests the VPN preferences store, which keeps each tunnel record as a CBOR file named by its
 * identifier inside a private folder, and the codec that turns records into CBOR and back. A
 * fixture gives each test a fresh temporary folder with a store rooted under it, and its saved
 * helper expects each save to succeed and returns the record as the store filled it in. The tests
 * cover round trips, file modes, replacement by rename, failure under a file size limit,
 * addressing by identifier only, ordering by creation time, skipping and logging damaged files,
 * setting damaged files aside on save, removal and the fingerprint. The codec test damages one
 * field of an encoded map at a time and expects decoding to return an error text.
 */
#include "common/ScopedFileSizeLimit.h"
#include "platform/core/CaptureSystemLog.h"
#include "platform/core/LinkedFolderRows.h"
#include "platform/vpn/VpnPreferencesStore.h"
#include "platform/vpn/VpnRecordCodec.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform::vpn;

namespace {

// Masks with 0777 so only the permission bits are compared and file-type bits never spoil a check
// such as 0700; a failed stat yields 0, which matches none of the expected modes.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// The inode number tells a file replaced by a new one (rename) apart from one rewritten in place,
// which keeps its inode.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

// Fills every kind of field the codec handles: a rule with a network name list and one without
// (nullopt), text, integer and nested map values in the provider configuration, both flags and a
// binary password reference, so an equality check after a round trip covers them all.
VpnManagerRecord sampleRecord(const QString& name) {
    VpnManagerRecord record;
    record.localizedDescription = name;
    record.enabled = true;
    record.onDemandRules = QList<OnDemandRule>{
        {OnDemandRuleAction::connect, OnDemandInterfaceType::wiFi, QStringList{QStringLiteral("Home")}},
        {OnDemandRuleAction::disconnect, OnDemandInterfaceType::ethernet, std::nullopt}};
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = QStringLiteral("com.vektamor.client.tunnel");
    protocol.providerConfiguration = {
        {QStringLiteral("ConfText"), QStringLiteral("[Interface]\nPrivateKey = x\n")},
        {QStringLiteral("UID"), qlonglong(1000)},
        {QStringLiteral("VektamorWss"), QVariantMap{{QStringLiteral("host"), QStringLiteral("front.example")},
                                                    {QStringLiteral("path"), QStringLiteral("/ws")}}}};
    protocol.includeAllNetworks = true;
    protocol.excludeLocalNetworks = true;
    // The explicit length of 5 makes the array take exactly the bytes written in the literal, not
    // stop at a terminator.
    protocol.passwordReference = QByteArray("\x01\x02ref", 5);
    record.protocolConfiguration = protocol;
    return record;
}

class VpnPreferencesStoreTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString folder() const { return temp.path() + QStringLiteral("/config/vektamor/vpn"); }
    // Members are built in declaration order, so temp must stay above store: folder() reads
    // temp.path() while store is being constructed.
    VpnPreferencesStore store{folder()};

    // Save assigns the identifier, revision and creation time, so tests keep the returned copy
    // rather than the one they passed in.
    VpnManagerRecord saved(const VpnManagerRecord& record) {
        auto result = store.save(record);
        EXPECT_TRUE(std::holds_alternative<VpnManagerRecord>(result));
        return std::get<VpnManagerRecord>(result);
    }
};

} // namespace

// A first save starts the revision at 1 and stamps a positive creation time; the loaded record
// must equal the returned one in every field.
TEST_F(VpnPreferencesStoreTest, SaveAndLoadKeepEveryField) {
    const auto record = saved(sampleRecord(QStringLiteral("Vektamor")));
    EXPECT_TRUE(VpnPreferencesStore::isValidIdentifier(record.identifier));
    EXPECT_EQ(record.revision, 1u);
    EXPECT_GT(record.createdMs, 0);

    auto loaded = store.load(record.identifier);
    ASSERT_TRUE(std::holds_alternative<VpnManagerRecord>(loaded));
    EXPECT_EQ(std::get<VpnManagerRecord>(loaded), record);
}

TEST_F(VpnPreferencesStoreTest, FolderIsPrivateAndRecordFilesAreOwnerOnly) {
    const auto record = saved(sampleRecord(QStringLiteral("Vektamor")));
    // The folder is owner-only (0700) and each record file is owner read/write (0600).
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(folder() + "/" + record.identifier + ".cbor"), 0600u);

    // A folder loosened by someone else is restricted again on the next save.
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    // A changed field makes the next call a real save of the same identifier, which must tighten
    // the folder back to 0700.
    auto again = record;
    again.enabled = false;
    saved(again);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(folder() + "/" + record.identifier + ".cbor"), 0600u);
}

// A preferences folder the user linked elsewhere keeps its mode: records go there only when it is
// the user's alone, and nothing is made through a link.
TEST(VpnPreferencesFolder, LinkedFolderIsNeverChanged) {
    // The callback reports whether the store accepted the linked folder: true when the save
    // succeeded and the record loads back, false when the save was refused with
    // configurationReadWriteFailed; any other error fails the expectation.
    linkedfolder::check("vpn", [](const QString&, const QString& base) {
        const VpnPreferencesStore linked(base + "/vektamor/vpn");
        const auto saved = linked.save(sampleRecord(QStringLiteral("Vektamor")));
        if (const auto* record = std::get_if<VpnManagerRecord>(&saved)) {
            EXPECT_TRUE(std::holds_alternative<VpnManagerRecord>(linked.load(record->identifier)));
            return true;
        }
        EXPECT_EQ(std::get<VpnError>(saved).vpnCode(), VpnErrorCode::configurationReadWriteFailed);
        return false;
    });
}

// A changed description forces a second write of the same file.
TEST_F(VpnPreferencesStoreTest, SaveReplacesTheFileByRenameAndLeavesNoTemporaryFiles) {
    auto record = saved(sampleRecord(QStringLiteral("Vektamor")));
    const QString path = folder() + "/" + record.identifier + ".cbor";
    const ino_t before = inodeOf(path);
    record.localizedDescription = QStringLiteral("Renamed");
    record = saved(record);
    // A new inode shows the file was replaced by a fresh one, not overwritten; the revision rises
    // from 1 to 2.
    EXPECT_NE(inodeOf(path), before);
    EXPECT_EQ(record.revision, 2u);
    // Listing hidden files too proves no temporary file is left beside the record.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{record.identifier + ".cbor"});
}

// The old file's bytes are read first so the test can prove a failed save changed nothing.
TEST_F(VpnPreferencesStoreTest, SaveThatRunsOutOfSpaceFailsAndKeepsTheOldRecord) {
    auto record = saved(sampleRecord(QStringLiteral("Vektamor")));
    const QString path = folder() + "/" + record.identifier + ".cbor";
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();

    auto protocol = *record.protocolConfiguration;
    // About 4000 extra characters make the new encoding larger than the limit of the old size plus
    // 256 bytes, so writing it cannot complete.
    protocol.providerConfiguration[QStringLiteral("ConfText")] =
        QStringLiteral("[Interface]\nPrivateKey = x\n") + QString(4000, QChar('#'));
    record.protocolConfiguration = protocol;
    // Starts as an error so the variable can be declared outside the block that holds the limit.
    VpnResult<VpnManagerRecord> result = VpnError::other(QStringLiteral("not saved"));
    {
        // The limit lasts only for this block, so the reads after it are not restricted.
        ScopedFileSizeLimit limit(qint64(old.size()) + 256);
        ASSERT_TRUE(limit.active());
        result = store.save(record);
    }
    ASSERT_TRUE(std::holds_alternative<VpnError>(result));
    EXPECT_EQ(std::get<VpnError>(result).vpnCode(), VpnErrorCode::configurationReadWriteFailed);
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The record file still holds exactly the old bytes, and the listing below shows no partial
    // temporary file was left.
    EXPECT_EQ(after.readAll(), old);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{record.identifier + ".cbor"});
}

TEST_F(VpnPreferencesStoreTest, RecordsAreAddressedByIdentifierNeverByName) {
    // A name with parent-folder steps must have no effect on where the file goes: only the
    // identifier-named file appears, and nothing is made above the folder.
    const QString hostile = QStringLiteral("../../escape/Vektamor");
    const auto record = saved(sampleRecord(hostile));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{record.identifier + ".cbor"});
    EXPECT_FALSE(QFile::exists(temp.path() + "/config/escape"));
    EXPECT_FALSE(QFile::exists(temp.path() + "/escape"));

    // Saving a second record with the same name yields a new identifier rather than replacing the
    // first.
    const auto second = saved(sampleRecord(hostile));
    EXPECT_NE(second.identifier, record.identifier); // equal names are separate records

    // Each bad identifier (a path step, a plain name, an empty string, and one shaped like a UUID
    // but holding the non-hex letter G) is refused by load and by remove with
    // configurationInvalid.
    for (const QString& bad : {QStringLiteral("../x"), QStringLiteral("Vektamor"), QString(),
                               QStringLiteral("00000000-0000-0000-0000-00000000000G")}) {
        auto loaded = store.load(bad);
        ASSERT_TRUE(std::holds_alternative<VpnError>(loaded)) << bad.toStdString();
        EXPECT_EQ(std::get<VpnError>(loaded).vpnCode(), VpnErrorCode::configurationInvalid);
        EXPECT_EQ(store.remove(bad)->vpnCode(), VpnErrorCode::configurationInvalid);
    }
    auto withBadId = sampleRecord(QStringLiteral("x"));
    // A record carrying a preset but invalid identifier is refused instead of being written to
    // that path.
    withBadId.identifier = QStringLiteral("../../evil");
    EXPECT_TRUE(std::holds_alternative<VpnError>(store.save(withBadId)));
}

// Creation times are set before saving and kept by save; the record saved first is created later,
// so the listing must follow createdMs, not save order or name.
TEST_F(VpnPreferencesStoreTest, LoadAllListsInCreationOrder) {
    auto first = sampleRecord(QStringLiteral("B"));
    first.createdMs = 2000;
    auto second = sampleRecord(QStringLiteral("A"));
    second.createdMs = 1000;
    first = saved(first);
    second = saved(second);
    auto loaded = store.loadAll();
    ASSERT_TRUE(std::holds_alternative<VpnPreferencesStore::Loaded>(loaded));
    const auto& records = std::get<VpnPreferencesStore::Loaded>(loaded).records;
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].identifier, second.identifier);
    EXPECT_EQ(records[1].identifier, first.identifier);
}

// Five bad files are added beside two good records: bytes that are not CBOR, half of a valid
// encoding, a valid file copied under another identifier, a valid encoding under a name that is
// not an identifier, and a hidden temporary leftover.
TEST_F(VpnPreferencesStoreTest, DamagedRecordsAreSkippedAndReported) {
    platform::CaptureSystemLog log;
    const auto good = saved(sampleRecord(QStringLiteral("Good")));
    const auto moved = saved(sampleRecord(QStringLiteral("Moved")));

    const QString garbageId = VpnPreferencesStore::newIdentifier();
    const QString truncatedId = VpnPreferencesStore::newIdentifier();
    const QString wrongTypeId = VpnPreferencesStore::newIdentifier();
    const QByteArray full = encodeVpnRecord(good);
    auto writeFile = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    writeFile(garbageId + ".cbor", QByteArray("not cbor at all \xff\xfe", 17));
    writeFile(truncatedId + ".cbor", full.left(full.size() / 2));
    // A record copied under another file name must not stand in for that tunnel.
    QFile::copy(folder() + "/" + moved.identifier + ".cbor", folder() + "/" + wrongTypeId + ".cbor");
    // Valid contents under a non-identifier name must still be skipped.
    writeFile(QStringLiteral("Vektamor.cbor"), full);
    // This hidden leftover is neither loaded nor counted among the skipped files.
    writeFile(QStringLiteral(".tmp-leftover"), QByteArray("x"));

    auto loaded = store.loadAll();
    ASSERT_TRUE(std::holds_alternative<VpnPreferencesStore::Loaded>(loaded));
    const auto& result = std::get<VpnPreferencesStore::Loaded>(loaded);
    QStringList ids;
    for (const auto& record : result.records)
        ids.append(record.identifier);
    ids.sort();
    QStringList expected{good.identifier, moved.identifier};
    expected.sort();
    EXPECT_EQ(ids, expected);
    // Four files are skipped, each reported with its file name followed by a colon.
    EXPECT_EQ(result.skipped.size(), 4);
    for (const QString& skippedFile : {garbageId + ".cbor", truncatedId + ".cbor", wrongTypeId + ".cbor",
                                       QStringLiteral("Vektamor.cbor")}) {
        EXPECT_TRUE(std::any_of(result.skipped.begin(), result.skipped.end(), [&](const QString& s) {
            return s.startsWith(skippedFile + ":");
        })) << skippedFile.toStdString();
    }
    int errorLines = 0;
    for (const auto& entry : log.entries()) {
        if (entry.level == platform::LogLevel::error &&
            entry.message.find("skipped unreadable record") != std::string::npos)
            ++errorLines;
        // The record's contents never reach the log.
        EXPECT_EQ(entry.message.find("PrivateKey"), std::string::npos);
    }
    // One error line is logged per skipped file, four in all.
    EXPECT_EQ(errorLines, 4);

    // Loading the truncated record on its own also fails.
    auto single = store.load(truncatedId);
    ASSERT_TRUE(std::holds_alternative<VpnError>(single));
    // Loading moves nothing: every unreadable file is still there to be reported again.
    for (const QString& name : {garbageId + ".cbor", truncatedId + ".cbor", wrongTypeId + ".cbor",
                                QStringLiteral("Vektamor.cbor"), QStringLiteral(".tmp-leftover")})
        EXPECT_TRUE(QFile::exists(folder() + "/" + name)) << name.toStdString();
}

TEST_F(VpnPreferencesStoreTest, SaveOverADamagedRecordKeepsItAsideAndOverAnUnopenableOneFails) {
    struct Row {
        const char* name;
        QByteArray contents; // of the damaged file; none: a folder stands in its place
        bool saves;
    };
    // Only the folder row leaves contents default-constructed, which makes them null; an empty but
    // non-null array would be written as a file instead.
    const std::vector<Row> rows = {
        {"does not decode", QByteArray("not cbor at all \xff\xfe", 17), true},
        {"far too large", QByteArray(5 << 20, '\0'), true},
        {"folder in its place", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::CaptureSystemLog log;
        auto record = saved(sampleRecord(QString::fromLatin1(row.name)));
        const QString path = folder() + "/" + record.identifier + ".cbor";
        // The good file is deleted and replaced by the damaged contents or by a folder holding
        // another folder.
        ASSERT_TRUE(QFile::remove(path));
        if (row.contents.isNull()) {
            ASSERT_TRUE(QDir().mkpath(path + "/inside"));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(row.contents), row.contents.size());
        }

        record.localizedDescription = QStringLiteral("Saved again");
        const auto result = store.save(record);
        // A set-aside copy is named after the record file with a .damaged- suffix.
        const QStringList kept =
            QDir(folder()).entryList({record.identifier + ".cbor.damaged-*"}, QDir::Files | QDir::Hidden);
        if (!row.saves) {
            ASSERT_TRUE(std::holds_alternative<VpnError>(result));
            EXPECT_EQ(std::get<VpnError>(result).vpnCode(), VpnErrorCode::configurationReadWriteFailed);
            // When a folder blocks the path, save fails, the folder and its contents stay, and
            // nothing is set aside.
            EXPECT_TRUE(QFileInfo(path + "/inside").isDir());
            EXPECT_TRUE(kept.isEmpty());
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<VpnManagerRecord>(result));
        auto loaded = store.load(record.identifier);
        ASSERT_TRUE(std::holds_alternative<VpnManagerRecord>(loaded));
        EXPECT_EQ(std::get<VpnManagerRecord>(loaded).localizedDescription, QStringLiteral("Saved again"));
        // Otherwise exactly one copy is kept, byte for byte equal to the damaged file, and its
        // name is logged as an error.
        ASSERT_EQ(kept.size(), 1);
        QFile copy(folder() + "/" + kept[0]);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), row.contents);
        EXPECT_TRUE(log.contains(kept[0].toStdString(), platform::LogLevel::error));
    }
}

TEST_F(VpnPreferencesStoreTest, RemoveDeletesOnlyThatRecord) {
    const auto a = saved(sampleRecord(QStringLiteral("A")));
    const auto b = saved(sampleRecord(QStringLiteral("B")));
    // Remove gives no error on success; a second remove of the same identifier reports
    // configurationInvalid because the record is gone.
    EXPECT_FALSE(store.remove(a.identifier));
    EXPECT_EQ(store.remove(a.identifier)->vpnCode(), VpnErrorCode::configurationInvalid);
    // The other record is untouched.
    EXPECT_TRUE(std::holds_alternative<VpnManagerRecord>(store.load(b.identifier)));
}

TEST_F(VpnPreferencesStoreTest, FingerprintChangesWithEveryWrite) {
    // The fingerprint of a folder with no records must differ after the first save and change
    // again when the same record is rewritten.
    const QByteArray empty = store.fingerprint();
    auto record = saved(sampleRecord(QStringLiteral("A")));
    const QByteArray one = store.fingerprint();
    EXPECT_NE(one, empty);
    record.enabled = false;
    saved(record);
    EXPECT_NE(store.fingerprint(), one);
}

TEST(VpnRecordCodec, DecodingRejectsWrongTypes) {
    VpnManagerRecord record = sampleRecord(QStringLiteral("A"));
    record.identifier = VpnPreferencesStore::newIdentifier();
    // A round trip yields the normalized form of the record rather than the record as given.
    const auto ok = decodeVpnRecord(encodeVpnRecord(record));
    ASSERT_TRUE(std::holds_alternative<VpnManagerRecord>(ok));
    EXPECT_EQ(std::get<VpnManagerRecord>(ok), normalizedVpnRecord(record));

    struct Row {
        const char* name;
        std::function<void(QCborMap&)> damage;
    };
    const std::vector<Row> rows = {
        {"no version", [](QCborMap& m) { m.remove(QStringLiteral("v")); }},
        {"future version", [](QCborMap& m) { m.insert(QStringLiteral("v"), 2); }},
        {"identifier not text", [](QCborMap& m) { m.insert(QStringLiteral("id"), 5); }},
        {"enabled not bool", [](QCborMap& m) { m.insert(QStringLiteral("enabled"), QStringLiteral("yes")); }},
        {"rules not list", [](QCborMap& m) { m.insert(QStringLiteral("rules"), 1); }},
        {"unknown rule action",
         [](QCborMap& m) {
             QCborMap rule;
             rule.insert(QStringLiteral("action"), QStringLiteral("explode"));
             rule.insert(QStringLiteral("iface"), QStringLiteral("any"));
             m.insert(QStringLiteral("rules"), QCborArray{rule});
         }},
        {"protocol not map", [](QCborMap& m) { m.insert(QStringLiteral("protocol"), QStringLiteral("x")); }},
        {"configuration with integer keys",
         [](QCborMap& m) {
             QCborMap protocol = m.value(QStringLiteral("protocol")).toMap();
             QCborMap config;
             config.insert(7, QStringLiteral("x"));
             protocol.insert(QStringLiteral("config"), config);
             m.insert(QStringLiteral("protocol"), protocol);
         }},
        {"password reference as text",
         [](QCborMap& m) {
             QCborMap protocol = m.value(QStringLiteral("protocol")).toMap();
             protocol.insert(QStringLiteral("passwordRef"), QStringLiteral("ref"));
             m.insert(QStringLiteral("protocol"), protocol);
         }},
    };
    for (const auto& row : rows) {
        // Each row starts from a fresh encoding so the damage from earlier rows does not build up.
        QCborMap map = QCborValue::fromCbor(encodeVpnRecord(record)).toMap();
        row.damage(map);
        // Decoding returns a text error, not a record, for every damaged map: a missing or newer
        // version, wrong value types, an unknown rule action, integer keys in the configuration,
        // and a password reference given as text.
        EXPECT_TRUE(std::holds_alternative<QString>(decodeVpnRecord(QCborValue(map).toCbor()))) << row.name;
    }
}
