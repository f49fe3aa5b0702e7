/*
 * Tests writeFileAtomically, which returns an error code that is empty on success, and
 * keepFileAside, which moves a file to a time-stamped name and returns that path. The fixture
 * provides a fresh temporary folder. path() turns a name inside that folder into a filesystem
 * path, and files() lists everything the folder holds, so a temporary file left behind would make
 * the listing differ.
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
    std::filesystem::path path(const char* name = "settings.json") const {
        return QFile::encodeName(m_dir.filePath(QString::fromLatin1(name))).toStdString();
    }
    // Hidden files are included so that a leftover temporary whose name starts with a dot is still
    // counted.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    static QByteArray contents(const std::filesystem::path& file) {
        QFile in(QFile::decodeName(file.c_str()));
        // The marker differs from every text the tests write, so a failed read can never match an
        // expected content.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FilesTest, WriteReplacesTheFileWholeWithTheGivenModeAndLeavesNoTemporary) {
    for (const mode_t mode : {mode_t(0600), mode_t(0644)}) {
        SCOPED_TRACE(mode);
        // The old file is always 0600, so in the 0644 pass the mode has to come from the argument
        // and not from the file being replaced.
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
        // While the limit is active, writing 8000 bytes exceeds 1024 bytes and must give
        // file_too_large; leaving the scope removes the limit for the writes below.
        ScopedFileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(writeFileAtomically(path(), large, 0600), std::errc::file_too_large);
    }
    EXPECT_EQ(writeFileAtomically(path("missing/settings.json"), large, 0600),
              std::errc::no_such_file_or_directory);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    // A folder sits at the target path, so the write must fail with is_a_directory and leave the
    // folder empty.
    EXPECT_EQ(writeFileAtomically(path("folder"), large, 0600), std::errc::is_a_directory);

    EXPECT_EQ(contents(path()), "old");
    EXPECT_EQ(files(), QStringList{"settings.json"});
    EXPECT_TRUE(
        QDir(m_dir.filePath("folder")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(FilesTest, KeptAsideFilesGetATimeStampAndNeverReplaceAnEarlierOne) {
    // The aside name is the original name, then ".damaged-", eight digits, a dash and six digits,
    // with an optional dash and number that keeps names made in the same second apart.
    const QRegularExpression stamped(QStringLiteral("^settings\\.json\\.damaged-\\d{8}-\\d{6}(-\\d+)?$"));
    QStringList kept;
    for (const char* text : {"first", "second", "third"}) {
        ASSERT_FALSE(writeFileAtomically(path(), text, 0600));
        const auto aside = keepFileAside(path());
        ASSERT_TRUE(aside) << text;
        EXPECT_EQ(contents(*aside), text);
        kept.append(QFile::decodeName(aside->filename().c_str()));
        EXPECT_TRUE(stamped.match(kept.last()).hasMatch()) << kept.last().toStdString();
    }
    // The original is gone after each keepFileAside call, so every aside moves the file rather
    // than copying it.
    EXPECT_FALSE(QFile::exists(QFile::decodeName(path().c_str())));
    kept.sort();
    EXPECT_EQ(files(), kept); // three names, so none replaced another

    // Asking to keep a file that does not exist gives an empty result.
    EXPECT_FALSE(keepFileAside(path("missing")));
}
