/*
 * Tests writeFileAtomically, keepFileAside and writeFilesAtomically. A single write must replace
 * the file whole with the given mode and leave no temporary. A failed write returns an error code
 * and keeps the old contents. keepFileAside moves a file to a time-stamped name that never
 * overwrites an earlier one. A batch write returns one error code per file in input order and
 * leaves failed files untouched; an injected sync function makes chosen files fail.
 */
#include "common/ScopedFileSizeLimit.h"
#include "platform/core/Files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::keepFileAside;
using platform::writeFileAtomically;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // encodeName gives the local 8-bit bytes of the path, which std::filesystem::path takes as-is.
    std::filesystem::path path(const char* name = "settings.json") const {
        return QFile::encodeName(m_dir.filePath(QString::fromLatin1(name))).toStdString();
    }
    // Hidden files are included so dot-named temporaries would show up, and sorting by name lets
    // the result be compared with sorted expected lists.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    static QByteArray contents(const std::filesystem::path& file) {
        QFile in(QFile::decodeName(file.c_str()));
        // The marker text stands in for an unreadable file and never equals any expected contents.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FilesTest, WriteReplacesTheFileWholeWithTheGivenModeAndLeavesNoTemporary) {
    for (const mode_t mode : {mode_t(0600), mode_t(0644)}) {
        SCOPED_TRACE(mode);
        // An empty error_code means success. Writing "old" at 0600 first means the 0644 pass must
        // change the mode of an existing file.
        ASSERT_FALSE(writeFileAtomically(path(), "old", 0600));
        ASSERT_FALSE(writeFileAtomically(path(), "new contents", mode));
        EXPECT_EQ(contents(path()), "new contents");
        struct stat info {};
        ASSERT_EQ(::stat(path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode);
        EXPECT_EQ(files(), QStringList{"settings.json"});
    }
}

TEST_F(FilesTest, FailedWriteGivesTheErrorAndLeavesTheOldFileAlone) {
    ASSERT_FALSE(writeFileAtomically(path(), "old", 0600));
    const std::string large(8000, 'x');

    {
        ScopedFileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        // With the limit at 1024 bytes, the 8000-byte write fails with file_too_large.
        EXPECT_EQ(writeFileAtomically(path(), large, 0600), std::errc::file_too_large);
    }
    EXPECT_EQ(writeFileAtomically(path("missing/settings.json"), large, 0600),
              std::errc::no_such_file_or_directory);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    // A folder at the target path gives is_a_directory and must stay empty.
    EXPECT_EQ(writeFileAtomically(path("folder"), large, 0600), std::errc::is_a_directory);

    EXPECT_EQ(contents(path()), "old");
    EXPECT_EQ(files(), QStringList{"settings.json"});
    EXPECT_TRUE(
        QDir(m_dir.filePath("folder")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(FilesTest, KeptAsideFilesGetATimeStampAndNeverReplaceAnEarlierOne) {
    // The optional "-N" suffix allows names made within the same second.
    const QRegularExpression stamped(QStringLiteral("^settings\\.json\\.damaged-\\d{8}-\\d{6}(-\\d+)?$"));
    QStringList kept;
    for (const char* text : {"first", "second", "third"}) {
        ASSERT_FALSE(writeFileAtomically(path(), text, 0600));
        // All three files are likely kept aside within the same second, so a suffix must keep
        // their names apart; the original path is gone afterwards.
        const auto aside = keepFileAside(path());
        ASSERT_TRUE(aside) << text;
        EXPECT_EQ(contents(*aside), text);
        kept.append(QFile::decodeName(aside->filename().c_str()));
        EXPECT_TRUE(stamped.match(kept.last()).hasMatch()) << kept.last().toStdString();
    }
    EXPECT_FALSE(QFile::exists(QFile::decodeName(path().c_str())));
    kept.sort();
    EXPECT_EQ(files(), kept); // three names, so none replaced another

    // A file that does not exist gives no kept-aside path.
    EXPECT_FALSE(keepFileAside(path("missing")));
}

// Several files written together, as an import does: each file gets its own outcome in the order
// given, whether the batch is synced file by file (a few files) or all at once (many).
TEST_F(FilesTest, FilesWrittenTogetherEachGetTheirOwnOutcome) {
    const std::string large(8000, 'x');
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    // fine=9 makes a batch of 12: index 0 is kept.json, 1–9 are the new files, 10 is the folder,
    // and 11 is old.json. The runs with 0 and 1 give batches of 3 and 4.
    for (const int fine : {0, 1, 9}) {
        SCOPED_TRACE(fine);
        ASSERT_FALSE(writeFileAtomically(path("old.json"), "old", 0600));
        ASSERT_FALSE(writeFileAtomically(path("kept.json"), "kept", 0600));
        std::vector<std::string> names;
        std::vector<std::string> texts;
        std::vector<platform::FileToWrite> batch;
        // A full disk for the large one; a folder in the way of another.
        batch.push_back({path("kept.json"), large});
        for (int i = 0; i < fine; ++i) {
            names.push_back("new" + std::to_string(i) + ".json");
            texts.push_back("new " + std::to_string(i));
        }
        for (int i = 0; i < fine; ++i)
            batch.push_back({path(names[std::size_t(i)].c_str()), texts[std::size_t(i)]});
        batch.push_back({path("folder"), "in the way"});
        batch.push_back({path("old.json"), "replaced"});
        std::vector<std::error_code> results;
        {
            ScopedFileSizeLimit limit(1024);
            ASSERT_TRUE(limit.active());
            results = platform::writeFilesAtomically(path("."), batch, 0600);
        }
        ASSERT_EQ(results.size(), batch.size());
        // The first entry is over the limit and fails, leaving the old "kept" contents in place.
        EXPECT_EQ(results.front(), std::errc::file_too_large);
        EXPECT_EQ(results[batch.size() - 2], std::errc::is_a_directory);
        EXPECT_FALSE(results.back());
        for (int i = 0; i < fine; ++i) {
            EXPECT_FALSE(results[std::size_t(i) + 1]) << i;
            EXPECT_EQ(contents(batch[std::size_t(i) + 1].path),
                      QByteArray::fromStdString(texts[std::size_t(i)]));
            struct stat info {};
            ASSERT_EQ(::stat(batch[std::size_t(i) + 1].path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(contents(path("kept.json")), "kept");
        EXPECT_EQ(contents(path("old.json")), "replaced");
        QStringList expected{"kept.json", "old.json"};
        for (const auto& name : names)
            expected.append(QString::fromStdString(name));
        expected.sort();
        EXPECT_EQ(files(), expected); // no temporary left behind
        EXPECT_TRUE(
            QDir(m_dir.filePath("folder")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // The new files are removed so the next pass starts with only kept.json, old.json and the
        // folder.
        for (const auto& name : names)
            QFile::remove(QFile::decodeName(path(name.c_str()).c_str()));
    }
}

namespace {

// Write-back that fails for the files of four bytes, as a disk error reports at the file's sync.
int syncFailingForFourBytes(int fd) {
    struct stat info {};
    // Only the "lost" texts are four bytes long. Their sync fails with EIO, and every other file
    // is synced for real.
    if (::fstat(fd, &info) == 0 && info.st_size == 4) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

} // namespace

// A batch large enough to be synced on several threads: each failed sync is reported for its own
// file, which is left as it was, and the others are in place.
TEST_F(FilesTest, AFailedSyncInABatchIsReportedForItsFileAlone) {
    ASSERT_FALSE(writeFileAtomically(path("f3.json"), "old contents", 0600));
    std::vector<std::string> names;
    std::vector<std::string> texts;
    // i % 7 == 3 marks f3, f10, f17, f24, f31 and f38, which are six failing files. f3 already
    // exists, to show that a failed file keeps its old contents.
    for (int i = 0; i < 40; ++i) {
        names.push_back("f" + std::to_string(i) + ".json");
        texts.push_back(i % 7 == 3 ? "lost" : "kept " + std::to_string(i));
    }
    std::vector<platform::FileToWrite> batch;
    for (std::size_t i = 0; i < names.size(); ++i)
        batch.push_back({path(names[i].c_str()), texts[i]});
    const std::vector<std::error_code> results =
        platform::writeFilesAtomically(path("."), batch, 0600, &syncFailingForFourBytes);
    ASSERT_EQ(results.size(), batch.size());
    QStringList expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        if (texts[i] == "lost") {
            EXPECT_EQ(results[i], std::errc::io_error);
        } else {
            EXPECT_FALSE(results[i]);
            EXPECT_EQ(contents(batch[i].path), QByteArray::fromStdString(texts[i]));
            expected.append(QString::fromStdString(names[i]));
        }
    }
    // f3 failed its sync, so the earlier contents must remain, and it is added back to the
    // expected listing.
    EXPECT_EQ(contents(path("f3.json")), "old contents");
    expected.append(QStringLiteral("f3.json"));
    expected.sort();
    EXPECT_EQ(files(), expected); // no temporary left behind
}
