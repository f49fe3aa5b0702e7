#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace platform {

// Replaces `path` with `bytes` in one step: a temporary file beside it (created with `mode`),
// written unbuffered and synced, then renamed over the old file. On any failure, a full disk
// included, the temporary file is removed, the old file is left as it was, and the error is
// given; no error means the new contents are in place. The folder must exist.
[[nodiscard]] std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                                  mode_t mode);

// The same, except that the new name is not yet made to last through a power cut: the caller
// calls syncFolderOf(path) (once for several files of one folder, if it likes) before it tells
// anyone that the file is saved. The contents themselves are synced before the rename.
[[nodiscard]] std::error_code writeFileAtomicallyLeavingFolderUnsynced(const std::filesystem::path& path,
                                                                       std::string_view bytes, mode_t mode);

struct FileToWrite {
    std::filesystem::path path;
    std::string_view bytes;
};

// Replaces several files of `folder` as writeFileAtomically does each, with the waits shared:
// every temporary file is written first, then each is synced on its own, many at once, then all
// are renamed and the folder synced once. No sync waits for other programs' data. Gives each
// file's own error, in the order given; a file with no error has its new contents in place and
// lasting, one with an error is left as it was, with no temporary file beside it. The folder must
// exist.
[[nodiscard]] std::vector<std::error_code>
writeFilesAtomically(const std::filesystem::path& folder, std::span<const FileToWrite> files, mode_t mode);

// How a batch syncs one file (fsync; a test gives one that fails): 0, or -1 with errno set. Called
// from several threads at once.
using SyncFile = int (*)(int fd);
[[nodiscard]] std::vector<std::error_code> writeFilesAtomically(const std::filesystem::path& folder,
                                                                std::span<const FileToWrite> files,
                                                                mode_t mode, SyncFile syncFile);

// Makes the renames done so far in the folder of `file` last through a power cut. A folder that
// cannot be synced is not reported: the new contents are in place all the same.
void syncFolderOf(const std::filesystem::path& file);

// Renames a file that cannot be used to "<name>.damaged-YYYYMMDD-HHMMSS" (local time; "-2", "-3"...
// appended when that name is taken), so that it is kept for the user and the caller can start
// afresh. The new path, or nothing when the file could not be renamed.
std::optional<std::filesystem::path> keepFileAside(const std::filesystem::path& path);

} // namespace platform
