/*
 * Fills buffers with random bytes from getrandom, unless a test has installed another source. The
 * source is copied out under the mutex, so it runs without the lock held, and a replacement made
 * during a call does not affect that call.
 */
#include "platform/core/Random.h"

#include <cerrno>
#include <mutex>
#include <sys/random.h>

namespace platform {

namespace {

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

RandomSource& overrideSource() {
    static RandomSource source;
    return source;
}

bool kernelRandomBytes(void* out, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t filled = 0;
    // getrandom can return fewer bytes than asked for, so the loop continues from `filled`; EINTR
    // is retried, and any other error fails.
    while (filled < length) {
        // getrandom returns at most 32 MiB per call and may be interrupted by a signal.
        const ssize_t got = getrandom(bytes + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

bool randomBytes(void* out, std::size_t length) {
    // A zero length succeeds even when `out` is null.
    if (length == 0)
        return true;
    if (out == nullptr)
        return false;
    RandomSource source;
    {
        std::lock_guard lock(sourceMutex());
        source = overrideSource();
    }
    if (source)
        return source(out, length);
    return kernelRandomBytes(out, length);
}

void setRandomSourceForTesting(RandomSource source) {
    std::lock_guard lock(sourceMutex());
    overrideSource() = std::move(source);
}

} // namespace platform
