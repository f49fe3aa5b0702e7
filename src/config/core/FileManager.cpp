/*
 * Resolves the application-group folder from a group identifier fixed at build time, and deletes
 * files with std::filesystem, reporting failures through log lines or a false result.
 */
#include "config/core/FileManager.h"

#include "config/core/Logger.h"
#include "platform/core/AppGroup.h"

#include <system_error>

#ifndef VK_APP_GROUP_ID
// Used whenever the build defines no VK_APP_GROUP_ID of its own.
#define VK_APP_GROUP_ID "group.vektamor"
#endif

std::optional<std::string> FileManager::appGroupId() {
    const std::string id = VK_APP_GROUP_ID;
    if (id.empty())
        return std::nullopt;
    return id;
}

std::optional<std::filesystem::path> FileManager::appGroupFolderURL() {
    return appGroupFolderURL(appGroupId());
}

std::optional<std::filesystem::path>
FileManager::appGroupFolderURL(const std::optional<std::string>& groupId) {
    if (!groupId) {
        // Not through logEvent: the ring file itself lives in this folder.
        platform::systemLog().write(LogLevel::error, "Cannot obtain app group ID from bundle");
        return std::nullopt;
    }
    auto folder = platform::appGroupFolder();
    if (!folder) {
        logEvent(LogLevel::error, "Cannot obtain shared folder URL");
        return std::nullopt;
    }
    return folder;
}

bool FileManager::deleteFile(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload keeps remove from throwing; a path that did not exist also gives
    // false, because remove then reports that nothing was removed.
    return std::filesystem::remove(path, error) && !error;
}
