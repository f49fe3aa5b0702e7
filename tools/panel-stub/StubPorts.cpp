/*
 * Chooses loopback ports for the stub's kept listeners from a window just below the kernel's
 * ephemeral range, and falls back to ports the kernel picks.
 */
#include "StubPorts.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>

namespace {

constexpr PortRange kernelDefault{32768, 60999};
// Ports below this are the system's services'.
constexpr int lowestFreshPort = 1024;
constexpr int freshWindowSize = 12000;
constexpr int freshTries = 64;
// A TCP port the kernel picks may be taken for UDP: another pick then.
constexpr int kernelTries = 20;

} // namespace

PortRange ephemeralPortRange() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    PortRange range;
    // Two numbers such as "32768 60999" are taken as they are. A missing number, a low end under
    // 1, ends out of order or a high end past 65535 fall back to the default.
    if (!(in >> range.low >> range.high) || range.low < 1 || range.low > range.high || range.high > 65535)
        return kernelDefault;
    return range;
}

std::optional<PortRange> freshPortWindow(PortRange ephemeral) {
    // With the range starting at 32768 the window is 20768 to 32767. Starting at 1024 it would be
    // 1024 to 1023, which is empty, so nothing.
    const PortRange window{std::max(lowestFreshPort, ephemeral.low - freshWindowSize), ephemeral.low - 1};
    if (window.low > window.high)
        return std::nullopt;
    return window;
}

int bindFreshPort(const std::function<int(int port)>& bind) {
    if (const std::optional<PortRange> window = freshPortWindow(ephemeralPortRange())) {
        static std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> pick(window->low, window->high);
        for (int attempt = 0; attempt < freshTries; ++attempt) {
            if (const int port = bind(pick(random)); port != 0)
                return port;
            // Only a taken port earns another random pick; any other failure goes straight to the
            // kernel's choice.
            if (errno != EADDRINUSE)
                break;
        }
    }
    int port = 0;
    for (int attempt = 0; port == 0 && attempt < kernelTries; ++attempt)
        port = bind(0);
    return port;
}
