#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// The running system's version: numbers from /etc/os-release (VERSION_ID), else from the kernel
// release (uname); `text` is the system's own name for itself (PRETTY_NAME, else "Linux <release>").
struct OsInfo {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
    QString text;
    bool operator==(const OsInfo&) const = default;
};

OsInfo operatingSystemInfo();

// This process's real user id, which the tunnel records of this user carry.
quint32 currentUserId();

// Pure parts of operatingSystemInfo, for tests: os-release text, and a dotted version such as
// "12", "22.04" or "6.1.0-18-amd64" (digits after the third number or after a non-digit are dropped).
std::optional<OsInfo> osInfoFromOsRelease(const QByteArray& osReleaseText);
std::optional<OsInfo> osInfoFromKernelRelease(const QString& kernelRelease);
bool parseDottedVersion(const QString& text, OsInfo& into);

// Tests fix the answer; nothing restores the real one.
void setOperatingSystemInfoForTesting(std::optional<OsInfo> info);

} // namespace platform
