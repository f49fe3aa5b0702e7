#pragma once

#include <cstdint>
#include <string_view>

// A fixed ring of the latest 2048 log lines in a shared memory-mapped file. Writers claim slots by
// atomic increment and never lock, across threads and across processes mapping the same file.
// Readers copy the whole mapping and work on the copy, so any file contents are safe to read.
struct RingLog;

inline constexpr std::uint32_t kRingLogLineCount = 2048;
inline constexpr std::uint32_t kRingLogSlotMask = kRingLogLineCount - 1;
inline constexpr std::size_t kRingLogTextSize = 512;
inline constexpr std::size_t kRingLogLineSize = 8 + kRingLogTextSize;
inline constexpr std::size_t kRingLogFileSize = 8 + kRingLogLineCount * kRingLogLineSize + 8;
inline constexpr std::uint32_t kRingLogMagic = 0xABADBEEF;
inline constexpr std::uint32_t kRingLogAllLines = 0xFFFFFFFF;

// Callback of ringlog_read_from_cursor: the line text (NUL-terminated, valid only during the call),
// its wall-clock time in nanoseconds since 1970, and the caller's context.
using RingLogLineCallback = void (*)(const char* line, std::uint64_t timeNs, void* context);

// Opens (creating with mode 0600) and maps the ring file; a file without the magic is reset.
// Refuses, leaving it as it is, anything but a regular file of this user with no other name: a
// symbolic link, a hard link, a pipe or a folder gets no ring.
// Every block of the file is reserved first, so writes never meet a full disk. Gives null on any
// failure, no room for the blocks included, leaving no descriptor open.
RingLog* ringlog_open(const char* path);

// Appends "[tag] message", cut at 511 bytes. Allocates nothing; safe from any thread.
void ringlog_write_line(RingLog* log, std::string_view tag, std::string_view message);

// Writes the lines, oldest first, as "YYYY-MM-DD hh:mm:ss.uuuuuu: text" in local time, into a new
// file of mode 0600 that then replaces `outputPath`; on failure the old file stays as it was.
// Refuses a target that is not a regular file (-EINVAL) or that is the ring file itself (-EBUSY).
// Returns 0, or the negated error number of the failure.
int ringlog_dump_to_file(const char* outputPath, RingLog* log);

// Delivers the lines after `cursor` (kRingLogAllLines: every line, oldest first) and returns the
// new cursor; the given cursor when nothing new was found or the copy could not be made.
std::uint32_t ringlog_read_from_cursor(RingLog* log, std::uint32_t cursor, void* context,
                                       RingLogLineCallback callback);

void ringlog_close(RingLog* log);

// The points between the steps of a reader's copy of the ring, where a test edits the mapping as
// a writer running alongside would, to check what the reader makes of it.
enum class RingLogCopyStep {
    indexRead,      // the writers' index has been read; the lines come next
    slotTimeRead,   // the slot's time has been read; its text comes next
    slotTextCopied, // the slot's text has been copied; its time is read again next
    linesCopied,    // every line has been copied; the index is read again next
};
using RingLogCopyHook = void (*)(RingLogCopyStep step, std::uint32_t slot, void* context);

// Calls `hook` (null: none) at each step of every later copy in this process. For tests only.
void ringlog_set_copy_hook_for_testing(RingLogCopyHook hook, void* context);
