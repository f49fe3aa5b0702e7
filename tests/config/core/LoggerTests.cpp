/*
 * Checks Logger, the global logger and logEvent, and FileManager's folder and file helpers. Each
 * LoggerTest gets its own temporary folder, and the lines a Logger writes are read back through
 * ringTexts, which opens the same file as a second ring. CaptureSystemLog records what reaches the
 * system log, so tests can tell which of the two logs a message went to. The global logger is set
 * once per process, so the tests that need it unset skip when an earlier test has set it.
 */
#include "RingLogTestSupport.h"
#include "common/ScopedEnv.h"

#include "config/core/FileManager.h"
#include "config/core/Logger.h"
#include "platform/core/CaptureSystemLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::CaptureSystemLog;
using ringlogtest::readAllTexts;

namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string path(const char* name = "tunnel-log.bin") const { return m_dir.filePath(name).toStdString(); }

    // Reads the logger's file through a second mapping, as another process would.
    std::vector<std::string> ringTexts(const std::string& file) const {
        // A null result from ringlog_open gives an empty list, so a file that was never made reads
        // as no lines.
        RingLog* log = ringlog_open(file.c_str());
        if (log == nullptr)
            return {};
        auto texts = readAllTexts(log);
        ringlog_close(log);
        return texts;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(LoggerTest, WriteLineTrimsLineBreaksAtBothEndsOnly) {
    struct Row {
        const char* name;
        std::string message;
        std::string stored;
    };
    // writeLine strips LF, CR, VT, FF, U+0085, U+2028 and U+2029 at both ends only; blanks and
    // inner breaks stay, and the logger's name is prefixed. A lone 0x85 byte is kept, since U+0085
    // in UTF-8 is C2 85. Example: " x \n" is stored as "[T]  x ".
    const std::vector<Row> rows = {
        {"trailing newline", "hello\n", "[T] hello"},
        {"both ends, CR LF", "\r\n\nhello\r\n", "[T] hello"},
        {"break inside stays", "one\ntwo", "[T] one\ntwo"},
        {"vertical tab and form feed", "\v\fx\f\v", "[T] x"},
        {"next line U+0085", "\xC2\x85x\xC2\x85", "[T] x"},
        {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "[T] x"},
        {"blanks are not line breaks", " x \n", "[T]  x "},
        {"only line breaks", "\n\r\n", "[T] "},
        {"lone continuation byte kept", "x\x85", "[T] x\x85"},
        {"empty", "", "[T] "},
    };
    Logger logger("T", path());
    ASSERT_TRUE(logger.isOpen());
    for (const Row& row : rows)
        logger.writeLine(row.message);

    const auto texts = ringTexts(path());
    ASSERT_EQ(texts.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(texts[i], rows[i].stored) << rows[i].name;
}

TEST_F(LoggerTest, LoggerOnAnUnopenableFileDoesNothing) {
    // The folder "missing" does not exist, so the file cannot be made; writeLine then drops the
    // line, and dumpToFile fails without creating its target.
    Logger logger("T", path("missing/tunnel-log.bin"));
    EXPECT_FALSE(logger.isOpen());
    logger.writeLine("dropped");
    EXPECT_FALSE(logger.dumpToFile(path("dump.txt")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("dump.txt"))));
}

TEST_F(LoggerTest, DumpToFileReportsTheRingsResult) {
    Logger logger("APP", path());
    ASSERT_TRUE(logger.isOpen());
    logger.writeLine("hello");
    EXPECT_TRUE(logger.dumpToFile(path("dump.txt")));
    // A target folder that does not exist and a device on which every write fails both make the
    // dump report false.
    EXPECT_FALSE(logger.dumpToFile(path("missing/dump.txt")));
    EXPECT_FALSE(logger.dumpToFile("/dev/full"));
}

TEST_F(LoggerTest, DestroyingTheLoggerKeepsItsLinesInTheFile) {
    {
        // The inner scope destroys the logger before the file is read again.
        Logger logger("APP", path());
        logger.writeLine("kept");
    }
    EXPECT_EQ(ringTexts(path()), std::vector<std::string>{"[APP] kept"});
}

TEST_F(LoggerTest, LogEventWithoutGlobalLoggerGoesToTheSystemLogOnly) {
    // Only meaningful while no global logger exists, and an earlier test in the process may
    // already have made one.
    if (Logger::global() != nullptr)
        GTEST_SKIP() << "the global logger was set up earlier in this process";
    CaptureSystemLog capture;
    logEvent(LogLevel::debug, "nobody keeps this");
    EXPECT_EQ(capture.entries(),
              (std::vector<CaptureSystemLog::Entry>{{LogLevel::debug, "nobody keeps this"}}));
}

// The global logger lives for the whole process, so its whole life is one test.
TEST_F(LoggerTest, GlobalLoggerIsSetUpOnceAndLogEventWritesToBoth) {
    if (Logger::global() != nullptr)
        GTEST_SKIP() << "the global logger was set up earlier in this process";
    CaptureSystemLog capture;

    // Neither a missing path nor an unopenable one sets the global, and each logs its own error;
    // since both leave it unset, the later call with a good path still takes effect.
    Logger::setUpGlobal("APP", std::nullopt);
    EXPECT_EQ(Logger::global(), nullptr);
    Logger::setUpGlobal("APP", path("missing/tunnel-log.bin"));
    EXPECT_EQ(Logger::global(), nullptr);
    EXPECT_EQ(
        capture.entries(),
        (std::vector<CaptureSystemLog::Entry>{
            {LogLevel::error, "Unable to determine log destination path. Log will not be saved to file."},
            {LogLevel::error, "Unable to open log file for writing. Log will not be saved to file."},
        }));
    capture.clear();

    Logger::setUpGlobal("APP", path());
    Logger* global = Logger::global();
    ASSERT_NE(global, nullptr);
    // The version line goes to the ring only.
    EXPECT_TRUE(capture.entries().empty());
    auto texts = ringTexts(path());
    ASSERT_EQ(texts.size(), 1u);
    // rfind(prefix, 0) == 0 means the line starts with the prefix; the next check asks for a
    // version after it.
    EXPECT_EQ(texts[0].rfind("[APP] App version: ", 0), 0u) << texts[0];
    EXPECT_NE(texts[0], "[APP] App version: ");

    // Once the global is set, further calls are ignored: the pointer stays the same and the other
    // file is not even created.
    Logger::setUpGlobal("OTHER", path("other.bin"));
    EXPECT_EQ(Logger::global(), global);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("other.bin"))));

    // Outside text must reach both logs unchanged, format characters included.
    logEvent(LogLevel::error, "startActivation: %s%n failed\n");
    logEvent(LogLevel::info, "second");
    EXPECT_EQ(capture.entries(), (std::vector<CaptureSystemLog::Entry>{
                                     {LogLevel::error, "startActivation: %s%n failed\n"},
                                     {LogLevel::info, "second"},
                                 }));
    texts = ringTexts(path());
    ASSERT_EQ(texts.size(), 3u);
    // The ring copy has the trailing newline trimmed, while the system log got the text exactly as
    // passed.
    EXPECT_EQ(texts[1], "[APP] startActivation: %s%n failed");
    EXPECT_EQ(texts[2], "[APP] second");
}

TEST_F(LoggerTest, AppGroupFolderIsCreatedOwnerOnlyUnderTheDataHome) {
    ScopedEnv dataHome("XDG_DATA_HOME", m_dir.path().toUtf8());
    const auto folder = FileManager::appGroupFolderURL();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->string(), (m_dir.path() + "/vektamor/group").toStdString());
    struct stat info {};
    ASSERT_EQ(stat(folder->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Masking with 0777 keeps the permission bits, which must allow only the owner.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(FileManager::appGroupId().has_value());
}

TEST_F(LoggerTest, AppGroupFolderFailuresAreLoggedAndGiveNothing) {
    CaptureSystemLog capture;
    EXPECT_FALSE(FileManager::appGroupFolderURL(std::nullopt).has_value());
    EXPECT_EQ(capture.entries(), (std::vector<CaptureSystemLog::Entry>{
                                     {LogLevel::error, "Cannot obtain app group ID from bundle"}}));
    capture.clear();

    // A file where the folder should be.
    QFile blocker(m_dir.filePath("vektamor"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnv dataHome("XDG_DATA_HOME", m_dir.path().toUtf8());
    // The folder cannot be made where a file already has its name, so no path comes back and the
    // second error is logged.
    EXPECT_FALSE(FileManager::appGroupFolderURL(std::string("group.test")).has_value());
    EXPECT_EQ(capture.entries(),
              (std::vector<CaptureSystemLog::Entry>{{LogLevel::error, "Cannot obtain shared folder URL"}}));
}

TEST_F(LoggerTest, DeleteFileTellsWhetherTheItemWasRemoved) {
    const QString file = m_dir.filePath("last-error.txt");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.close();
    // Deleting works once; a second call and a path whose folders do not exist both give false.
    EXPECT_TRUE(FileManager::deleteFile(file.toStdString()));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(FileManager::deleteFile(file.toStdString()));
    EXPECT_FALSE(FileManager::deleteFile(m_dir.filePath("no/such/folder/file").toStdString()));
}
