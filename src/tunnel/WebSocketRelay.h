#pragma once

#include "tunnel/HttpsFront.h"

#include <QSslConfiguration>
#include <QString>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class WssRelayCore;

// The relay's fixed delays; tests shorten them.
struct VektamorWssRelayTimings {
    std::chrono::milliseconds pingInterval{20000};
    std::chrono::milliseconds connectWatchdog{10000};
    std::vector<std::chrono::milliseconds> reconnectDelays{
        std::chrono::milliseconds(0),    std::chrono::milliseconds(250),  std::chrono::milliseconds(500),
        std::chrono::milliseconds(1000), std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)};
    // How long the owner found for a local sender is trusted before it is looked up again...
    std::chrono::milliseconds senderRecheck{2000};
    // ...and how long the sender may stay quiet before it is: when our peer's socket closes and
    // another user binds the same port, that user's datagrams come after a pause in the flow.
    std::chrono::milliseconds senderQuietGap{100};
    // The clock of both; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// The HTTPS transport of the tunnel: a UDP socket on 127.0.0.1 whose datagrams travel, one per
// binary message, over a TLS WebSocket to the HTTPS front, and back to the local peer: the last
// local socket of this user that sent one. Datagrams from other users' sockets are refused.
// All work runs on the relay's own thread; the public entries post to it. The owner may destroy
// the relay from inside its completion or log sink.
class VektamorWssRelay {
public:
    using Timings = VektamorWssRelayTimings;
    using Completion = std::function<void(std::optional<VektamorWssError>)>;
    using LogSink = std::function<void(const QString&)>;

    // `tls` is the TLS configuration of every connection; it always verifies the peer fully.
    VektamorWssRelay(QUrl url, LogSink log, QSslConfiguration tls = QSslConfiguration::defaultConfiguration(),
                     Timings timings = {});
    ~VektamorWssRelay();
    VektamorWssRelay(const VektamorWssRelay&) = delete;
    VektamorWssRelay& operator=(const VektamorWssRelay&) = delete;

    // Binds the local socket and opens the first connection. The completion runs exactly once, on
    // the relay's thread: without error when the first connection is ready, else with the error
    // that ended the start (the relay is then closed for good).
    void start(std::chrono::milliseconds timeout, Completion completion);
    // Closes the relay for good.
    void stop();
    // "udpIn=… wsOut=… wsIn=… connects=… errors=… dropped=… queued=… refused=… lastError=…";
    // dropped counts datagrams that found the waiting list or the WebSocket's unsent data full,
    // refused those from sockets of other users.
    QString stats() const;
    // The bound local port; valid once start has reported success.
    quint16 localPort() const { return m_localPort->load(); }
    // Test entry: fails the current connection as if it had ended with "test-drop".
    void dropConnection();

private:
    // The thread, the core and the port outlive the relay when it is destroyed on its own thread.
    QThread* m_thread;
    WssRelayCore* m_core = nullptr;
    std::shared_ptr<std::atomic<quint16>> m_localPort = std::make_shared<std::atomic<quint16>>(0);
};
