#pragma once

#include <filesystem>
#include <sys/types.h>

namespace platform {

// What keeps a folder from being the user's private one.
enum class FolderFault {
    none,
    notAbsolute,
    missing,      // it, or a folder on the way to it, is not there
    cannotCreate, // `error` says why
    notFolder,    // a file, or a symbolic link that is not followed
    cannotOpen,   // `error` says why
    cannotRead,
    otherOwner,   // it belongs to another user
    openToOthers, // its mode (in `mode`) lets others in
    cannotNarrow, // its mode could not be set to 0700; `error` says why
};

struct FolderCheck {
    FolderFault fault = FolderFault::none;
    int error = 0;   // the system's error number, where the fault names one
    mode_t mode = 0; // the folder's permission bits, once read
    bool ok() const { return fault == FolderFault::none; }
};

struct PrivateFolderRules {
    // Missing folders are made, mode 0700; never inside a symbolic link among the program's own parts.
    bool create = false;
    // A folder of ours whose mode is not 0700 is set to 0700 instead of being refused.
    bool narrow = false;
    // A symbolic link among the program's own parts is followed when it leads to a folder of this
    // user that is closed to others (no group or other permission bits); that folder is used as it
    // is and nothing is made or changed in its place. Without this, such a link is refused.
    bool usePrivateLinks = false;
    // How many of the path's last parts are the program's own. The parts above them are the user's
    // (a data home, the temporary folder) and are reached as they are, links and all.
    int ownParts = 1;
};

// Makes sure `folder` is a folder of this user open to nobody else, under `rules`. The program's
// own parts are opened without following symbolic links (except as the rules allow), and a mode is
// only ever changed through such an opened folder, so nothing a link points to is changed.
FolderCheck preparePrivateFolder(const std::filesystem::path& folder, const PrivateFolderRules& rules);

} // namespace platform
