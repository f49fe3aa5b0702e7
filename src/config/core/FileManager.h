#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The application-group folder shared with the tunnel extension, and deleting files in it.
struct FileManager {
    // The group identifier fixed at build time (VK_APP_GROUP_ID); nothing when the build left it empty.
    static std::optional<std::string> appGroupId();

    // The group's folder, computed anew on every call; nothing (with a log line) when unavailable.
    static std::optional<std::filesystem::path> appGroupFolderURL();
    static std::optional<std::filesystem::path> appGroupFolderURL(const std::optional<std::string>& groupId);

    // True when the item was removed; any failure gives false and is not logged.
    static bool deleteFile(const std::filesystem::path& path);
};
