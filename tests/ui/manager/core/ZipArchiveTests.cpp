/*
 * Tests for the manager's zip import and export. They cover four layers: the raw reader and writer
 * (ZipArchive::unarchive and archive), naming and writing of exported entries (ZipExporter),
 * sorting and de-duplicating of imported entries (ZipImporter::importEntries), and the alert
 * texts. Archives are built with minizip directly, so tests can feed the reader entries the
 * exporter would never produce, such as encrypted, damaged or oversized ones. Every file lives in
 * a per-test QTemporaryDir. The export tests check the directory listing to prove that failed or
 * finished writes leave only the target file behind.
 */
#include "ui/manager/model/ZipImportExport.h"

#include "common/EventLoopWait.h"
#include "config/core/TunnelConfiguration.h"
#include "ui/manager/core/ManagerTestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

using managertest::confFor;
using managertest::makeTunnel;

// Writes raw entries with minizip directly, so tests can make archives our exporter never would.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
              const char* password = nullptr) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, contents] : entries) {
        // Negative window bits ask zlib for a raw deflate stream, which is what zip entries hold.
        // A non-null password makes minizip encrypt the entry, which is how SkipsEncryptedEntries
        // gets one to read.
        ASSERT_EQ(zipOpenNewFileInZip3(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                       Z_DEFAULT_STRATEGY, password, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, contents.data(), static_cast<unsigned>(contents.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Reads the whole file as bytes. A missing file gives an empty string, because the stream simply
// yields nothing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Keeps only the entry names, in the order the reader returned them, so tests can compare whole
// lists at once.
std::vector<std::string> names(const ZipReadResult& r) {
    std::vector<std::string> out;
    for (const ZipEntry& e : r.entries)
        out.push_back(e.name);
    return out;
}

// Each test gets a fresh temporary directory, removed with the fixture. path() joins a bare file
// name onto it.
class ZipArchiveTest : public testing::Test {
protected:
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    QTemporaryDir dir;
};

TEST_F(ZipArchiveTest, ReadsOnlyTheWantedFileEntries) {
    writeZip(path("a.zip"), {{"Home.conf", "h"},
                             {"work.CONF", "w"},
                             {"notes.txt", "n"},
                             {"old/", ""},
                             {"team/office.conf", "o"},
                             {"win\\dows.conf", "d"},
                             {".conf", "hidden"}});
    // The extension filter is passed as "CONF", but "Home.conf" and "work.CONF" both match, so the
    // match ignores case.
    const ZipReadResult r = ZipArchive::unarchive(path("a.zip"), {"CONF"});
    ASSERT_FALSE(r.error);
    // The ".conf" suffix and any folder part are stripped: "team/office.conf" gives "office", and
    // a backslash counts as a separator too, so "win\dows.conf" gives "dows". "notes.txt", the
    // directory entry "old/" and ".conf" (nothing left once the suffix goes) are dropped. The rest
    // keep archive order.
    EXPECT_EQ(names(r), (std::vector<std::string>{"Home", "work", "office", "dows"}));
    EXPECT_EQ(r.entries[0].contents, "h");
}

TEST_F(ZipArchiveTest, SkipsEncryptedEntries) {
    writeZip(path("a.zip"), {{"secret.conf", "s"}}, "password");
    writeZip(path("b.zip"), {{"plain.conf", "p"}});
    // The encrypted entry is skipped quietly: no error, just no entries. b.zip shows that the same
    // call on a plain entry does return it.
    EXPECT_TRUE(ZipArchive::unarchive(path("a.zip"), {"conf"}).entries.empty());
    EXPECT_EQ(names(ZipArchive::unarchive(path("b.zip"), {"conf"})), std::vector<std::string>{"plain"});
}

TEST_F(ZipArchiveTest, InvalidUtf8NamesAreReplaced) {
    // A lone 0xE9 byte is not valid UTF-8.
    writeZip(path("a.zip"), {{"caf\xE9.conf", "x"}});
    // The bad byte comes back as the UTF-8 replacement character (three bytes), and the suffix is
    // still stripped.
    EXPECT_EQ(names(ZipArchive::unarchive(path("a.zip"), {"conf"})),
              std::vector<std::string>{"caf\xEF\xBF\xBD"});
}

TEST_F(ZipArchiveTest, RefusesWhatIsNoArchiveOrNoRegularFile) {
    // Four inputs that must all fail to open: plain text, a path that does not exist, a directory
    // and a FIFO.
    writeFile(path("text.zip"), "just some text\n");
    EXPECT_EQ(ZipArchive::unarchive(path("text.zip"), {"conf"}).error, ZipArchiveError::cantOpenInputZipFile);
    EXPECT_EQ(ZipArchive::unarchive(path("missing.zip"), {"conf"}).error,
              ZipArchiveError::cantOpenInputZipFile);
    EXPECT_EQ(ZipArchive::unarchive(dir.path().toStdString(), {"conf"}).error,
              ZipArchiveError::cantOpenInputZipFile);
    // A FIFO would block a plain read forever.
    ASSERT_EQ(mkfifo(path("fifo.zip").c_str(), 0600), 0);
    EXPECT_EQ(ZipArchive::unarchive(path("fifo.zip"), {"conf"}).error, ZipArchiveError::cantOpenInputZipFile);
}

TEST_F(ZipArchiveTest, DamagedEntryIsABadArchiveNotAShorterProfile) {
    std::string contents;
    for (int i = 0; i < 4000; ++i)
        contents += "# line " + std::to_string(i * 7919 % 10007) + "\n";
    writeZip(path("a.zip"), {{"a.conf", contents}});
    std::string bytes = readFile(path("a.zip"));
    // Cut into the compressed data of the one entry, keeping the central directory intact is not
    // possible, so damage the data in place instead.
    const std::size_t dataStart = 30 + 6;
    // XOR with 0x5A flips bits in 60 compressed bytes. Decoding then fails or the CRC mismatches,
    // and the whole archive must be refused rather than a truncated text returned.
    for (std::size_t i = dataStart + 200; i < dataStart + 260; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    writeFile(path("damaged.zip"), bytes);
    const ZipReadResult r = ZipArchive::unarchive(path("damaged.zip"), {"conf"});
    EXPECT_EQ(r.error, ZipArchiveError::badArchive);
    EXPECT_TRUE(r.entries.empty());
}

TEST_F(ZipArchiveTest, CapsHold) {
    // One byte over the per-entry cap is enough to refuse the archive.
    const std::string big(ZipLimits::maxEntrySize + 1, 'x');
    writeZip(path("big.zip"), {{"big.conf", big}});
    EXPECT_EQ(ZipArchive::unarchive(path("big.zip"), {"conf"}).error, ZipArchiveError::badArchive);
    // Skipped entries still count: an archive of many tiny files is refused as a whole.
    std::vector<std::pair<std::string, std::string>> many;
    // The loop runs from 0 through maxEntries inclusive, writing maxEntries + 1 entries. None of
    // them are .conf files, yet the count alone trips the cap.
    for (std::uint64_t i = 0; i <= ZipLimits::maxEntries; ++i)
        many.emplace_back(std::to_string(i) + ".txt", "");
    writeZip(path("many.zip"), many);
    EXPECT_EQ(ZipArchive::unarchive(path("many.zip"), {"conf"}).error, ZipArchiveError::badArchive);
}

TEST_F(ZipArchiveTest, RefusesNamesThatDoNotFitTheBuffer) {
    // Exactly nameBufferSize characters before ".conf" cannot fit a buffer of that size with its
    // terminator, so the read fails as a bad archive rather than cutting the name short.
    writeZip(path("long.zip"), {{std::string(ZipLimits::nameBufferSize, 'n') + ".conf", "x"}});
    EXPECT_EQ(ZipArchive::unarchive(path("long.zip"), {"conf"}).error, ZipArchiveError::badArchive);
}

TEST_F(ZipArchiveTest, ExportWritesAPrivateFileAndReplacesTheOldOne) {
    writeFile(path("out.zip"), "old");
    // The old file starts out group- and world-readable. The check below shows the export does not
    // inherit those bits.
    ASSERT_EQ(chmod(path("out.zip").c_str(), 0644), 0);
    ASSERT_FALSE(ZipExporter::exportConfigurations({makeTunnel("home", 1)}, path("out.zip")));
    struct stat info {};
    ASSERT_EQ(stat(path("out.zip").c_str(), &info), 0);
    // Only the permission bits are compared: the new file is owner read/write only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(names(ZipArchive::unarchive(path("out.zip"), {"conf"})), std::vector<std::string>{"home"});
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.zip"});
}

TEST_F(ZipArchiveTest, ExportFailureLeavesTheOldFile) {
    writeFile(path("out.zip"), "old");
    // The parent directory does not exist, so nothing can be created there. The old out.zip must
    // stay untouched.
    EXPECT_EQ(ZipExporter::exportConfigurations({makeTunnel("home", 1)}, path("missing/out.zip")),
              ZipArchiveError::cantOpenOutputZipFileForWriting);
    // An entry beyond the import caps is refused before anything is written.
    ZipFileEntry huge{"huge.conf", std::string(ZipLimits::maxEntrySize + 1, 'x')};
    // archive() is given the oversized entry directly, bypassing entriesFor. It reports the same
    // output error.
    EXPECT_EQ(ZipArchive::archive({huge}, path("out.zip")), ZipArchiveError::cantOpenOutputZipFileForWriting);
    EXPECT_EQ(readFile(path("out.zip")), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.zip"});
}

TEST_F(ZipArchiveTest, ExportFailsWhenWritesFail) {
    // A file-size limit makes writes fail the way a full disk does.
    std::vector<TunnelConfiguration> tunnels;
    // 200 tunnels make an archive larger than the 4096-byte limit set below, so some write must
    // fail partway through.
    for (int i = 0; i < 200; ++i)
        tunnels.push_back(makeTunnel("t" + std::to_string(i), i + 1));
    writeFile(path("out.zip"), "old");
    // Past RLIMIT_FSIZE the kernel raises SIGXFSZ, which would kill the test process. Ignoring it
    // makes the write fail with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered, so the previous limit can be put back afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto result = ZipExporter::exportConfigurations(tunnels, path("out.zip"));
    // The limit and the signal handler are restored right after the export, before any check, so
    // the following reads and later tests run without them.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, ZipArchiveError::cantOpenOutputZipFileForWriting);
    EXPECT_EQ(readFile(path("out.zip")), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.zip"});
}

TEST(ZipExporterNames, EntryNames) {
    // Adjacent tunnels with the same name collapse to one entry, even though their configurations
    // differ. Both an empty name and a missing one are written as "untitled".
    std::vector<TunnelConfiguration> tunnels{makeTunnel("home", 1), makeTunnel("home", 2), makeTunnel("", 3),
                                             makeTunnel(std::nullopt, 4)};
    std::vector<std::string> fileNames;
    for (const ZipFileEntry& e : ZipExporter::entriesFor(tunnels))
        fileNames.push_back(e.fileName);
    EXPECT_EQ(fileNames, (std::vector<std::string>{"home.conf", "untitled.conf"}));

    // Only the slash is replaced: the dots stay, so no entry name can climb out of a folder.
    EXPECT_EQ(ZipExporter::cleanedEntryName("../x"), ".._x");
    // The literal is split into pieces because a \x escape keeps consuming hex digits: "\x7Fd"
    // would be read as one escape. The backslash, tab, DEL and the two-byte sequence \xC2\x85 each
    // become one underscore, while the two-byte é is kept.
    EXPECT_EQ(ZipExporter::cleanedEntryName("a\\b\tc\x7F"
                                            "d\xC2\x85"
                                            "e\xC3\xA9"),
              "a_b_c_d_e\xC3\xA9");
}

// Different names that clean to the same file name each keep an entry of their own: the later
// one gets " 2" (" 3"...) before ".conf", never the name a real tunnel later in the list has.
TEST(ZipExporterNames, NamesThatCleanAlikeGetDistinctFiles) {
    const struct {
        std::vector<std::optional<std::string>> names;
        std::vector<std::string> files;
    } rows[] = {
        {{"Office/VPN", "Office_VPN"}, {"Office_VPN.conf", "Office_VPN 2.conf"}},
        {{"a_b", "a/b"}, {"a_b.conf", "a_b 2.conf"}},
        {{"a/b", "a0", "a_b"}, {"a_b.conf", "a0.conf", "a_b 2.conf"}},
        {{"a/b", "a_b", "a_b 2"}, {"a_b.conf", "a_b 3.conf", "a_b 2.conf"}},
        {{"x/y", "x\\y", "x_y", "x_y 2"}, {"x_y.conf", "x_y 3.conf", "x_y 4.conf", "x_y 2.conf"}},
        // A repeat that is not next to its twin is written too, under a name of its own.
        {{"home", "work", "home"}, {"home.conf", "work.conf", "home 2.conf"}},
        // The one before counts only when it was written; an exact repeat is still left out.
        {{"a/b", "a/b", "a_b"}, {"a_b.conf", "a_b 2.conf"}},
        {{std::nullopt, "untitled", "untitled"}, {"untitled.conf"}},
    };
    // Each row builds tunnels with distinct configurations (1, 2, 3...) so only the names decide
    // which files appear.
    for (const auto& row : rows) {
        std::vector<TunnelConfiguration> tunnels;
        for (const auto& name : row.names)
            tunnels.push_back(makeTunnel(name, static_cast<int>(tunnels.size()) + 1));
        std::vector<std::string> files;
        for (const ZipFileEntry& e : ZipExporter::entriesFor(tunnels))
            files.push_back(e.fileName);
        // The first name of the row labels a failure message, with "(none)" when it is missing.
        EXPECT_EQ(files, row.files) << row.names.front().value_or("(none)");
    }
}

// What one export writes, the next import gives back: every tunnel, with its configuration.
TEST_F(ZipArchiveTest, ExportThenImportKeepsEveryTunnel) {
    // Rows whose names clean to the same file name. After the round trip, each tunnel must still
    // be present with its own text and name.
    const std::vector<std::vector<std::string>> rows = {
        {"Office/VPN", "Office_VPN"},
        {"a/b", "a0", "a_b"},
        {"a/b", "a_b", "a_b 2", "a\\b"},
        {"home", "work", "home"},
    };
    for (const auto& names : rows) {
        std::vector<TunnelConfiguration> tunnels;
        for (const std::string& name : names)
            tunnels.push_back(makeTunnel(name, static_cast<int>(tunnels.size()) + 1));
        ASSERT_FALSE(ZipExporter::exportConfigurations(tunnels, path("round.zip"))) << names.front();
        const ZipImportResult imported =
            ZipImporter::importConfigurations(QString::fromStdString(path("round.zip")));
        ASSERT_FALSE(imported.error) << names.front();
        // A multiset, because two tunnels may share a name while their texts still differ.
        std::multiset<std::string> written;
        std::set<std::optional<std::string>> importedNames;
        for (const auto& configuration : imported.configurations) {
            ASSERT_TRUE(configuration) << names.front();
            written.insert(configuration->confText());
            importedNames.insert(configuration->name);
        }
        std::multiset<std::string> expected;
        for (const TunnelConfiguration& tunnel : tunnels)
            expected.insert(tunnel.confText());
        EXPECT_EQ(written, expected) << names.front();
        // A set of names whose size equals the tunnel count means no two imported tunnels share a
        // name. With {"home", "work", "home"}, for example, the second "home" comes back under a
        // name of its own.
        EXPECT_EQ(importedNames.size(), tunnels.size()) << "every tunnel comes back under a name of its own";
    }
}

// A dropped or unparsable slot shows as nullopt, so tests can see where the importer left gaps.
std::vector<std::optional<std::string>> importedNames(const ZipImportResult& r) {
    std::vector<std::optional<std::string>> out;
    for (const auto& c : r.configurations)
        out.push_back(c ? c->name : std::nullopt);
    return out;
}

TEST(ZipImporterEntries, SortsStablyByTunnelNameOrder) {
    // The names are given out of order, in different cases and with numbers of different lengths.
    const ZipImportResult r = ZipImporter::importEntries({{"b", confFor(1)},
                                                          {"A", confFor(2)},
                                                          {"a", confFor(3)},
                                                          {"tunnel 10", confFor(4)},
                                                          {"Tunnel 2", confFor(5)}});
    ASSERT_FALSE(r.error);
    // "A" and "a" compare equal ignoring case, so input order keeps "A" first. "Tunnel 2" comes
    // before "tunnel 10", so numbers compare by value, not digit by digit.
    EXPECT_EQ(importedNames(r),
              (std::vector<std::optional<std::string>>{"A", "a", "b", "Tunnel 2", "tunnel 10"}));
}

TEST(ZipImporterEntries, DropsExactRepeatsAndKeepsDifferentOnes) {
    const ZipImportResult same = ZipImporter::importEntries({{"office", confFor(1)}, {"office", confFor(1)}});
    // The same name with the same text leaves the second slot empty instead of removing it, so the
    // result still has two entries.
    EXPECT_EQ(importedNames(same), (std::vector<std::optional<std::string>>{"office", std::nullopt}));
    const ZipImportResult different =
        ZipImporter::importEntries({{"office", confFor(1)}, {"office", confFor(2)}});
    EXPECT_EQ(importedNames(different), (std::vector<std::optional<std::string>>{"office", "office"}));
}

TEST(ZipImporterEntries, BlankNamesAndBadTexts) {
    // Names made only of white space count as blank. With only blank names, and likewise with no
    // entries at all, the result is the "no tunnels" error.
    EXPECT_EQ(ZipImporter::importEntries({{" ", confFor(1)}, {"\t\n", confFor(2)}}).error,
              ZipArchiveError::noTunnelsInZipArchive);
    EXPECT_EQ(ZipImporter::importEntries({}).error, ZipArchiveError::noTunnelsInZipArchive);
    const ZipImportResult r = ZipImporter::importEntries(
        {{" x ", confFor(1)}, {"bad", "[Interface]\nnonsense"}, {"latin", "\xE9"}});
    ASSERT_FALSE(r.error);
    // Sorted by name, "bad" and "latin" come before "x" (trimmed from " x "). Neither text gives a
    // configuration, so their slots are nullopt while "x" parses.
    EXPECT_EQ(importedNames(r), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "x"}));
}

TEST_F(ZipArchiveTest, NonAsciiNamesRoundTrip) {
    ASSERT_FALSE(
        ZipExporter::exportConfigurations({makeTunnel("caf\xC3\xA9 \xE2\x98\x95", 1)}, path("u.zip")));
    EXPECT_EQ(names(ZipArchive::unarchive(path("u.zip"), {"conf"})),
              std::vector<std::string>{"caf\xC3\xA9 \xE2\x98\x95"});
}

TEST_F(ZipArchiveTest, RoundTripOfThousandsOfTunnels) {
    std::vector<TunnelConfiguration> tunnels;
    // 3000 tunnels named "tunnel 0" to "tunnel 2999". Numeric sorting puts "tunnel 10" after
    // "tunnel 9", so the sorted import lines up index by index with creation order.
    for (int i = 0; i < 3000; ++i)
        tunnels.push_back(makeTunnel("tunnel " + std::to_string(i), i + 1));
    ASSERT_FALSE(ZipExporter::exportConfigurations(tunnels, path("all.zip")));
    const ZipImportResult r = ZipImporter::importConfigurations(QString::fromStdString(path("all.zip")));
    ASSERT_FALSE(r.error);
    ASSERT_EQ(r.configurations.size(), tunnels.size());
    // Numeric name order is the order they were made in.
    for (std::size_t i = 0; i < tunnels.size(); ++i) {
        ASSERT_TRUE(r.configurations[i]);
        EXPECT_EQ(*r.configurations[i], tunnels[i]) << i;
    }
}

TEST_F(ZipArchiveTest, AsyncExportAndImportCompleteOnTheMainThread) {
    // Two optional levels tell "callback not run yet" (outer empty) apart from "ran and reported
    // no error" (inner empty).
    std::optional<std::optional<ZipArchiveError>> exported;
    ZipExporter::exportConfigurations(
        {makeTunnel("home", 1)}, QString::fromStdString(path("missing/out.zip")),
        [&](std::optional<ZipArchiveError> error) {
            // The callback must run on the application's thread, whichever thread did the work.
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            exported = error;
        });
    EXPECT_FALSE(exported); // never before the call returns
    ASSERT_TRUE(testsupport::waitUntil([&] { return exported.has_value(); }));
    EXPECT_EQ(*exported, ZipArchiveError::cantOpenOutputZipFileForWriting);

    writeFile(path("text.zip"), "not a zip");
    std::optional<ZipImportResult> imported;
    // Same pattern for import: the callback must not run before the call returns, and the text
    // file must give the open error.
    ZipImporter::importConfigurations(QString::fromStdString(path("text.zip")),
                                      [&](ZipImportResult result) { imported = std::move(result); });
    EXPECT_FALSE(imported);
    ASSERT_TRUE(testsupport::waitUntil([&] { return imported.has_value(); }));
    EXPECT_EQ(imported->error, ZipArchiveError::cantOpenInputZipFile);
}

// The titles are compared as fixed strings, so any change to the texts table shows up here.
TEST(ZipAlerts, TextsComeFromTheStringsTable) {
    EXPECT_EQ(zipArchiveErrorAlertText(ZipArchiveError::badArchive).title, "Could not read the zip archive");
    EXPECT_EQ(ZipArchiveAppError(ZipArchiveError::noTunnelsInZipArchive).alertText().title,
              "No tunnels in the zip archive");
    EXPECT_EQ(ZipExporter::noTunnelsAlertText().title, "There are no tunnels to export");
}

} // namespace
