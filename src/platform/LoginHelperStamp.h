#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {

// The stamp that tells a launch at login from a launch by the user: "login-helper-timestamp.bin" in
// the application-group folder, exactly 8 bytes, a little-endian reading of rawUptimeNanoseconds().
// The launch the login item starts writes it; the launch test reads and deletes it.
inline constexpr auto loginHelperStampFileName = "login-helper-timestamp.bin";
inline constexpr std::uint64_t loginHelperStampMaxAgeNanoseconds = 20'000'000'000;

// Time since boot, not counting suspend, unaffected by clock adjustments; 0 when unreadable.
std::uint64_t rawUptimeNanoseconds();

// Writes `stamp` atomically (owner only). False when it could not be written.
bool writeLoginHelperStamp(const std::filesystem::path& folder, std::uint64_t stamp);

// True when the stamp holds exactly 8 bytes, is not later than `now` and at most 20 s older. A stamp
// that could be read is deleted whatever it holds; one that cannot be read is left alone.
bool consumeLoginHelperStamp(const std::filesystem::path& folder, std::uint64_t now);

} // namespace platform
