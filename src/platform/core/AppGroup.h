#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The application-group folder shared with the tunnel extension:
// $XDG_DATA_HOME/vektamor/group (or ~/.local/share/vektamor/group), created with mode 0700.
// Nothing when it cannot be created.
std::optional<std::filesystem::path> appGroupFolder();

} // namespace platform
