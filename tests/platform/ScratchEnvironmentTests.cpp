// The test programs' scratch home: running a test program never reaches the user's own files or
// session bus.
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The real home comes from the password database, not from HOME, so the check still holds when
// HOME points elsewhere. Canonical paths make a symlinked home compare equal to its target.
TEST(ScratchEnvironment, EveryFolderOfTheUserIsAScratchFolder) {
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const QString ownHome = QDir(QString::fromLocal8Bit(user->pw_dir)).canonicalPath();
    const QString home = qEnvironmentVariable("HOME");
    ASSERT_FALSE(home.isEmpty());
    EXPECT_NE(QDir(home).canonicalPath(), ownHome);
    // The scratch root is the parent of HOME. The trailing slash means each XDG folder must lie
    // strictly inside it, so a sibling folder whose name merely starts with the same prefix does
    // not pass.
    const QString scratch = QFileInfo(home).dir().canonicalPath();
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        SCOPED_TRACE(variable);
        const QString folder = QDir(qEnvironmentVariable(variable)).canonicalPath();
        EXPECT_TRUE(folder.startsWith(scratch + QLatin1Char('/'))) << folder.toStdString();
    }
    // The runtime folder must be private to its owner, mode 0700, as the XDG base directory rules
    // ask of XDG_RUNTIME_DIR.
    struct stat runtime {};
    ASSERT_EQ(::stat(qgetenv("XDG_RUNTIME_DIR").constData(), &runtime), 0);
    EXPECT_EQ(runtime.st_mode & 0777, 0700u);
    // Qt's own resolution of these locations must land under the scratch root as well.
    for (const auto location : {QStandardPaths::AppConfigLocation, QStandardPaths::AppDataLocation,
                                QStandardPaths::GenericCacheLocation, QStandardPaths::RuntimeLocation})
        EXPECT_TRUE(QStandardPaths::writableLocation(location).startsWith(scratch)) << location;
}

// Neither a session bus address nor a display is inherited, so nothing can reach the desktop
// session.
TEST(ScratchEnvironment, NoSessionBusIsNamed) {
    EXPECT_FALSE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("DISPLAY"));
}
