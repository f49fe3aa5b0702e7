#include "RingLogTestSupport.h"

#include "config/core/Logger.h"

#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ringlogtest;

namespace {

// A ring file of full length whose blocks were never written, as a run that stopped right after
// sizing it leaves behind; it carries the magic, so opening it writes nothing.
bool makeSparseRing(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::uint32_t magic = kRingLogMagic;
    const bool made = ::ftruncate(fd, off_t(kRingLogFileSize)) == 0 &&
                      ::pwrite(fd, &magic, sizeof magic, off_t(kMagicOffset)) == ssize_t(sizeof magic);
    ::close(fd);
    return made;
}

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

// Puts a tmpfs of `size` over `folder` for this process only. Root can take a mount namespace of
// its own; anyone else needs a user namespace first, where it keeps its own user id.
bool mountPrivateTmpfs(const std::string& folder, const char* size) {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::string options = std::string("mode=0700,size=") + size;
    return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

constexpr int kNoPrivateMount = 77;

// Runs `body` in a child process that sees `folder` as an empty tmpfs of `size`, and describes
// how the child ended: "passed", "failed", "signal N", or "no private mount" where this system
// gives a process no mount of its own.
std::string runOnSmallDisk(const std::string& folder, const char* size, const std::function<bool()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        if (!mountPrivateTmpfs(folder, size))
            ::_exit(kNoPrivateMount);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return "lost the child";
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    if (WEXITSTATUS(status) == kNoPrivateMount)
        return "no private mount";
    return WEXITSTATUS(status) == 0 ? "passed" : "failed";
}

void writeEveryLine(RingLog* log) {
    for (std::uint32_t i = 0; i < kRingLogLineCount; ++i)
        ringlog_write_line(log, "NE", "a line that needs the slot's page");
}

} // namespace

TEST(RingLogFullDisk, OpeningReservesTheBlocksOfASparseRing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("tunnel-log.bin").toStdString();
    ASSERT_TRUE(makeSparseRing(file));

    RingLog* log = ringlog_open(file.c_str());
    ASSERT_NE(log, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Every page the ring may write already has its block, so no write through the mapping can
    // find the disk full.
    EXPECT_GE(std::size_t(info.st_blocks) * 512, kRingLogFileSize);
    ringlog_close(log);
}

TEST(RingLogFullDisk, WithoutRoomTheRingDoesNotOpenAndLoggingCarriesOnWithoutIt) {
    struct Row {
        const char* name;
        const char* diskSize;
        bool sparseRingThere;
        bool opens;
    };
    const Row rows[] = {
        {"new ring, no room", "256k", false, false},
        {"sparse ring with the magic, no room", "256k", true, false},
        {"room for the ring", "2m", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string folder = dir.path().toStdString();
        const std::string file = folder + "/tunnel-log.bin";
        const std::string end = runOnSmallDisk(folder, row.diskSize, [&] {
            if (row.sparseRingThere && !makeSparseRing(file))
                return false;
            if (RingLog* log = ringlog_open(file.c_str())) {
                writeEveryLine(log);
                const bool kept = readAllTexts(log).size() == kRingLogLineCount;
                ringlog_close(log);
                return row.opens && kept;
            }
            if (row.opens)
                return false;
            // The process logs on, to the system log only.
            Logger logger("NE", file);
            logger.writeLine("still running");
            return !logger.isOpen();
        });
        if (end == "no private mount")
            GTEST_SKIP() << "this system gives a process no private mount to fill";
        EXPECT_EQ(end, "passed");
    }
}
