#pragma once

#include <atomic>
#include <thread>
#include <vector>

// The listed servers made reachable on this machine: for each, one loopback port open for TCP,
// where the route probes connect, and for UDP, where the tunnel stand-in sends its handshakes and
// keepalives and gets an answer to each. Served by one thread until destroyed.
class StubServers {
public:
    // Opens a port for each entry of `wanted`, in that order: the port named there, as the last run
    // kept it, or a fresh one (bindFreshPort) for 0 and for a port that is taken (for TCP or for
    // UDP). Empty ports() when any of them could not be opened.
    explicit StubServers(const std::vector<int>& wanted);
    ~StubServers();
    StubServers(const StubServers&) = delete;
    StubServers& operator=(const StubServers&) = delete;

    // The port each server answers on, in the order asked for.
    const std::vector<int>& ports() const { return m_ports; }
    // Starts answering; a no-op without ports.
    void start();

    // Size of the answer to every datagram, like a handshake response.
    static constexpr int answerBytes = 92;

private:
    // Opens TCP and UDP on `port` (0: one the kernel picks) into slot `index`: the port opened, or 0
    // with errno set.
    int open(std::size_t index, int port);
    void serve();

    std::vector<int> m_ports;
    std::vector<int> m_tcp;
    std::vector<int> m_udp;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};
