/*
 * Tests platform::appGroupFolder, which returns the group folder under XDG_DATA_HOME, creating it
 * and its parent with owner-only 0700 modes. A relative or empty XDG_DATA_HOME falls back to
 * HOME/.local/share. An existing folder with wider access is narrowed, a file in the folder's
 * place gives no value, and a linked folder is checked without being changed.
 */
#include "common/ScopedEnv.h"

#include "platform/core/AppGroup.h"
#include "platform/core/LinkedFolderRows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A failed stat gives mode 0, so both S_ISDIR and the permission checks fail for a path that does
// not exist.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode;
}

class AppGroupTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(AppGroupTest, FolderIsMadeUnderDataHomeWithOwnerOnlyAccess) {
    const QString dataHome = m_dir.filePath("data/home");
    ScopedEnv env("XDG_DATA_HOME", dataHome.toUtf8());
    const auto folder = platform::appGroupFolder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->string(), (dataHome + "/vektamor/group").toStdString());
    EXPECT_TRUE(S_ISDIR(modeOf(*folder)));
    EXPECT_EQ(modeOf(*folder) & 0777, 0700u);
    // The created parent folder must be owner-only too, not just the group folder.
    EXPECT_EQ(modeOf(folder->parent_path()) & 0777, 0700u);
    // A second call finds the same folder.
    EXPECT_EQ(platform::appGroupFolder(), folder);
}

TEST_F(AppGroupTest, RelativeOrEmptyDataHomeFallsBackToTheHomeFolder) {
    // Both the relative path and the empty value must be ignored in favour of HOME.
    for (const QByteArray& value : {QByteArray("relative/path"), QByteArray("")}) {
        SCOPED_TRACE(value.toStdString());
        ScopedEnv home("HOME", m_dir.path().toUtf8());
        ScopedEnv env("XDG_DATA_HOME", value);
        const auto folder = platform::appGroupFolder();
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(folder->string(), (m_dir.path() + "/.local/share/vektamor/group").toStdString());
    }
}

TEST_F(AppGroupTest, ExistingFolderWithWiderAccessIsNarrowed) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("vektamor/group"));
    const std::filesystem::path group = (m_dir.path() + "/vektamor/group").toStdString();
    // The folder starts at 0755, and a call to appGroupFolder must narrow it to 0700.
    ASSERT_EQ(chmod(group.c_str(), 0755), 0);
    ScopedEnv env("XDG_DATA_HOME", m_dir.path().toUtf8());
    ASSERT_EQ(platform::appGroupFolder(), group);
    EXPECT_EQ(modeOf(group) & 0777, 0700u);
}

TEST_F(AppGroupTest, FileInPlaceOfTheFolderGivesNothing) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("vektamor"));
    QFile blocker(m_dir.filePath("vektamor/group"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnv env("XDG_DATA_HOME", m_dir.path().toUtf8());
    EXPECT_FALSE(platform::appGroupFolder().has_value());
}

// A group folder the user linked elsewhere (a linked "Documents") keeps its mode: it is used only
// when it is the user's alone, and nothing is made through a link.
TEST_F(AppGroupTest, LinkedFolderIsNeverChanged) {
    // The callback is handed a base folder for each layout and reports whether a folder came back.
    // When one does, it must lie exactly at base/vektamor/group.
    linkedfolder::check("group", [](const QString&, const QString& base) {
        ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(base));
        const auto folder = platform::appGroupFolder();
        if (folder) {
            EXPECT_EQ(*folder, std::filesystem::path((base + "/vektamor/group").toStdString()));
        }
        return folder.has_value();
    });
}
