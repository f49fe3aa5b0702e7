#pragma once

#include <QString>

namespace platform::vpn {

// The tunnel extension program: $VEKTAMOR_TUNNEL_EXTENSION when set (a relative path taken from
// the working folder), else "vektamor-tunnel-standin" beside the application's executable.
QString tunnelExtensionPath();
// True when `path` is a regular file this user may run, as starting a tunnel needs.
bool isTunnelExtensionInstalled(const QString& path);

} // namespace platform::vpn
