/*
 * Tests the XDG autostart login item, the Exec-line quoting helpers it relies on, the in-memory
 * login item double and the login helper stamp file. The quoting tests read each written Exec
 * value back with launcherArguments, a local copy of a launcher's rules. One test also hands the
 * written entry to GLib's own reader. XdgLoginItemTest gives each test a temporary folder holding
 * an executable script under a path with a space, and an autostart folder that registering has to
 * create. The stamp tests pass chosen "now" values to consumeLoginHelperStamp so the freshness
 * window can be checked at its edges.
 */
#include "GlibDesktopEntry.h"
#include "common/ScopedEnv.h"

#include "platform/LoginHelperStamp.h"
#include "platform/MemoryLoginItem.h"
#include "platform/XdgLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;

namespace {

// Reads an Exec value back the way a launcher does: string escapes first, then the quoting, then
// "%%" as "%". Nothing when the value breaks the rules.
std::optional<QStringList> launcherArguments(const QString& value) {
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            unescaped += value[i];
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (++i == value.size())
            return std::nullopt;
        switch (value[i].unicode()) {
        case u'\\':
            unescaped += u'\\';
            break;
        case u'n':
            unescaped += u'\n';
            break;
        case u't':
            unescaped += u'\t';
            break;
        case u'r':
            unescaped += u'\r';
            break;
        case u's':
            unescaped += u' ';
            break;
        default:
            return std::nullopt;
        }
    }
    // A bare argument may hold none of these. The space is listed but never seen by the check,
    // because the bare-word loop stops at a space first.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList arguments;
    qsizetype i = 0;
    // Pass two splits on single spaces. Each argument is either a double-quoted string or a bare
    // word. Two spaces in a row give an empty argument, and one trailing space is dropped.
    while (i < unescaped.size()) {
        QString argument;
        if (unescaped[i] == u'"') {
            // Inside quotes a backslash may only escape " ` $ or \, an unescaped ` or $ refuses
            // the value, and so does reaching the end with no closing quote. For example "a\"b"
            // yields a"b.
            for (++i;; ++i) {
                if (i == unescaped.size())
                    return std::nullopt;
                const QChar c = unescaped[i];
                if (c == u'"')
                    break;
                if (c == u'\\') {
                    if (++i == unescaped.size() || !QStringLiteral("\"`$\\").contains(unescaped[i]))
                        return std::nullopt;
                } else if (c == u'`' || c == u'$') {
                    return std::nullopt;
                }
                argument += unescaped[i];
            }
            // Step past the closing quote. The next character must be the separating space or the
            // end, so "a"b is refused.
            ++i;
            if (i < unescaped.size() && unescaped[i] != u' ')
                return std::nullopt;
        } else {
            for (; i < unescaped.size() && unescaped[i] != u' '; ++i) {
                if (reserved.contains(unescaped[i]))
                    return std::nullopt;
                argument += unescaped[i];
            }
        }
        // A lone "%" would be a field code.
        QString expanded;
        // Each "%%" reads as one "%", so 50%% gives 50%, while 50% or %u is refused.
        for (qsizetype k = 0; k < argument.size(); ++k) {
            if (argument[k] == u'%') {
                if (k + 1 == argument.size() || argument[k + 1] != u'%')
                    return std::nullopt;
                ++k;
            }
            expanded += argument[k];
        }
        arguments.append(expanded);
        if (i < unescaped.size())
            ++i; // the separating space
    }
    return arguments;
}

// Returns the text after the first line that starts with Exec=, or an empty string when there is
// none.
QString execValueOf(const QByteArray& entryText) {
    for (const QByteArray& line : entryText.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return {};
}

// True only when the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives an empty array when the file cannot be opened, the same as for an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DesktopEntryExec, ArgumentsAreQuotedOnlyWhereNeeded) {
    const struct {
        const char* name;
        QString argument;
        QString quoted;
    } rows[] = {
        {"plain", "--flag", "--flag"},
        {"empty", "", "\"\""},
        {"space", "a b", "\"a b\""},
        {"double quote", "a\"b", "\"a\\\"b\""},
        {"dollar", "a$b", "\"a\\$b\""},
        {"backtick", "a`b", "\"a\\`b\""},
        {"backslash", "a\\b", "\"a\\\\b\""},
        {"single quote needs quotes only", "it's", "\"it's\""},
        {"tilde", "~x", "\"~x\""},
        {"percent alone is doubled without quotes", "50%", "50%%"},
        {"percent inside quotes", "5 %", "\"5 %%\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(desktopEntryExecArgument(row.argument), row.quoted);
    }
    // A true second argument forces quotes even on a plain word.
    EXPECT_EQ(desktopEntryExecArgument("plain", true), "\"plain\"");
}

// Every path, including ones with quotes, percent signs, control characters and non-ASCII text,
// must come back from launcherArguments as the same arguments. No raw tab, newline or carriage
// return may appear in the Exec value.
TEST(DesktopEntryExec, EveryWritablePathReadsBackAsTheSameArguments) {
    const QString paths[] = {
        "/opt/vektamor/vektamor",
        "/home/u/My Apps/vektamor",
        "/tmp/a\"b`c$d\\e/vektamor",
        "/tmp/100%/%u/vektamor",
        "/tmp/tab\there/new\nline/cr\rx/vektamor",
        "/tmp/'single' (paren) [bracket] {brace} #hash ;semi &amp |pipe <lt >gt *star ?q/vektamor",
        "/tmp/\\\\double backslash\\/vektamor",
        "/tmp/ünï cödé ✓/vektamor",
        "/tmp/trailing space /vektamor",
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const auto exec = desktopEntryExec({path, "--launched-at-login", "a b%"});
        ASSERT_TRUE(exec.has_value());
        EXPECT_FALSE(exec->contains(u'\n'));
        EXPECT_FALSE(exec->contains(u'\t'));
        EXPECT_FALSE(exec->contains(u'\r'));
        QStringList expected{path, "--launched-at-login", "a b%"};
        // A program path with a percent sign is expected to run behind desktopEntryEnvProgram,
        // which comes first in the arguments read back.
        if (path.contains(u'%'))
            expected.prepend(desktopEntryEnvProgram);
        EXPECT_EQ(launcherArguments(*exec), expected);
    }
}

// An empty command, an empty program, an '=' in the program, or a control or delete character in
// any argument gives nullopt. The check after the loop also shows that the program is quoted even
// when it needs no quotes.
TEST(DesktopEntryExec, CommandsThatCannotBeWrittenAreRefused) {
    const struct {
        const char* name;
        QStringList command;
    } rows[] = {
        {"no program", {}},
        {"empty program", {""}},
        {"equals sign in the program", {"/opt/a=b/vektamor"}},
        {"control character",
         {"/opt/a\x01"
          "b/vektamor"}},
        {"delete character in an argument", {"/opt/vektamor", "x\x7f"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(desktopEntryExec(row.command), std::nullopt);
    }
    // An argument (not the program) may hold '='.
    EXPECT_EQ(desktopEntryExec({"/opt/vektamor", "--mode=x"}), QString("\"/opt/vektamor\" --mode=x"));
}

// Each test gets a fresh temporary folder, so entries and programs never carry over between tests.
class XdgLoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_program = m_dir.filePath("My Apps/vektamor");
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("My Apps"));
        // Registering refuses a program that is not executable, so the script gets owner execute
        // permission.
        ASSERT_TRUE(writeFile(m_program, "#!/bin/sh\n"));
        ASSERT_TRUE(QFile::setPermissions(m_program, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner));
        // The autostart folder is not created here: registerItem must make it.
        m_autostart = m_dir.filePath("config/autostart");
    }

    // An empty argument falls back to the fixture's script, so item() is the usual case.
    XdgLoginItem item(const QString& program = {}) const {
        return XdgLoginItem({m_autostart, program.isEmpty() ? m_program : program});
    }
    QString entryPath() const { return m_autostart + "/vektamor.desktop"; }

    QTemporaryDir m_dir;
    QString m_program;
    QString m_autostart;
};

TEST_F(XdgLoginItemTest, RegisterWritesAnEntryThatStartsTheProgramAtLogin) {
    auto login = item();
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
    // registerItem gives nullopt on success and an error otherwise.
    ASSERT_EQ(login.registerItem(), std::nullopt);
    EXPECT_EQ(login.entryPath(), entryPath());
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);

    const QByteArray text = readFile(entryPath());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    for (const char* line : {"\nType=Application\n", "\nName=Vektamor\n", "\nTerminal=false\n"})
        EXPECT_TRUE(text.contains(line)) << line;
    EXPECT_EQ(launcherArguments(execValueOf(text)),
              (QStringList{m_program, QLatin1String(launchedAtLoginArgument)}));
    // Written through a temporary file that is gone afterwards.
    EXPECT_EQ(QDir(m_autostart).entryList(QDir::Files), QStringList{"vektamor.desktop"});

    // Registering again (every launch does) rewrites the same entry.
    ASSERT_EQ(login.registerItem(), std::nullopt);
    // Registering a second time must give a byte-identical entry.
    EXPECT_EQ(readFile(entryPath()), text);
}

// Desktops start autostart entries through GLib's reader: it must take the entry and start the
// very program, with its argument, wherever the program lies.
TEST_F(XdgLoginItemTest, GlibsReaderStartsTheProgramFromAnyWritablePath) {
    // Folder names with field codes, percent signs, shell quotes and escapes, non-ASCII text and
    // control characters, each of which the written entry must survive.
    const QString folders[] = {
        "pct%u%f", "100%", "%%", "a\"b", "a$b", "a`b", "a\\b", "a\\\\b", "My Apps", "trailing space ",
        "ünï cödé ✓", "tab\there", "new\nline", "'single' (paren) #hash ;semi &amp |pipe <lt >gt *star ?q ~",
    };
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        const QString program = m_dir.filePath("opt/" + folder + "/vektamor");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
        ASSERT_TRUE(QFile::copy(m_program, program));
        ASSERT_EQ(item(program).registerItem(), std::nullopt);

        // glibStartedCommand gives the argument list GLib would start from the entry, or nothing
        // when GLib refuses the entry.
        std::optional<std::vector<std::string>> started =
            glibStartedCommand(QFile::encodeName(entryPath()).toStdString());
        ASSERT_TRUE(started.has_value()) << "GLib refused:\n" << readFile(entryPath()).toStdString();
        // A program GLib cannot look up as written is started through env.
        if (!started->empty() && started->front() == "/usr/bin/env")
            started->erase(started->begin());
        EXPECT_EQ(*started, (std::vector<std::string>{QFile::encodeName(program).toStdString(),
                                                      launchedAtLoginArgument}));
    }
}

// Unregistering when there is no entry is still a success.
TEST_F(XdgLoginItemTest, UnregisterRemovesTheEntryAndSucceedsWhenThereIsNone) {
    auto login = item();
    ASSERT_EQ(login.registerItem(), std::nullopt);
    EXPECT_EQ(login.unregisterItem(), std::nullopt);
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(login.unregisterItem(), std::nullopt);
}

// Paths that an Exec line cannot express give programPathUnwritable. A missing, non-executable,
// folder or relative program gives other. Every failure has a description and leaves no entry
// behind.
TEST_F(XdgLoginItemTest, FailuresAreReportedAndLeaveNoEntry) {
    ASSERT_TRUE(writeFile(m_dir.filePath("not-executable"), "x"));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("a=b"));
    ASSERT_TRUE(QFile::copy(m_program, m_dir.filePath("a=b/vektamor")));
    const QString control = m_dir.filePath(QStringLiteral("a\x01") + "b");
    ASSERT_TRUE(QDir().mkpath(control));
    ASSERT_TRUE(QFile::copy(m_program, control + "/vektamor"));
    using Kind = LoginItemError::Kind;
    const struct {
        const char* name;
        QString program;
        Kind kind;
    } rows[] = {
        {"missing program", m_dir.filePath("missing"), Kind::other},
        {"program not executable", m_dir.filePath("not-executable"), Kind::other},
        {"program is a folder", m_dir.path(), Kind::other},
        {"relative program path", "vektamor", Kind::other},
        {"equals sign in the program path", m_dir.filePath("a=b/vektamor"), Kind::programPathUnwritable},
        {"control character in the program path", control + "/vektamor", Kind::programPathUnwritable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto error = item(row.program).registerItem();
        ASSERT_TRUE(error.has_value());
        EXPECT_FALSE(error->description.isEmpty());
        EXPECT_EQ(error->kind, row.kind);
        EXPECT_FALSE(QFile::exists(entryPath()));
    }
}

TEST_F(XdgLoginItemTest, AnUnusableAutostartFolderIsReported) {
    // The folder's place is taken by a file.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("config"));
    // A plain file sits where the autostart folder should be, and the error must name that
    // folder's path.
    ASSERT_TRUE(writeFile(m_autostart, "x"));
    const auto error = item().registerItem();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->description.contains(m_autostart));
}

TEST_F(XdgLoginItemTest, AnEntryThatCannotBeReplacedOrRemovedIsReported) {
    // The entry's place is taken by a non-empty folder: neither rename nor remove can succeed.
    ASSERT_TRUE(QDir(m_autostart).mkpath("vektamor.desktop/inside"));
    auto login = item();
    EXPECT_TRUE(login.registerItem().has_value());
    EXPECT_TRUE(login.unregisterItem().has_value());
    // After both failures no stray files, such as the temporary file, remain in the folder.
    EXPECT_EQ(QDir(m_autostart).entryList(QDir::Files), QStringList{});
}

// Status reads Hidden and X-GNOME-Autostart-enabled only inside the [Desktop Entry] group.
// Hidden=false, or a Hidden key in another group, still counts as enabled.
TEST_F(XdgLoginItemTest, AnEntrySwitchedOffInTheSessionSettingsIsNotRegistered) {
    const struct {
        const char* name;
        QByteArray text;
        LoginItemStatus status;
    } rows[] = {
        {"hidden", "[Desktop Entry]\nType=Application\nHidden=true\n", LoginItemStatus::notRegistered},
        {"autostart disabled", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n",
         LoginItemStatus::notRegistered},
        {"hidden false", "[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
        {"hidden in another group", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n",
         LoginItemStatus::enabled},
    };
    ASSERT_TRUE(QDir().mkpath(m_autostart));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(writeFile(entryPath(), row.text));
        EXPECT_EQ(item().status(), row.status);
    }
    // Registering turns a switched-off entry back on.
    ASSERT_TRUE(writeFile(entryPath(), rows[0].text));
    ASSERT_EQ(item().registerItem(), std::nullopt);
    EXPECT_EQ(item().status(), LoginItemStatus::enabled);
}

// An absolute XDG_CONFIG_HOME picks the folder, and an empty folder option means the default
// folder. A relative or empty value falls back to HOME/.config.
TEST_F(XdgLoginItemTest, DefaultFolderFollowsXdgConfigHome) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", m_dir.filePath("xdg").toUtf8());
        EXPECT_EQ(XdgLoginItem::defaultAutostartFolder(), m_dir.filePath("xdg/autostart"));
        EXPECT_EQ(XdgLoginItem(XdgLoginItemOptions{{}, m_program}).entryPath(),
                  m_dir.filePath("xdg/autostart/vektamor.desktop"));
    }
    for (const QByteArray& value : {QByteArray("relative/config"), QByteArray("")}) {
        SCOPED_TRACE(value.toStdString());
        ScopedEnv home("HOME", m_dir.path().toUtf8());
        ScopedEnv config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(XdgLoginItem::defaultAutostartFolder(), m_dir.filePath(".config/autostart"));
    }
}

// failNext queues one error for the next call, which then changes no status. calls() records every
// call, failed ones included, in order.
TEST(MemoryLoginItem, QueuedFailuresChangeNothing) {
    MemoryLoginItem login;
    login.failNext({"refused"});
    EXPECT_EQ(login.registerItem(), LoginItemError{"refused"});
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(login.registerItem(), std::nullopt);
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
    login.failNext({"busy"});
    EXPECT_EQ(login.unregisterItem(), LoginItemError{"busy"});
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
    using Call = MemoryLoginItem::Call;
    EXPECT_EQ(login.calls(), (QList<Call>{Call::registerItem, Call::registerItem, Call::unregisterItem}));
}

class LoginHelperStampTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::filesystem::path folder() const { return m_dir.path().toStdString(); }
    QString stampPath() const { return m_dir.filePath(loginHelperStampFileName); }

    QTemporaryDir m_dir;
};

// 0x0102030405060708 must be stored as the bytes 08 07 06 05 04 03 02 01, with mode 0600. Writing
// into a folder that does not exist fails and does not create it.
TEST_F(LoginHelperStampTest, StampIsEightLittleEndianBytesOnlyTheOwnerCanRead) {
    ASSERT_TRUE(writeLoginHelperStamp(folder(), 0x0102030405060708ull));
    EXPECT_EQ(readFile(stampPath()), QByteArray::fromHex("0807060504030201"));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(stampPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(writeLoginHelperStamp(folder() / "missing", 1));
}

// A stamp counts when 0 <= now - stamp <= 20 s. With now at 500 s, a stamp of 480 s counts and 480
// s minus 1 ns does not. A stamp later than now, or content of any size but eight bytes, never
// counts, and the file is deleted whatever it held.
TEST_F(LoginHelperStampTest, OnlyAFreshStampOfEightBytesMeansLaunchedAtLogin) {
    constexpr std::uint64_t second = 1'000'000'000;
    constexpr std::uint64_t now = 500 * second;
    const auto stampBytes = [](std::uint64_t stamp) {
        QByteArray bytes(8, '\0');
        qToLittleEndian<quint64>(stamp, bytes.data());
        return bytes;
    };
    const struct {
        const char* name;
        QByteArray content;
        bool atLogin;
    } rows[] = {
        {"one second old", stampBytes(now - second), true},
        {"written now", stampBytes(now), true},
        {"exactly 20 s old", stampBytes(now - 20 * second), true},
        {"just over 20 s old", stampBytes(now - 20 * second - 1), false},
        {"later than now (before a restart)", stampBytes(now + 1), false},
        {"seven bytes", stampBytes(now).left(7), false},
        {"nine bytes", stampBytes(now) + 'x', false},
        {"empty", QByteArray(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(writeFile(stampPath(), row.content));
        EXPECT_EQ(consumeLoginHelperStamp(folder(), now), row.atLogin);
        EXPECT_FALSE(QFile::exists(stampPath())) << "a stamp that was read is deleted";
    }
}

// A missing stamp reads as not at login. A folder in the stamp's place is also not at login and is
// left in place.
TEST_F(LoginHelperStampTest, AMissingOrUnreadableStampIsNotAtLoginAndIsLeftAlone) {
    EXPECT_FALSE(consumeLoginHelperStamp(folder(), 1));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QLatin1String(loginHelperStampFileName)));
    EXPECT_FALSE(consumeLoginHelperStamp(folder(), 1));
    EXPECT_TRUE(QFileInfo(stampPath()).isDir());
}

// Uses the real uptime clock. The second read is false because the first one deleted the stamp.
TEST_F(LoginHelperStampTest, AStampWrittenAtLaunchIsReadAsLaunchedAtLogin) {
    const std::uint64_t written = rawUptimeNanoseconds();
    ASSERT_GT(written, 0u);
    ASSERT_TRUE(writeLoginHelperStamp(folder(), written));
    const std::uint64_t now = rawUptimeNanoseconds();
    EXPECT_GE(now, written);
    EXPECT_TRUE(consumeLoginHelperStamp(folder(), now));
    EXPECT_FALSE(consumeLoginHelperStamp(folder(), now)) << "the stamp counts for one launch only";
}
