/*
 * Exercises TunnelImporter::importFromFiles against an ImporterHarness whose two services record
 * each accepted tunnel name and each alert. A test writes .conf or .zip files into the harness's
 * own temporary folder, runs the import until its completion callback fires, then checks which
 * names addMultiple accepted and which alerts came up. The cases cover single files, zip archives
 * with mixed or repeated entries, paths that cannot be read as text, UTF-16 input and an
 * addMultiple built from a null manager.
 */
#include "ui/manager/model/TunnelImporter.h"

#include "common/EventLoopWait.h"
#include "ui/manager/core/ManagerTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using managertest::confFor;
using managertest::makeTunnel;

// Stands in for the tunnels manager and the alert sheet; records what the run did.
class ImporterHarness {
public:
    ImporterHarness() {
        // addMultiple rejects a configuration whose name is empty or already in addedNames, and
        // counts the rest as added before calling completion once for the whole list.
        services.addMultiple = [this](QList<TunnelsManager::ConfigurationPointer> configurations,
                                      TunnelImportServices::AddCompletion completion) {
            unsigned added = 0;
            std::optional<TunnelsManagerError> lastError;
            for (const auto& c : configurations) {
                // A configuration with no name at all reads as the empty string here, so it gets
                // tunnelNameEmpty just like a blank one.
                const std::string name = c->name.value_or("");
                if (name.empty()) {
                    lastError = TunnelsManagerError::tunnelNameEmpty();
                } else if (std::find(addedNames.begin(), addedNames.end(), name) != addedNames.end()) {
                    lastError = TunnelsManagerError::tunnelAlreadyExistsWithThatName();
                } else {
                    addedNames.push_back(name);
                    // Clearing the error on every success means completion only receives an error
                    // when the last configuration failed: for names x, a taken name, then y, it
                    // gets added 2 and no error.
                    lastError.reset();
                    ++added;
                }
            }
            completion(added, lastError);
        };
        // The alert is recorded and then answered straight away, so the importer goes on within
        // the same call without waiting for any dialog.
        services.presentAlert = [this](const AlertText& alert, std::function<void()> presented) {
            alerts.push_back(alert);
            presented();
        };
    }

    // Blocks until the completion runs. A timeout fails through ASSERT_TRUE, which returns only
    // from this helper, so the calling test still reaches its own checks.
    void run(const QStringList& paths) {
        bool finished = false;
        TunnelImporter::importFromFiles(paths, services, [&] { finished = true; });
        // waitUntil keeps the event loop turning, which lets the importer deliver a completion it
        // queues instead of calling at once.
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished; }));
    }

    // Every file lives inside this harness's temporary folder, so names with spaces or odd
    // extensions stay local to one test.
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    QString write(const std::string& name, const std::string& bytes) const {
        // Binary mode writes the bytes exactly as given. The stream is a temporary, so it is
        // flushed and closed before the path is returned.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return QString::fromStdString(path(name));
    }
    QString writeZip(const std::string& name, const std::vector<TunnelConfiguration>& tunnels) const {
        // ZipArchive::archive gives a false value when the archive was written, so a true result
        // marks the write as failed.
        EXPECT_FALSE(ZipArchive::archive(ZipExporter::entriesFor(tunnels), path(name)));
        return QString::fromStdString(path(name));
    }

    // QTemporaryDir deletes its folder and contents when the harness is destroyed.
    QTemporaryDir dir;
    TunnelImportServices services;
    // Names the manager already holds; a test can seed it beforehand to make a name count as
    // taken.
    std::vector<std::string> addedNames;
    std::vector<AlertText> alerts;
};

// An empty path list must call completion synchronously, so no waiting is used here.
TEST(TunnelImporter, EmptyListCompletesAtOnce) {
    ImporterHarness h;
    bool finished = false;
    TunnelImporter::importFromFiles({}, h.services, [&] { finished = true; });
    EXPECT_TRUE(finished);
}

TEST(TunnelImporter, OneGoodFileAddsATrimmedNameWithoutAlert) {
    ImporterHarness h;
    // The tunnel name comes from the file name with its .conf extension dropped and the
    // surrounding spaces trimmed: " office .conf" gives "office".
    h.run({h.write(" office .conf", confFor(1))});
    EXPECT_EQ(h.addedNames, std::vector<std::string>{"office"});
    EXPECT_TRUE(h.alerts.empty());
}

// With a single file, an add failure is reported through the manager's own error text rather than
// a count summary.
TEST(TunnelImporter, NameTakenShowsTheManagersError) {
    ImporterHarness h;
    h.addedNames.push_back("office");
    h.run({h.write("office.conf", confFor(1))});
    ASSERT_EQ(h.alerts.size(), 1u);
    EXPECT_EQ(h.alerts[0], TunnelsManagerError::tunnelAlreadyExistsWithThatName().alertText());
}

// Three archives: one with a malformed entry, one whose entries are all good and one whose two
// entries share a base name in different folders.
TEST(TunnelImporter, ZipSummaries) {
    ImporterHarness h;
    std::vector<TunnelConfiguration> tunnels{makeTunnel("a", 1), makeTunnel("b", 2)};
    std::vector<ZipFileEntry> entries = ZipExporter::entriesFor(tunnels);
    // This entry fails to parse yet still counts toward the total, giving "2 of 3".
    entries.push_back({"c.conf", "[Interface]\nnonsense\n"});
    ASSERT_FALSE(ZipArchive::archive(entries, h.path("three.zip")));
    h.run({QString::fromStdString(h.path("three.zip"))});
    EXPECT_EQ(h.addedNames, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(h.alerts.size(), 1u);
    EXPECT_EQ(h.alerts[0].title, "Imported 2 tunnels");
    EXPECT_EQ(h.alerts[0].message, "2 of 3 tunnels were imported from the zip archive.");

    ImporterHarness all;
    // The upper-case .ZIP extension is still read as an archive, and an archive whose every tunnel
    // is added shows no alert.
    all.run({all.writeZip("all.ZIP", tunnels)});
    EXPECT_EQ(all.addedNames.size(), 2u);
    EXPECT_TRUE(all.alerts.empty());

    ImporterHarness repeat;
    // Both entries are named "office" once the folder is dropped; addMultiple accepts the first
    // and rejects the second, giving "1 of 2".
    ASSERT_FALSE(ZipArchive::archive({{"x/office.conf", confFor(1)}, {"y/office.conf", confFor(1)}},
                                     repeat.path("twice.zip")));
    repeat.run({QString::fromStdString(repeat.path("twice.zip"))});
    EXPECT_EQ(repeat.addedNames, std::vector<std::string>{"office"});
    ASSERT_EQ(repeat.alerts.size(), 1u);
    EXPECT_EQ(repeat.alerts[0].message, "1 of 2 tunnels were imported from the zip archive.");
}

// An archive with no .conf entries yields the noTunnelsInZipArchive alert and adds nothing.
TEST(TunnelImporter, ZipWithoutTunnelsShowsItsError) {
    ImporterHarness h;
    ASSERT_FALSE(ZipArchive::archive({{"notes.txt", "hello"}}, h.path("none.zip")));
    h.run({QString::fromStdString(h.path("none.zip"))});
    EXPECT_TRUE(h.addedNames.empty());
    ASSERT_EQ(h.alerts.size(), 1u);
    EXPECT_EQ(h.alerts[0], zipArchiveErrorAlertText(ZipArchiveError::noTunnelsInZipArchive));
}

// With two or more files, parse failures are not shown one by one: only the "0 of 2" summary
// appears.
TEST(TunnelImporter, SeveralFilesThatFailGiveTheSummaryWithoutParseErrors) {
    ImporterHarness h;
    h.run({h.write("a.conf", "[Interface]\nbad\n"), h.write("b.conf", "nothing")});
    ASSERT_EQ(h.alerts.size(), 1u);
    EXPECT_EQ(h.alerts[0].title, "Imported 0 tunnels");
    EXPECT_EQ(h.alerts[0].message, "0 of 2 tunnels were imported from the chosen files.");
}

TEST(TunnelImporter, OneBadFileShowsItsParseError) {
    ImporterHarness h;
    h.run({h.write("a.conf", "[Interface]\nbad\n")});
    ASSERT_EQ(h.alerts.size(), 1u);
    // The expected alert is built by parsing the same text under the name "a", which is what the
    // file name "a.conf" gives.
    const auto parsed = TunnelConfiguration::parseConfText("[Interface]\nbad\n", "a");
    EXPECT_EQ(h.alerts[0], ConfParseAppError(parsed.error()).alertText());
}

// Each case ends with the "Could not open the file" title and no tunnel. A missing file quotes the
// system's ENOENT text, and every other case quotes the file name.
TEST(TunnelImporter, UnreadableFilesGetTheCannotOpenAlert) {
    struct Case {
        const char* name;
        std::function<QString(ImporterHarness&)> make;
        QString message;
    } cases[] = {
        {"missing", [](ImporterHarness& h) { return QString::fromStdString(h.path("gone.conf")); },
         qt_error_string(ENOENT)},
        // A FIFO would block a plain read until someone writes to it.
        {"fifo",
         [](ImporterHarness& h) {
             // Mode 0600 lets only the owner read and write. The import has to refuse the pipe
             // instead of reading it, or run would wait until its timeout.
             EXPECT_EQ(mkfifo(h.path("pipe.conf").c_str(), 0600), 0);
             return QString::fromStdString(h.path("pipe.conf"));
         },
         "The file “pipe.conf” could not be read."},
        {"folder",
         [](ImporterHarness& h) {
             QDir(h.dir.path()).mkdir("dir.conf");
             return QString::fromStdString(h.path("dir.conf"));
         },
         "The file “dir.conf” could not be read."},
        {"tooLarge",
         [](ImporterHarness& h) {
             // One byte past ZipLimits::maxEntrySize, so the entry size limit applies to plain
             // files too.
             return h.write("big.conf", std::string(ZipLimits::maxEntrySize + 1, '#'));
         },
         "The file “big.conf” could not be read."},
        {"notText", [](ImporterHarness& h) { return h.write("latin.conf", "# caf\xE9\n"); },
         "The file “latin.conf” could not be read."},
    };
    // A new harness for each case gives every case its own folder and empty records.
    for (const Case& c : cases) {
        ImporterHarness h;
        h.run({c.make(h)});
        ASSERT_EQ(h.alerts.size(), 1u) << c.name;
        EXPECT_EQ(h.alerts[0].title, "Could not open the file") << c.name;
        EXPECT_EQ(h.alerts[0].message, c.message) << c.name;
        EXPECT_TRUE(h.addedNames.empty()) << c.name;
    }
}

TEST(TunnelImporter, ReadsUtf16WithByteOrderMark) {
    ImporterHarness h;
    const QString text = QString::fromStdString(confFor(1));
    // The file starts with the FF FE byte order mark, followed by the string's UTF-16 code units
    // as they sit in memory, two bytes for each.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    h.run({h.write("wide.conf", bytes.toStdString())});
    EXPECT_EQ(h.addedNames, std::vector<std::string>{"wide"});
}

TEST(TunnelImporter, ManagerGoneAddsNothing) {
    ImporterHarness h;
    // The import still finishes with a null manager. With one readable file and no add error, no
    // alert is expected.
    h.services.addMultiple = TunnelImportServices::addingTo(nullptr);
    h.run({h.write("a.conf", confFor(1))});
    ASSERT_EQ(h.alerts.size(), 0u); // one file, no file error, no add error: nothing to say
}

} // namespace
