#include "StubServers.h"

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
    for (int fd : fds)
        ::close(fd);
    fds.clear();
}

} // namespace

StubServers::StubServers(int count) {
    // A TCP port the kernel picks, then the same number for UDP; another pick when that is taken.
    for (int attempt = 0; static_cast<int>(m_ports.size()) < count && attempt < count * 20; ++attempt) {
        const int tcp = openSocket(SOCK_STREAM);
        const int udp = openSocket(SOCK_DGRAM);
        int port = 0;
        if (tcp >= 0 && udp >= 0 && bindTo(tcp, 0) && (port = boundPort(tcp)) != 0 && bindTo(udp, port) &&
            ::listen(tcp, 64) == 0) {
            m_tcp.push_back(tcp);
            m_udp.push_back(udp);
            m_ports.push_back(port);
            continue;
        }
        if (tcp >= 0)
            ::close(tcp);
        if (udp >= 0)
            ::close(udp);
    }
    if (static_cast<int>(m_ports.size()) < count || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeAll(m_tcp);
        closeAll(m_udp);
        m_ports.clear();
    }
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
