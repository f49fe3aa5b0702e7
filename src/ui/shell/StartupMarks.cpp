#include "ui/shell/StartupMarks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace startupmarks {

bool enabled() {
    static const bool on = std::getenv("VEKTAMOR_STARTUP_MARKS") != nullptr;
    return on;
}

void mark(const char* name) {
    if (!enabled())
        return;
    const auto nanoseconds = [](clockid_t clock) {
        timespec now{};
        clock_gettime(clock, &now);
        return static_cast<long long>(now.tv_sec) * 1000000000LL + static_cast<long long>(now.tv_nsec);
    };
    char line[128];
    const int length = std::snprintf(line, sizeof line, "vektamor-mark %s %lld %lld\n", name,
                                     nanoseconds(CLOCK_MONOTONIC), nanoseconds(CLOCK_PROCESS_CPUTIME_ID));
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) [[maybe_unused]]
        const ssize_t written = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
}

} // namespace startupmarks
