/*
 * Checks that a folder is this user's and closed to others, creating it or narrowing its mode when
 * the rules allow. The path is split into a base that belongs to the user, opened as it stands by
 * openBase, and the program's own last parts. Each own part is opened relative to the previous
 * descriptor with O_NOFOLLOW, so every step acts on what is already open. A symbolic link there is
 * followed only when allowed, and then checkLinked requires its target to be ours and closed;
 * after that nothing is created or changed. The last folder's owner and mode decide the result.
 */
#include "platform/core/PrivateFolder.h"

#include "platform/core/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// O_DIRECTORY makes opening anything but a folder fail, and O_CLOEXEC keeps the descriptor out of
// programs this process later runs.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

FolderCheck fault(FolderFault kind, int error = 0, mode_t mode = 0) {
    return FolderCheck{kind, error, mode};
}

// ENOTDIR and ELOOP both mean that a file or a refused link stands in the way, so both become
// notFolder.
FolderCheck openFault(int error) {
    if (error == ENOENT)
        return fault(FolderFault::missing);
    if (error == ENOTDIR || error == ELOOP)
        return fault(FolderFault::notFolder);
    return fault(FolderFault::cannotOpen, error);
}

// Opens the user's part of the path, followed as it is; with `create`, missing folders are made 0700.
FolderCheck openBase(const std::filesystem::path& base, bool create, UniqueFd& opened) {
    opened.reset(::open(base.c_str(), kFolderFlags));
    if (opened.get() >= 0)
        return {};
    // With create, each prefix is made in turn and EEXIST is ignored: for "/a/b" the calls are
    // mkdir("/"), mkdir("/a") and mkdir("/a/b").
    if (errno != ENOENT || !create)
        return openFault(errno);
    std::filesystem::path current;
    for (const auto& part : base) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return fault(FolderFault::cannotCreate, errno);
    }
    // The base is opened again after creation, and a failure is mapped as it was for the first
    // open.
    opened.reset(::open(base.c_str(), kFolderFlags));
    return opened.get() >= 0 ? FolderCheck{} : openFault(errno);
}

// Someone else's link is used only as it stands, and only when what it leads to is ours alone.
FolderCheck checkLinked(const struct stat& info) {
    // The owner is checked before the mode, so a foreign folder is reported as otherOwner even
    // when it is also open to others.
    if (info.st_uid != ::geteuid())
        return fault(FolderFault::otherOwner, 0, info.st_mode & 07777);
    if ((info.st_mode & 077) != 0)
        return fault(FolderFault::openToOthers, 0, info.st_mode & 07777);
    return fault(FolderFault::none, 0, info.st_mode & 07777);
}

} // namespace

FolderCheck preparePrivateFolder(const std::filesystem::path& folder, const PrivateFolderRules& rules) {
    if (!folder.is_absolute())
        return fault(FolderFault::notAbsolute);
    std::vector<std::filesystem::path> parts;
    // A trailing slash yields an empty element, which is dropped, so "/a/b/" counts as two parts.
    for (const auto& part : folder.relative_path()) {
        if (!part.empty())
            parts.push_back(part);
    }
    // ownParts is clamped to the range from 0 to the number of parts: -1 gives 0, and 5 for "/a/b"
    // gives 2, which leaves only the root as the base.
    const std::size_t own = std::min<std::size_t>(std::max(rules.ownParts, 0), parts.size());
    std::filesystem::path base = folder.root_path();
    for (std::size_t i = 0; i < parts.size() - own; ++i)
        base /= parts[i];

    UniqueFd current;
    if (const FolderCheck opened = openBase(base, rules.create, current); !opened.ok())
        return opened;
    bool linked = false; // reached through a symbolic link the program did not make
    struct stat info {};
    // With no own parts the base is itself the folder being checked, so it is statted here;
    // otherwise the loop's last fstat fills `info`.
    if (own == 0 && ::fstat(current.get(), &info) != 0)
        return fault(FolderFault::cannotRead, errno);
    for (std::size_t i = parts.size() - own; i < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        // Nothing is made inside a folder reached through a link.
        if (rules.create && !linked && ::mkdirat(current.get(), name, 0700) != 0 && errno != EEXIST)
            return fault(FolderFault::cannotCreate, errno);
        int fd = ::openat(current.get(), name, kFolderFlags | O_NOFOLLOW);
        bool throughLink = false;
        // Both ELOOP and ENOTDIR can come from a refused link, so fstatat without following tells
        // a link from a plain file.
        if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            const int refused = errno;
            struct stat entry {};
            if (::fstatat(current.get(), name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
                if (!rules.usePrivateLinks)
                    return fault(FolderFault::notFolder);
                fd = ::openat(current.get(), name, kFolderFlags);
                throughLink = true;
            } else {
                // fstatat may have overwritten errno, so the error from openat is put back for
                // openFault.
                errno = refused;
            }
        }
        if (fd < 0)
            return openFault(errno);
        current.reset(fd);
        if (::fstat(current.get(), &info) != 0)
            return fault(FolderFault::cannotRead, errno);
        if (throughLink) {
            if (const FolderCheck check = checkLinked(info); !check.ok())
                return check;
            // linked stays set, so later parts are neither created nor narrowed, and the final
            // check is checkLinked.
            linked = true;
        }
    }

    // Whatever lies inside a linked folder is not ours to change either.
    if (linked)
        return checkLinked(info);
    const mode_t mode = info.st_mode & 07777;
    if (info.st_uid != ::geteuid())
        return fault(FolderFault::otherOwner, 0, mode);
    if (rules.narrow) {
        // Only the rwx bits are compared, and fchmod acts on the opened descriptor, never on a
        // path that a link could redirect.
        if ((mode & 0777) != 0700 && ::fchmod(current.get(), 0700) != 0)
            return fault(FolderFault::cannotNarrow, errno, mode);
        return fault(FolderFault::none, 0, (mode & ~0777) | 0700);
    }
    // Without narrow, any mode other than exactly 0700, 0500 included, is reported as
    // openToOthers.
    if (mode != 0700)
        return fault(FolderFault::openToOthers, 0, mode);
    return fault(FolderFault::none, 0, mode);
}

} // namespace platform
