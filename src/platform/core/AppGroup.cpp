#include "platform/core/AppGroup.h"

#include "platform/core/PrivateFolder.h"

#include <cstdlib>
#include <pwd.h>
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

} // namespace

std::optional<std::filesystem::path> appGroupFolder() {
    auto base = dataHome();
    if (!base)
        return std::nullopt;
    const std::filesystem::path folder = *base / "vektamor" / "group";
    // The folder holds the log and the extension's error text: it is kept to the user. A folder
    // the user linked in its place is never changed: it is used only when it is theirs alone.
    const FolderCheck check = preparePrivateFolder(
        folder, {.create = true, .narrow = true, .usePrivateLinks = true, .ownParts = 2});
    if (!check.ok())
        return std::nullopt;
    return folder;
}

} // namespace platform
