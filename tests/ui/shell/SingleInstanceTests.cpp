/*
 * Tests that SingleInstance lets one process per folder become primary. A later start becomes
 * secondary, and only when asked does it make the primary emit showRequested. Destroying the
 * primary frees the folder for the next start. The second part checks which folder holds the lock
 * and the socket: XDG_RUNTIME_DIR if it is a directory of this user with mode 0700; otherwise a
 * runtime-USER folder under TMPDIR, created or accepted with mode 0700; otherwise no folder at
 * all, plus a one-line problem. Rows that need a folder of another user run only as root.
 */
#include "common/EventLoopWait.h"
#include "ui/shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// acquire(true) on the second instance sends the show request, and the wait spins the event loop
// so the message can reach the first instance.
TEST(SingleInstance, ALaterStartAsksTheFirstToShowItsWindow) {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.acquire(true), SingleInstance::Role::primary);
    int shown = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++shown; });

    SingleInstance second(folder.path());
    EXPECT_EQ(second.acquire(true), SingleInstance::Role::secondary);
    EXPECT_TRUE(testsupport::waitUntil([&] { return shown == 1; }));

    // A start at login only learns that one runs.
    SingleInstance quiet(folder.path());
    EXPECT_EQ(quiet.acquire(false), SingleInstance::Role::secondary);
    // A condition that never holds just spins the event loop until the timeout, giving a stray
    // show request time to arrive.
    testsupport::waitUntil([] { return false; }, 50);
    EXPECT_EQ(shown, 1);
}

// The inner scope destroys first, so its hold on the folder must be released for next to become
// primary.
TEST(SingleInstance, TheNextStartRunsOnceTheFirstHasEnded) {
    QTemporaryDir folder;
    {
        SingleInstance first(folder.path());
        ASSERT_EQ(first.acquire(true), SingleInstance::Role::primary);
    }
    SingleInstance next(folder.path());
    EXPECT_EQ(next.acquire(true), SingleInstance::Role::primary);
}

} // namespace

// Where the lock and the socket go: only into a folder this user alone can reach.
namespace runtimefolder {

// Sets an environment variable for one test, or removes it, and puts it back afterwards.
class EnvOverride {
public:
    // Whether the variable was set, and its old value, are read before it is changed, so a
    // variable that was unset is removed again rather than left empty.
    EnvOverride(const char* name, const std::optional<QByteArray>& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvOverride() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

constexpr uid_t kOtherUser = 65534; // nobody

// Reads the effective user's name from the password database; the fallback folder is named
// runtime- followed by it.
QString userName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return QString::fromLocal8Bit(entry->pw_name);
}

// Returns the permission bits, including setuid, setgid and sticky, or -1 if lstat fails. lstat
// does not follow links, so a link reports its own mode.
int modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// chown to another user needs root, which is why rows using kOtherUser are skipped for other
// users.
void makeFolder(const QString& path, mode_t mode, uid_t owner) {
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
}

enum class Expect { runtimeDir, fallback, none };

struct Row {
    const char* name;
    // What XDG_RUNTIME_DIR names (nothing: unset) and what waits at the fallback, both made in
    // the scratch folder `root`; the runtime folder is root/run, the fallback root/tmp/runtime-USER.
    std::function<std::optional<QString>(const QString& root)> setUp;
    Expect expect;
    bool needsRoot = false;
};

TEST(SingleInstanceFolder, OnlyAPrivateFolderOfOurOwnIsUsed) {
    const std::vector<Row> rows{
        {"usable runtime folder",
         [](const QString& root) {
             makeFolder(root + "/run", 0700, ::geteuid());
             return std::optional<QString>(root + "/run");
         },
         Expect::runtimeDir},
        {"runtime folder unset", [](const QString&) { return std::optional<QString>(); }, Expect::fallback},
        {"runtime folder is a file",
         [](const QString& root) {
             // A plain file at the runtime path exists but is not a folder, so it is refused.
             QFile file(root + "/run");
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return std::optional<QString>(root + "/run");
         },
         Expect::fallback},
        {"runtime folder of another user",
         [](const QString& root) {
             makeFolder(root + "/run", 0700, kOtherUser);
             return std::optional<QString>(root + "/run");
         },
         Expect::fallback, true},
        {"runtime folder open to others",
         [](const QString& root) {
             // Mode 0755 lets others read and enter the folder, which is enough for it to be
             // refused.
             makeFolder(root + "/run", 0755, ::geteuid());
             return std::optional<QString>(root + "/run");
         },
         Expect::fallback},
        {"fallback of our own",
         [](const QString& root) {
             makeFolder(root + "/tmp/runtime-" + userName(), 0700, ::geteuid());
             return std::optional<QString>();
         },
         Expect::fallback},
        {"fallback taken by another user",
         [](const QString& root) {
             makeFolder(root + "/tmp/runtime-" + userName(), 0700, kOtherUser);
             return std::optional<QString>();
         },
         Expect::none, true},
        {"fallback open to others",
         [](const QString& root) {
             // A refused fallback is neither repaired nor replaced; the row expects no folder at
             // all.
             makeFolder(root + "/tmp/runtime-" + userName(), 0777, ::geteuid());
             return std::optional<QString>();
         },
         Expect::none},
        {"fallback is a link to a folder of ours",
         [](const QString& root) {
             // The link leads to a private folder of ours, yet the fallback is still refused
             // because its path is a link.
             makeFolder(root + "/mine", 0700, ::geteuid());
             EXPECT_TRUE(QFile::link(root + "/mine", root + "/tmp/runtime-" + userName()));
             return std::optional<QString>();
         },
         Expect::none},
    };
    const QString startFolder = QDir::currentPath();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0)
            continue; // making a folder of another user needs root
        QTemporaryDir scratch;
        const QString root = scratch.path();
        ASSERT_TRUE(QDir().mkpath(root + "/tmp"));
        ASSERT_TRUE(QDir().mkpath(root + "/cwd"));
        // setUp runs before the variables are overridden. The runtime folder's mode is read now so
        // that a refused folder can be checked as unchanged afterwards.
        const std::optional<QString> runtimeDir = row.setUp(root);
        const QString fallback = root + "/tmp/runtime-" + userName();
        const int runtimeMode = runtimeDir ? modeOf(*runtimeDir) : -1;
        EnvOverride xdg("XDG_RUNTIME_DIR", runtimeDir ? std::optional(QFile::encodeName(*runtimeDir))
                                                      : std::optional<QByteArray>());
        EnvOverride tmp("TMPDIR", QFile::encodeName(root + "/tmp"));
        // The current folder is moved into the scratch area so that any file created relative to
        // it would be caught below; it is restored after each row.
        ASSERT_TRUE(QDir::setCurrent(root + "/cwd"));

        {
            // Default-constructed, the instance takes its folder from the environment. acquire
            // still answers primary when no folder is usable.
            SingleInstance instance;
            EXPECT_EQ(instance.acquire(true), SingleInstance::Role::primary);
            switch (row.expect) {
            case Expect::runtimeDir:
                EXPECT_TRUE(instance.socketPath().startsWith(*runtimeDir + "/"))
                    << instance.socketPath().toStdString();
                EXPECT_TRUE(instance.folderProblem().isEmpty());
                break;
            case Expect::fallback:
                EXPECT_TRUE(instance.socketPath().startsWith(fallback + "/"))
                    << instance.socketPath().toStdString();
                EXPECT_EQ(modeOf(fallback), 0700);
                EXPECT_TRUE(instance.folderProblem().isEmpty());
                break;
            case Expect::none:
                EXPECT_EQ(instance.socketPath(), QString());
                // One line that names the reason.
                EXPECT_FALSE(instance.folderProblem().isEmpty());
                // Only the absence of a newline is checked, so a multi-line problem would fail
                // this row.
                EXPECT_FALSE(instance.folderProblem().contains(QLatin1Char('\n')));
                EXPECT_TRUE(instance.folderProblem().contains(fallback))
                    << instance.folderProblem().toStdString();
                EXPECT_TRUE(QDir(fallback)
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                                .isEmpty());
                break;
            }
            // Nothing lands in the current folder or the shared temporary folder, and a refused
            // runtime folder is left as it was.
            EXPECT_EQ(QDir(root + "/cwd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList());
            // For every row but the runtime-folder one, exactly the fallback name sits under
            // TMPDIR. That includes refused rows where the fallback was prepared beforehand, and
            // rows where acquire created it.
            EXPECT_EQ(QDir(root + "/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      row.expect == Expect::runtimeDir ? QStringList()
                                                       : QStringList{"runtime-" + userName()});
            if (runtimeDir && row.expect != Expect::runtimeDir) {
                EXPECT_EQ(modeOf(*runtimeDir), runtimeMode);
            }
        }
        ASSERT_TRUE(QDir::setCurrent(startFolder));
    }
}

// The problem line names the runtime folder's fault as well as the fallback's.
TEST(SingleInstanceFolder, TheProblemLineSaysWhyEachFolderWasRefused) {
    // privateFolder is called directly with both candidates, so the environment plays no part
    // here.
    QTemporaryDir scratch;
    const QString run = scratch.path() + "/run";
    const QString fallback = scratch.path() + "/runtime-x";
    makeFolder(run, 0755, ::geteuid());
    makeFolder(fallback, 0777, ::geteuid());
    const SingleInstance::Folder folder = SingleInstance::privateFolder(run, fallback);
    EXPECT_TRUE(folder.path.isEmpty());
    // Both refusals sit inside one sentence, runtime folder first, each giving the actual mode and
    // the required one.
    EXPECT_EQ(folder.problem,
              QStringLiteral("No private runtime folder (XDG_RUNTIME_DIR %1 is open to others "
                             "(mode 0755, not 0700), and %2 is open to others (mode 0777, not "
                             "0700)), so Vektamor cannot tell whether it runs already.")
                  .arg(run, fallback));
    // A given folder passes the same test.
    SingleInstance given(run);
    // A folder handed to the constructor is checked the same way: socketPath stays empty, acquire
    // still answers primary, and nothing is written into the refused folder.
    EXPECT_EQ(given.socketPath(), QString());
    EXPECT_EQ(given.acquire(true), SingleInstance::Role::primary);
    EXPECT_TRUE(QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

} // namespace runtimefolder
