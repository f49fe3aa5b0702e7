#pragma once

#include "common/EventLoopWait.h"
#include "common/LoopbackSocket.h"

#include <QtGlobal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// A loopback listener whose accept queue is full, so that further connection attempts get no
// answer: a connect to port() runs into its time limit.
class BlackHoleListener {
public:
    BlackHoleListener() {
        m_listener = bindLoopbackTcp(m_port);
        ::listen(m_listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(fd);
        }
        // Once one has been taken into the queue, the queue is full.
        std::vector<pollfd> waiting;
        for (int fd : m_fillers)
            waiting.push_back({fd, POLLOUT, 0});
        ::poll(waiting.data(), waiting.size(), testsupport::kFailsafeMs);
    }
    ~BlackHoleListener() {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    BlackHoleListener(const BlackHoleListener&) = delete;
    BlackHoleListener& operator=(const BlackHoleListener&) = delete;

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};
