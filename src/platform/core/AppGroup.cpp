#include "platform/core/AppGroup.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::optional<std::filesystem::path> homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home);
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> dataHome() {
    // Relative values are invalid for XDG variables and are ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::filesystem::path(xdg);
    if (auto home = homeFolder())
        return *home / ".local" / "share";
    return std::nullopt;
}

// Creates each missing component with mode 0700 and checks the result is a directory.
bool makePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path current;
    for (const auto& part : folder) {
        current /= part;
        if (mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // The folder holds the log and the extension's error text: keep it to the user.
    if (info.st_uid == getuid() && (info.st_mode & 0777) != 0700)
        chmod(folder.c_str(), 0700);
    return true;
}

} // namespace

std::optional<std::filesystem::path> appGroupFolder() {
    auto base = dataHome();
    if (!base)
        return std::nullopt;
    const std::filesystem::path folder = *base / "vektamor" / "group";
    if (!makePrivateFolders(folder))
        return std::nullopt;
    return folder;
}

} // namespace platform
