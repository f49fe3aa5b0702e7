#pragma once

#include <QString>
#include <optional>

// The application's identifier: the service of the tunnel keychain items and, followed by
// ".tunnel", the provider identifier of the packet-tunnel extension.
std::optional<QString> mainBundleIdentifier();

// Tests replace it (nothing = an application without identifier); reset with the default.
void setMainBundleIdentifierForTesting(std::optional<QString> identifier);
void resetMainBundleIdentifierForTesting();
