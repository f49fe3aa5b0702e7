#include "platform/core/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

std::error_code errorNumber(int error) {
    return {error, std::generic_category()};
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Makes the renames done in `folder` last through a power cut. The new contents are already in
// place, so a folder that cannot be synced changes nothing for the caller.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void syncFolderOf(const std::filesystem::path& file) {
    syncFolder(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."));
}

std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    const std::error_code error = writeFileAtomicallyLeavingFolderUnsynced(path, bytes, mode);
    if (!error)
        syncFolderOf(path);
    return error;
}

std::error_code writeFileAtomicallyLeavingFolderUnsynced(const std::filesystem::path& path,
                                                         std::string_view bytes, mode_t mode) {
    if (!path.has_filename())
        return errorNumber(EINVAL);
    std::string temporary = path.native() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errorNumber(errno);

    // Each step runs only when the ones before it succeeded; the first failure is the one reported.
    // Written without a buffer, so no byte can fail unseen after the last check.
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // Linux releases the descriptor even when close is interrupted.
    if (::close(fd) != 0 && errno != EINTR && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return errorNumber(error);
    }
    return {};
}

namespace {

// Most syncs under way at once. Syncs issued together share the file system's journal commits and
// the disk's cache flushes, so a batch costs a few of them rather than one per file.
constexpr std::size_t kParallelSyncs = 32;

// Syncs every open descriptor of `descriptors`, several at a time, each on its own: no sync waits
// for data of other files. Gives the error number of each (0 when synced or not open).
std::vector<int> syncEach(const std::vector<int>& descriptors, SyncFile syncFile) {
    std::vector<int> errors(descriptors.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < descriptors.size(); i = next++) {
            if (descriptors[i] >= 0 && syncFile(descriptors[i]) != 0)
                errors[i] = errno;
        }
    };
    const std::size_t open = static_cast<std::size_t>(
        std::count_if(descriptors.begin(), descriptors.end(), [](int fd) { return fd >= 0; }));
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min(open, kParallelSyncs); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the threads there are do the rest
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return errors;
}

} // namespace

std::vector<std::error_code> writeFilesAtomically(const std::filesystem::path& folder,
                                                  std::span<const FileToWrite> files, mode_t mode) {
    return writeFilesAtomically(folder, files, mode, &::fsync);
}

std::vector<std::error_code> writeFilesAtomically(const std::filesystem::path& folder,
                                                  std::span<const FileToWrite> files, mode_t mode,
                                                  SyncFile syncFile) {
    std::vector<std::error_code> results(files.size());
    std::vector<std::string> temporaries(files.size());
    std::vector<int> descriptors(files.size(), -1);
    auto fail = [&](std::size_t i, int error) {
        if (descriptors[i] >= 0)
            ::close(descriptors[i]);
        descriptors[i] = -1;
        ::unlink(temporaries[i].c_str());
        results[i] = errorNumber(error);
    };

    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].path.has_filename()) {
            results[i] = errorNumber(EINVAL);
            continue;
        }
        temporaries[i] = files[i].path.native() + ".XXXXXX";
        descriptors[i] = ::mkostemp(temporaries[i].data(), O_CLOEXEC);
        if (descriptors[i] < 0) {
            results[i] = errorNumber(errno);
            continue;
        }
        int error = ::fchmod(descriptors[i], mode) == 0 ? 0 : errno;
        if (error == 0)
            error = writeAll(descriptors[i], files[i].bytes);
        if (error == 0)
            // Starts the write-back now, so that it runs while the next files are written.
            ::sync_file_range(descriptors[i], 0, 0, SYNC_FILE_RANGE_WRITE);
        if (error != 0)
            fail(i, error);
    }

    // Each file's own sync: the file system's sync would also wait for every other program's data.
    const std::vector<int> syncErrors = syncEach(descriptors, syncFile);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (syncErrors[i] != 0)
            fail(i, syncErrors[i]);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (descriptors[i] < 0)
            continue;
        // Linux releases the descriptor even when close is interrupted.
        const int closed = ::close(descriptors[i]);
        const int closeError = closed != 0 && errno != EINTR ? errno : 0;
        descriptors[i] = -1;
        if (closeError != 0)
            fail(i, closeError);
        else if (::rename(temporaries[i].c_str(), files[i].path.c_str()) != 0)
            fail(i, errno);
    }

    if (std::any_of(results.begin(), results.end(), [](const auto& e) { return !e; }))
        syncFolder(folder);
    return results;
}

std::optional<std::filesystem::path> keepFileAside(const std::filesystem::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = {};
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0)
        return std::nullopt;
    const std::string base = path.native() + ".damaged-" + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) == 0)
            continue;
        if (errno != ENOENT)
            return std::nullopt;
        // Our folders are private to the user, so nothing else takes the name in between.
        if (::rename(path.c_str(), candidate.c_str()) != 0)
            return std::nullopt;
        return std::filesystem::path(candidate);
    }
    return std::nullopt;
}

} // namespace platform
