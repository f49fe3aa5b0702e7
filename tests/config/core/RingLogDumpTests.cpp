/*
 * Checks ringlog_dump_to_file against a ring file that SetUp fills with 300 long lines. The dump
 * refuses its own ring file under any name with -EBUSY, anything that is not a regular file with
 * -EINVAL, and a write that runs out of room with -EFBIG. On success it leaves a file of mode
 * 0600; the tests also check that the folder holds no extra files and that an old target survives
 * a failed dump.
 */
#include "RingLogTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ringlogtest;

namespace {

class RingLogDumpTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = ringlog_open(path("tunnel-log.bin").c_str());
        ASSERT_NE(log, nullptr);
        for (int i = 0; i < 300; ++i)
            ringlog_write_line(log, "APP", "line " + std::to_string(i) + std::string(200, '.'));
    }
    void TearDown() override { ringlog_close(log); }

    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    static std::string read(const std::string& file) {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    static void write(const std::string& file, const std::string& text) {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
    }
    // Hidden and System entries are listed too, so a leftover temporary dot-file would show up.
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir dir;
    RingLog* log = nullptr;
};

TEST_F(RingLogDumpTest, RefusesTheRingFileByAnyName) {
    const std::string ring = path("tunnel-log.bin");
    ASSERT_EQ(symlink(ring.c_str(), path("link.txt").c_str()), 0);
    ASSERT_EQ(link(ring.c_str(), path("hard.txt").c_str()), 0);
    // A symlink, a hard link and a "./" path all name the ring file, and each one is refused.
    for (const std::string& target : {ring, path("link.txt"), path("hard.txt"), path("./tunnel-log.bin")}) {
        EXPECT_EQ(ringlog_dump_to_file(target.c_str(), log), -EBUSY) << target;
    }
    // The ring still holds its lines and its file is untouched.
    EXPECT_EQ(readAllTexts(log).size(), 300u);
    struct stat info {};
    ASSERT_EQ(lstat(ring.c_str(), &info), 0);
    EXPECT_EQ(std::size_t(info.st_size), kRingLogFileSize);
    ringlog_close(log);
    // Without its second name first: a ring file with two is not opened.
    ASSERT_EQ(unlink(path("hard.txt").c_str()), 0);
    log = ringlog_open(ring.c_str());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(readAllTexts(log).size(), 300u);
}

TEST_F(RingLogDumpTest, ReplacesAnOldFileWithAPrivateNewOne) {
    const std::string out = path("dump.txt");
    write(out, "old");
    ASSERT_EQ(chmod(out.c_str(), 0644), 0);
    ASSERT_EQ(ringlog_dump_to_file(out.c_str(), log), 0);
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(read(out).find("[APP] line 299"), std::string::npos);
    // Only the two original names remain, so the dump left no temporary file behind.
    EXPECT_EQ(entries(), (QStringList{"dump.txt", "tunnel-log.bin"}));
}

TEST_F(RingLogDumpTest, AFailedWriteKeepsTheOldFile) {
    const std::string out = path("dump.txt");
    write(out, "old");
    // A file-size limit makes the writes fail the way a full disk does.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = ringlog_dump_to_file(out.c_str(), log);
    // Limit and handler are restored right after the dump, before any check could fail, so later
    // tests run under normal limits.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, -EFBIG);
    EXPECT_EQ(read(out), "old");
    EXPECT_EQ(entries(), (QStringList{"dump.txt", "tunnel-log.bin"}));
}

TEST_F(RingLogDumpTest, RefusesWhatIsNoRegularFile) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(ringlog_dump_to_file(path("fifo").c_str(), log), -EINVAL);
    // A directory and an empty path are refused the same way as the fifo.
    EXPECT_EQ(ringlog_dump_to_file(dir.path().toStdString().c_str(), log), -EINVAL);
    EXPECT_EQ(ringlog_dump_to_file("", log), -EINVAL);
}

} // namespace
