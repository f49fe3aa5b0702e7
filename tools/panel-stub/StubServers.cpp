#include "StubServers.h"

#include "StubPorts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int openSocket(int type) {
    return ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

bool bindTo(int fd, int port) {
    const sockaddr_in address = loopback(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void closeAll(std::vector<int>& fds) {
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    fds.clear();
}

} // namespace

StubServers::StubServers(const std::vector<int>& wanted)
    : m_ports(wanted.size(), 0), m_tcp(wanted.size(), -1), m_udp(wanted.size(), -1) {
    // The kept ports first, so that a free port picked for another server is never one of them.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i] > 0 && wanted[i] <= 65535)
            open(i, wanted[i]);
    }
    bool complete = true;
    for (std::size_t i = 0; i < wanted.size() && complete; ++i) {
        // The same number for TCP and UDP; another pick when either is taken.
        if (m_ports[i] == 0)
            bindFreshPort([this, i](int port) { return open(i, port); });
        complete = m_ports[i] != 0;
    }
    if (!complete || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeAll(m_tcp);
        closeAll(m_udp);
        m_ports.clear();
    }
}

int StubServers::open(std::size_t index, int port) {
    const int tcp = openSocket(SOCK_STREAM);
    const int udp = openSocket(SOCK_DGRAM);
    // Address reuse for TCP only: the probes' connections this port closed in the last run (left
    // waiting in TIME_WAIT) do not keep it from opening again, while a port another program listens
    // on stays taken. UDP has no such wait, and with reuse two programs could share the port.
    const int yes = 1;
    int bound = 0;
    if (tcp >= 0 && udp >= 0 && ::setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
        bindTo(tcp, port) && (bound = boundPort(tcp)) != 0 && bindTo(udp, bound) && ::listen(tcp, 64) == 0) {
        m_tcp[index] = tcp;
        m_udp[index] = udp;
        m_ports[index] = bound;
        return bound;
    }
    const int error = errno;
    if (tcp >= 0)
        ::close(tcp);
    if (udp >= 0)
        ::close(udp);
    errno = error;
    return 0;
}

StubServers::~StubServers() {
    if (m_thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    closeAll(m_tcp);
    closeAll(m_udp);
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void StubServers::start() {
    if (!m_ports.empty() && !m_thread.joinable())
        m_thread = std::thread([this] { serve(); });
}

void StubServers::serve() {
    std::vector<pollfd> watched;
    for (int fd : m_tcp)
        watched.push_back({fd, POLLIN, 0});
    for (int fd : m_udp)
        watched.push_back({fd, POLLIN, 0});
    watched.push_back({m_wake[0], POLLIN, 0});
    char answer[answerBytes];
    std::memset(answer, 0, sizeof answer);
    answer[0] = 2; // a handshake response's message type
    while (true) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched.back().revents != 0)
            return;
        for (std::size_t i = 0; i + 1 < watched.size(); ++i) {
            if ((watched[i].revents & POLLIN) == 0)
                continue;
            const int fd = watched[i].fd;
            if (i < m_tcp.size()) {
                // A probe only measures the connect: close what was accepted at once.
                while (true) {
                    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client < 0)
                        break;
                    ::close(client);
                }
                continue;
            }
            while (true) {
                char datagram[2048];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got =
                    ::recvfrom(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (got < 0)
                    break;
                ::sendto(fd, answer, sizeof answer, 0, reinterpret_cast<const sockaddr*>(&from), length);
            }
        }
    }
}
