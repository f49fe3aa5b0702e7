#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The application-group folder shared with the tunnel extension:
// $XDG_DATA_HOME/vektamor/group (or ~/.local/share/vektamor/group), created with mode 0700 (and
// set to it when it was not). A symbolic link in place of either of the two folders is left as it
// is: followed when it leads to a folder of the user closed to others, else the folder is not
// used. Nothing when it cannot be created or used.
std::optional<std::filesystem::path> appGroupFolder();

} // namespace platform
