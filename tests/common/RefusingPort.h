#pragma once

#include "common/LoopbackSocket.h"

#include <QObject>
#include <QtGlobal>
#include <unistd.h>

// A loopback TCP port that refuses connections: bound but never listening, so a connect is answered
// at once with a reset, and nothing else on the machine can take the port (and answer) while this
// object lives, as it could a port that was only found free and closed again.
class RefusingPort : public QObject {
public:
    explicit RefusingPort(QObject* parent = nullptr) : QObject(parent), m_fd(bindLoopbackTcp(m_port)) {}
    ~RefusingPort() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when no port could be bound.
    quint16 port() const { return m_port; }

private:
    quint16 m_port = 0;
    int m_fd = -1;
};
