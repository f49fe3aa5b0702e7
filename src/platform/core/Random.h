#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Fills `out` with `length` bytes from the kernel's random source (getrandom).
// Returns false when the source fails; the buffer contents are then unspecified.
bool randomBytes(void* out, std::size_t length);

// Tests replace the source; pass an empty function to restore the kernel's.
using RandomSource = std::function<bool(void* out, std::size_t length)>;
void setRandomSourceForTesting(RandomSource source);

} // namespace platform
