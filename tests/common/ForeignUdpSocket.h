#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// A UDP socket on 127.0.0.1 that belongs to another user: a child process takes that user's ids
// (which needs root), binds (to `port` when given), and sends datagrams on request until this
// object goes away. The child only makes system calls, as a fork of a threaded process must.
class ForeignUdpSocket {
public:
    explicit ForeignUdpSocket(uid_t user, quint16 port = 0) {
        int requests[2];
        int answers[2];
        if (::pipe2(requests, O_CLOEXEC) != 0)
            return;
        if (::pipe2(answers, O_CLOEXEC) != 0) {
            ::close(requests[0]);
            ::close(requests[1]);
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            runChild(user, port, requests[0], answers[1]);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        m_requests = requests[1];
        m_answers = answers[0];
        if (m_child < 0 || !readAll(m_answers, &m_port, sizeof m_port))
            m_port = 0;
    }
    ~ForeignUdpSocket() {
        if (m_requests >= 0)
            ::close(m_requests);
        if (m_answers >= 0)
            ::close(m_answers);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    ForeignUdpSocket(const ForeignUdpSocket&) = delete;
    ForeignUdpSocket& operator=(const ForeignUdpSocket&) = delete;

    // The bound port; 0 when the child could not take the user or bind.
    quint16 port() const { return m_port; }

    // Sends `data` (at most 1024 bytes) to 127.0.0.1:`target`; true once the child has sent it.
    bool sendTo(quint16 target, const QByteArray& data) {
        Request request{};
        request.port = target;
        request.length = static_cast<quint16>(std::min<qsizetype>(data.size(), sizeof request.data));
        std::memcpy(request.data, data.constData(), request.length);
        char sent = 0;
        return m_port != 0 && ::write(m_requests, &request, sizeof request) == sizeof request &&
               readAll(m_answers, &sent, 1) && sent == 1;
    }

private:
    struct Request {
        quint16 port;
        quint16 length;
        char data[1024];
    };

    static bool readAll(int fd, void* into, std::size_t size) {
        auto* bytes = static_cast<char*>(into);
        while (size > 0) {
            const ssize_t got = ::read(fd, bytes, size);
            if (got <= 0)
                return false;
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    static void writeAll(int fd, const void* data, std::size_t size) {
        // The parent sees a short answer as a failure.
        if (::write(fd, data, size) != static_cast<ssize_t>(size))
            return;
    }

    [[noreturn]] static void runChild(uid_t user, quint16 port, int requests, int answers) {
        quint16 bound = 0;
        int fd = -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t length = sizeof address;
        // The socket belongs to the user that creates it.
        if (::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0 &&
            (fd = ::socket(AF_INET, SOCK_DGRAM, 0)) >= 0 &&
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            bound = ntohs(address.sin_port);
        writeAll(answers, &bound, sizeof bound);
        Request request{};
        while (bound != 0 && readAll(requests, &request, sizeof request)) {
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            target.sin_port = htons(request.port);
            const char sent = ::sendto(fd, request.data, request.length, 0,
                                       reinterpret_cast<sockaddr*>(&target), sizeof target) == request.length
                                  ? 1
                                  : 0;
            writeAll(answers, &sent, 1);
        }
        ::_exit(0);
    }

    pid_t m_child = -1;
    int m_requests = -1;
    int m_answers = -1;
    quint16 m_port = 0;
};
