#pragma once

#include <optional>
#include <string>
#include <vector>

// What GLib's desktop-entry reader, the one desktops start autostart entries with, makes of the
// entry at `path`: nothing when it refuses the entry, else the program and arguments a launch
// without files starts (field codes expanded, then the Exec quoting undone, as GLib does).
// Nothing too when the Exec holds a field code other than "%%", which a launch would fill in.
std::optional<std::vector<std::string>> glibStartedCommand(const std::string& path);
