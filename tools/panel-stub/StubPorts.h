#pragma once

#include <functional>
#include <optional>

// A range of port numbers, both ends included.
struct PortRange {
    int low = 0;
    int high = 0;
};

// The ports the kernel hands out as the source ports of outgoing connections (and to a bind to port
// 0), as /proc/sys/net/ipv4/ip_local_port_range gives them; the kernel's default, 32768 to 60999,
// when it cannot be read or makes no sense.
PortRange ephemeralPortRange();

// Where fresh ports are picked from: the 12000 ports below `ephemeral`, none under 1024. Nothing
// when no such port is left.
std::optional<PortRange> freshPortWindow(PortRange ephemeral);

// A fresh loopback port for a listener the stub keeps from one run to the next. `bind` takes the
// port asked for (0: one the kernel picks) and gives the port it bound, or 0 with errno set.
//
// Ports are picked at random from freshPortWindow(), not by the kernel: a port the kernel hands
// out is one it may as well hand to any outgoing connection on this machine, and while the stub is
// down such a connection could take the port the next run wants back. A port below the range is
// only ever taken by a program that asks for it by number. A port that is in use is followed by
// another pick, a bounded number of times; then, or on any other error, the kernel picks. Gives
// the port bound, or 0 with errno set.
int bindFreshPort(const std::function<int(int port)>& bind);
