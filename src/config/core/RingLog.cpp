#include "config/core/RingLog.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct RingLine {
    std::uint64_t time; // accessed through std::atomic_ref only
    char text[kRingLogTextSize];
};

} // namespace

struct RingLog {
    std::uint32_t nextIndex; // accessed through std::atomic_ref only
    std::uint32_t padding;
    RingLine lines[kRingLogLineCount];
    std::uint32_t magic;
    std::uint32_t trailingPadding;
};

static_assert(sizeof(RingLine) == kRingLogLineSize);
static_assert(sizeof(RingLog) == kRingLogFileSize);
static_assert(kRingLogFileSize == 1'064'976);
static_assert(offsetof(RingLog, lines) == 8);
static_assert(offsetof(RingLog, magic) == 1'064'968);
// The file is shared as little-endian words; processes map it, never convert it.
static_assert(std::endian::native == std::endian::little);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);

namespace {

using Word = std::uint64_t;
constexpr std::size_t kWordsPerText = kRingLogTextSize / sizeof(Word);
static_assert(kRingLogTextSize % sizeof(Word) == 0 && offsetof(RingLine, text) % sizeof(Word) == 0);

std::atomic_ref<std::uint32_t> nextIndexOf(RingLog* log) {
    return std::atomic_ref<std::uint32_t>(log->nextIndex);
}

std::atomic_ref<std::uint64_t> timeOf(RingLine& line) {
    return std::atomic_ref<std::uint64_t>(line.time);
}

// Appends `part` to `text` up to `limit`, stopping at a NUL as "%s" would. Returns the new end.
std::size_t appendCString(char* text, std::size_t at, std::size_t limit, std::string_view part) {
    std::size_t length = std::min(part.size(), limit - at);
    if (length == 0)
        return at;
    if (const void* nul = std::memchr(part.data(), '\0', length))
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - part.data());
    std::memcpy(text + at, part.data(), length);
    return at + length;
}

RingLogCopyHook copyHook = nullptr;
void* copyHookContext = nullptr;

void copyStep(RingLogCopyStep step, std::uint32_t slot = 0) {
    if (copyHook != nullptr)
        copyHook(step, slot, copyHookContext);
}

// Reader copy: word-sized relaxed loads, since writers may be storing while we read. The copy
// need not be consistent across lines, but each line in it is whole or empty: a line whose time
// was 0, or changed while its text was copied, was being written meanwhile and is copied as empty
// (time 0), never as a mix of the line it replaces and the new one.
// One case stays out of reach: a writer that has claimed a slot but not yet zeroed its time leaves
// the slot's older line whole and stamped, and nothing in the file tells it from the new one, so a
// reader that copies the slot then takes the older line for the new. The window is a few
// instructions wide, and only a writer stalled inside it, as a preempted thread can be, opens it.
// `claimedBefore` is the writers' index before the lines were copied; the copy's own index is
// read after them, so every line in the copy was claimed below it.
std::unique_ptr<RingLog> copyRing(RingLog* log, std::uint32_t* claimedBefore = nullptr) {
    std::unique_ptr<RingLog> copy(new (std::nothrow) RingLog);
    if (!copy)
        return nullptr;
    const std::uint32_t before = nextIndexOf(log).load(std::memory_order_acquire);
    copyStep(RingLogCopyStep::indexRead);
    for (std::uint32_t slot = 0; slot < kRingLogLineCount; ++slot) {
        RingLine& source = log->lines[slot];
        RingLine& target = copy->lines[slot];
        const std::uint64_t stamped = timeOf(source).load(std::memory_order_acquire);
        copyStep(RingLogCopyStep::slotTimeRead, slot);
        auto* from = reinterpret_cast<Word*>(source.text);
        auto* to = reinterpret_cast<Word*>(target.text);
        for (std::size_t i = 0; i < kWordsPerText; ++i)
            to[i] = std::atomic_ref<Word>(from[i]).load(std::memory_order_relaxed);
        // Pairs with the writer's fence after zeroing the time: text of a later write seen above
        // means the time read below is that write's 0 or its new stamp.
        std::atomic_thread_fence(std::memory_order_acquire);
        copyStep(RingLogCopyStep::slotTextCopied, slot);
        target.time = timeOf(source).load(std::memory_order_relaxed) == stamped ? stamped : 0;
        // The file may come from anywhere: every text ends within its slot.
        target.text[kRingLogTextSize - 1] = '\0';
    }
    copy->magic = std::atomic_ref<std::uint32_t>(log->magic).load(std::memory_order_relaxed);
    copy->trailingPadding = 0;
    copyStep(RingLogCopyStep::linesCopied);
    // A line stamped by a writer was claimed before its stamp: the index read now counts it.
    std::atomic_thread_fence(std::memory_order_acquire);
    copy->nextIndex = nextIndexOf(log).load(std::memory_order_acquire);
    copy->padding = 0;
    if (claimedBefore != nullptr)
        *claimedBefore = before;
    return copy;
}

// A write through the mapping to a page without a block raises SIGBUS when the disk is full, so
// every block is taken before the file is mapped; without room there is no ring log.
bool reserveBlocks(int fd) {
    int error = 0;
    do
        error = posix_fallocate(fd, 0, static_cast<off_t>(kRingLogFileSize));
    while (error == EINTR);
    return error == 0;
}

} // namespace

RingLog* ringlog_open(const char* path) {
    if (path == nullptr)
        return nullptr;
    // The file is cut to size and written in place: only our own file, under this name alone, is
    // used. A link (symbolic or hard) to another file, or another user's file, is left untouched.
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1 ||
        ftruncate(fd, static_cast<off_t>(kRingLogFileSize)) != 0 || !reserveBlocks(fd)) {
        close(fd);
        return nullptr;
    }
    void* mapping = mmap(nullptr, kRingLogFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto* log = static_cast<RingLog*>(mapping);
    std::atomic_ref<std::uint32_t> magic(log->magic);
    if (magic.load(std::memory_order_acquire) != kRingLogMagic) {
        std::memset(mapping, 0, kRingLogFileSize);
        magic.store(kRingLogMagic, std::memory_order_release);
        msync(mapping, kRingLogFileSize, MS_ASYNC);
    }
    return log;
}

void ringlog_write_line(RingLog* log, std::string_view tag, std::string_view message) {
    if (log == nullptr)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);

    const std::uint32_t claimed = nextIndexOf(log).fetch_add(1, std::memory_order_seq_cst);
    RingLine& line = log->lines[claimed & kRingLogSlotMask];
    timeOf(line).store(0, std::memory_order_seq_cst);
    // A reader that sees any of the text below sees this 0 too (or the stamp after it).
    std::atomic_thread_fence(std::memory_order_release);

    alignas(Word) char text[kRingLogTextSize] = {};
    constexpr std::size_t limit = kRingLogTextSize - 1;
    std::size_t at = appendCString(text, 0, limit, "[");
    at = appendCString(text, at, limit, tag);
    at = appendCString(text, at, limit, "] ");
    appendCString(text, at, limit, message);

    auto* target = reinterpret_cast<Word*>(line.text);
    const auto* source = reinterpret_cast<const Word*>(text);
    for (std::size_t i = 0; i < kWordsPerText; ++i)
        std::atomic_ref<Word>(target[i]).store(source[i], std::memory_order_relaxed);

    const std::uint64_t stamp =
        static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
    timeOf(line).store(stamp, std::memory_order_seq_cst);
    // No msync here: Linux tracks the dirty pages of a shared file mapping and writes them back on
    // its own, so MS_ASYNC schedules nothing more; the call would only add two system calls per line.
}

namespace {

// The device and inode of the file mapped at `log`, read from this process's mapping table;
// false when the table cannot be read or holds no such mapping.
bool mappedFileIdentity(const RingLog* log, dev_t& device, ino_t& inode) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return false;
    const auto start = reinterpret_cast<unsigned long>(log);
    bool found = false;
    char line[4096];
    while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long from = 0;
        unsigned long to = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long node = 0;
        if (std::sscanf(line, "%lx-%lx %*s %*x %x:%x %llu", &from, &to, &major, &minor, &node) == 5 &&
            from == start) {
            device = makedev(major, minor);
            inode = static_cast<ino_t>(node);
            found = true;
        }
        // Skip the rest of an overlong line (a long path).
        while (std::strchr(line, '\n') == nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
        }
    }
    std::fclose(maps);
    return found;
}

int writeDump(FILE* file, const RingLog& copy) {
    const std::uint32_t start = copy.nextIndex;
    for (std::uint32_t i = 0; i < kRingLogLineCount; ++i) {
        const RingLine& line = copy.lines[(start + i) & kRingLogSlotMask];
        if (line.time == 0)
            continue;
        const time_t seconds = static_cast<time_t>(line.time / 1'000'000'000ULL);
        const auto microseconds = static_cast<int>((line.time % 1'000'000'000ULL) / 1000);
        tm local{};
        errno = 0;
        if (localtime_r(&seconds, &local) == nullptr)
            return errno != 0 ? -errno : -EOVERFLOW;
        if (std::fprintf(file, "%04d-%02d-%02d %02d:%02d:%02d.%06d: %s\n", local.tm_year + 1900,
                         local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                         microseconds, line.text) < 0)
            return errno != 0 ? -errno : -EIO;
    }
    // Buffered lines reach the file only now.
    errno = 0;
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0)
        return errno != 0 ? -errno : -EIO;
    return 0;
}

} // namespace

int ringlog_dump_to_file(const char* outputPath, RingLog* log) {
    if (outputPath == nullptr || log == nullptr || *outputPath == '\0')
        return -EINVAL;
    errno = 0;
    const std::unique_ptr<RingLog> copy = copyRing(log);
    if (!copy)
        return -ENOMEM;

    // Only a regular file is replaced, and never the live ring itself (by any of its names).
    struct stat target {};
    if (stat(outputPath, &target) == 0) {
        if (!S_ISREG(target.st_mode))
            return -EINVAL;
        dev_t device = 0;
        ino_t inode = 0;
        if (mappedFileIdentity(log, device, inode) && device == target.st_dev && inode == target.st_ino)
            return -EBUSY;
    } else if (errno != ENOENT) {
        return -errno;
    }

    // A new file beside the target, renamed over it once complete: a failure leaves the old one.
    const std::string path(outputPath);
    const std::size_t slash = path.rfind('/');
    std::string temporary = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    temporary += ".tunnel-log-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return -errno;
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return -error;
    }
    int result = writeDump(file, *copy);
    errno = 0;
    if (std::fclose(file) != 0 && result == 0)
        result = errno != 0 ? -errno : -EIO;
    if (result == 0 && rename(temporary.c_str(), outputPath) != 0)
        result = -errno;
    if (result != 0)
        unlink(temporary.c_str());
    return result;
}

std::uint32_t ringlog_read_from_cursor(RingLog* log, std::uint32_t cursor, void* context,
                                       RingLogLineCallback callback) {
    if (log == nullptr || callback == nullptr)
        return cursor;
    std::uint32_t before = 0;
    const std::unique_ptr<RingLog> copy = copyRing(log, &before);
    if (!copy)
        return cursor;

    // Lines claimed while the copy was made are not trusted: their slots may hold the line they
    // replace, nothing, or the new line ahead of older ones still unread. They come next time.
    // The lines they replaced are gone, so the trusted ones are the `trusted` claimed up to
    // `before`, the newest last.
    const std::uint32_t after = copy->nextIndex;
    const std::uint32_t claimedDuringCopy = after - before;
    if (claimedDuringCopy >= kRingLogLineCount)
        return cursor;
    const std::uint32_t trusted = kRingLogLineCount - claimedDuringCopy;
    const bool fromOldest = cursor == kRingLogAllLines;
    // The cursor counts in slots, so at most a ring less one line can be waiting behind it.
    const std::uint32_t waiting =
        fromOldest ? trusted : std::min((before - cursor) & kRingLogSlotMask, trusted);
    const std::uint32_t start = before - waiting;
    std::uint32_t result = cursor;
    bool delivered = false;
    for (std::uint32_t i = 0; i < waiting; ++i) {
        const std::uint32_t slot = (start + i) & kRingLogSlotMask;
        const RingLine& line = copy->lines[slot];
        if (line.time == 0) {
            // Before the oldest line of a ring never filled; otherwise a line being written during
            // the copy, which the next call reads again.
            if (fromOldest && !delivered)
                continue;
            break;
        }
        callback(line.text, line.time, context);
        delivered = true;
        result = (slot + 1) & kRingLogSlotMask;
    }
    return result;
}

void ringlog_set_copy_hook_for_testing(RingLogCopyHook hook, void* context) {
    copyHook = hook;
    copyHookContext = context;
}

void ringlog_close(RingLog* log) {
    if (log != nullptr)
        munmap(log, kRingLogFileSize);
}
