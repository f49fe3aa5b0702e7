#pragma once

#include <atomic>
#include <thread>
#include <vector>

// The listed servers made reachable on this machine: for each, one loopback port (picked free)
// open for TCP, where the route probes connect, and for UDP, where the tunnel stand-in sends its
// handshakes and keepalives and gets an answer to each. Served by one thread until destroyed.
class StubServers {
public:
    // Opens `count` ports; empty ports() when any of them could not be opened.
    explicit StubServers(int count);
    ~StubServers();
    StubServers(const StubServers&) = delete;
    StubServers& operator=(const StubServers&) = delete;

    const std::vector<int>& ports() const { return m_ports; }
    // Starts answering; a no-op without ports.
    void start();

    // Size of the answer to every datagram, like a handshake response.
    static constexpr int answerBytes = 92;

private:
    void serve();

    std::vector<int> m_ports;
    std::vector<int> m_tcp;
    std::vector<int> m_udp;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};
