/*
 * Relays UDP datagrams between a loopback socket and a TLS WebSocket, one datagram per binary
 * message, on a thread of its own. The public relay object owns a QThread and a core object moved
 * onto it; each public entry posts a lambda to the core, while stats and destruction wait for it.
 * The core binds the UDP socket, opens the WebSocket and reports the first connection's outcome
 * through a one-shot start completion. Later losses reconnect lazily, only when datagrams wait,
 * stepping through the configured delays. Datagrams that arrive while no connection is ready wait
 * in a bounded list that the next connection flushes.
 */
#include "tunnel/WebSocketRelay.h"

#include "platform/LocalSocketOwner.h"

#include <QHash>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QWebSocket>
#include <cerrno>
#include <deque>
#include <utility>

namespace {

// When the waiting list is full, the oldest datagram is evicted and counted as dropped, so the
// newest traffic survives.
constexpr std::size_t pendingCapacity = 256;
// The largest UDP payload: it bounds each receive and is also the WebSocket's incoming frame and
// message limit.
constexpr qint64 maxDatagram = 65535;
// Bytes the WebSocket may hold unsent before further datagrams are dropped. Data that waits
// longer than a fraction of a second is of no use to the tunnel inside (its own timers resend),
// and 4 MiB is about a third of a second at 100 Mbit/s while still holding 64 datagrams of the
// largest size: enough to ride out a short stall of the front, and a bound on memory when it stops
// reading altogether.
constexpr qint64 maxBytesToWrite = 4 * 1024 * 1024;
// Owners remembered per local sender; past this the memory starts afresh.
constexpr qsizetype senderCacheCapacity = 64;

// QWebSocket::bytesToWrite counts only data not yet encrypted; once encrypted, the backlog waits
// in the TLS socket that the WebSocket keeps as its child.
qint64 unsentBytes(const QWebSocket& connection) {
    qint64 bytes = connection.bytesToWrite();
    // Only a direct child is searched; without one, the count is the WebSocket's own buffer alone.
    if (const auto* tls = connection.findChild<QSslSocket*>(QString(), Qt::FindDirectChildrenOnly))
        bytes += tls->encryptedBytesToWrite();
    return bytes;
}

// Turns a failed bind's socket error into the nearest errno value; any error not listed becomes
// EIO.
int errnoFor(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return EADDRNOTAVAIL;
    case QAbstractSocket::SocketResourceError:
        return ENOBUFS;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return EAFNOSUPPORT;
    default:
        return EIO;
    }
}

} // namespace

// Everything below runs on the relay's thread only.
class WssRelayCore : public QObject {
public:
    // The local port is shared with the public object so that it can be read from any thread
    // without posting.
    WssRelayCore(QUrl url, VektamorWssRelay::LogSink log, QSslConfiguration tls,
                 VektamorWssRelay::Timings timings, std::shared_ptr<std::atomic<quint16>> localPort)
        : m_url(std::move(url)), m_log(std::move(log)), m_tls(std::move(tls)), m_timings(std::move(timings)),
          m_localPort(std::move(localPort)) {
        // scheduleReconnect indexes the last entry, so the list must hold at least one delay; a
        // single zero delay makes every reconnect immediate.
        if (m_timings.reconnectDelays.empty())
            m_timings.reconnectDelays.push_back(std::chrono::milliseconds(0));
    }

    // Runs on the relay's thread, either posted by the public destructor or queued by it when it
    // is called on this thread.
    ~WssRelayCore() override {
        stopRelay();
        // A start still waiting when the relay goes away ends as its time-out would.
        finishStart(VektamorWssError::timeout());
    }

    // A closed core, or one whose bind fails, answers at once and keeps no completion. Otherwise
    // the completion waits for becameReady, fail or the timer below, whichever comes first, and
    // finishStart lets only the first of them call it.
    void start(std::chrono::milliseconds timeout, VektamorWssRelay::Completion completion) {
        if (m_closed) {
            completion(VektamorWssError::closed());
            return;
        }
        if (auto error = bindLocalSocket()) {
            completion(*error);
            return;
        }
        m_startCompletion = std::move(completion);
        connectFront();
        // The timer belongs to the core and dies with it; if it fires after success, the
        // completion is already gone and it does nothing.
        QTimer::singleShot(timeout, this, [this] {
            if (!m_startCompletion)
                return;
            stopRelay();
            finishStart(VektamorWssError::timeout());
        });
    }

    // Repeated calls do nothing, and m_closed blocks every later reconnect, read and start. The
    // UDP socket is disconnected from the core before closing, so no readyRead reaches a closed
    // core.
    void stopRelay() {
        if (m_closed)
            return;
        m_closed = true;
        m_ready = false;
        delete m_pingTimer;
        m_pingTimer = nullptr;
        if (m_connection) {
            QWebSocket* connection = m_connection;
            // m_connection is cleared before disposal, so any late handler comparing against it
            // sees a stale connection and returns.
            m_connection = nullptr;
            disposeOf(connection);
        }
        if (m_udp) {
            m_udp->disconnect(this);
            m_udp->close();
            m_udp->deleteLater();
            m_udp = nullptr;
        }
        m_pending.clear();
        m_senders.clear();
    }

    // Reads counters of the relay's thread; the public stats call runs it there.
    QString stats() const {
        return QStringLiteral("udpIn=%1 wsOut=%2 wsIn=%3 connects=%4 errors=%5 dropped=%6 queued=%7 "
                              "refused=%8 lastError=%9")
            .arg(m_udpIn)
            .arg(m_wsOut)
            .arg(m_wsIn)
            .arg(m_connects)
            .arg(m_errors)
            .arg(m_dropped)
            .arg(m_pending.size())
            .arg(m_refused)
            .arg(m_lastError ? *m_lastError : QStringLiteral("none"));
    }

    // Goes through fail, so during a start it ends the start, and afterwards it follows the normal
    // reconnect rules.
    void dropConnection() {
        if (m_connection)
            fail(m_connection, VektamorWssError::connection(QStringLiteral("test-drop")));
    }

private:
    std::optional<VektamorWssError> bindLocalSocket() {
        auto* udp = new QUdpSocket(this);
        if (!udp->bind(QHostAddress(QHostAddress::LocalHost), 0)) {
            const int error = errnoFor(udp->error());
            delete udp;
            return VektamorWssError::bind(error);
        }
        m_udp = udp;
        m_localPort->store(udp->localPort());
        connect(udp, &QUdpSocket::readyRead, this, &WssRelayCore::readDatagrams);
        return std::nullopt;
    }

    // Each attempt gets a fresh WebSocket. Every handler captures its own connection and compares
    // it with m_connection, so signals from a replaced connection are ignored.
    void connectFront() {
        if (m_closed)
            return;
        auto* connection = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
        connection->setProxy(QNetworkProxy::NoProxy);
        connection->setSslConfiguration(m_tls);
        // One message carries one datagram: anything larger is no datagram, and is not buffered.
        connection->setMaxAllowedIncomingFrameSize(maxDatagram);
        connection->setMaxAllowedIncomingMessageSize(maxDatagram);
        m_connection = connection;
        m_ready = false;

        connect(connection, &QWebSocket::connected, this, [this, connection] { becameReady(connection); });
        connect(connection, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this, connection](QAbstractSocket::SocketError) {
                    fail(connection, VektamorWssError::connection(connection->errorString()));
                });
        // A refused TLS connection reports disconnected before its error; decide once both
        // have been delivered, so the error's text wins over "closed".
        connect(connection, &QWebSocket::disconnected, this, [this, connection] {
            // The zero-delay timer lets a pending error signal run first; if that error already
            // failed this connection, m_connection has moved on and this returns.
            QTimer::singleShot(0, this, [this, connection] {
                if (connection != m_connection)
                    return;
                // UnknownSocketError means no error was recorded, so the close is reported as an
                // orderly close, the same as a remote close.
                const auto error = connection->error();
                if (error == QAbstractSocket::UnknownSocketError ||
                    error == QAbstractSocket::RemoteHostClosedError)
                    fail(connection, VektamorWssError::closed());
                else
                    fail(connection, VektamorWssError::connection(connection->errorString()));
            });
        });
        connect(connection, &QWebSocket::binaryMessageReceived, this,
                [this, connection](const QByteArray& message) {
                    // Empty messages are skipped, just as readDatagrams skips empty datagrams.
                    if (connection == m_connection && !message.isEmpty())
                        sendToPeer(message);
                });
        // Text messages and pongs are skipped; pings are answered by QWebSocket itself.

        QTimer::singleShot(m_timings.connectWatchdog, connection, [this, connection] {
            // The watchdog belongs to the connection and vanishes when the connection is deleted;
            // otherwise it fails an attempt that is not ready within connectWatchdog.
            if (connection == m_connection && !m_ready)
                fail(connection, VektamorWssError::timeout());
        });
        connection->open(QNetworkRequest(m_url));
    }

    // Resetting the attempt counter makes the next loss start again at the first reconnect delay.
    // Queued datagrams are sent before the start completion runs.
    void becameReady(QWebSocket* connection) {
        if (connection != m_connection)
            return;
        m_ready = true;
        m_attempt = 0;
        ++m_connects;
        startPings();
        flushPending();
        finishStart(std::nullopt);
    }

    // Stale connections, and those already failed, are ignored. During a start any failure is
    // final: the relay closes and the completion receives the error. Afterwards the relay
    // reconnects only if datagrams wait; otherwise the next datagram in readDatagrams triggers it.
    void fail(QWebSocket* connection, const VektamorWssError& error) {
        if (connection == nullptr || connection != m_connection)
            return;
        m_connection = nullptr;
        m_ready = false;
        ++m_errors;
        m_lastError = error.description();
        disposeOf(connection);

        if (m_startCompletion) {
            stopRelay();
            finishStart(error);
            return;
        }
        if (m_log)
            m_log(QStringLiteral("HTTPS transport: socket lost (%1), reconnecting when packets wait")
                      .arg(m_lastError ? *m_lastError : QStringLiteral("?")));
        if (!m_pending.empty())
            scheduleReconnect();
    }

    // Disconnects first so that the signals abort emits do not reach fail again; deleteLater
    // because this may run inside one of the connection's own signals.
    void disposeOf(QWebSocket* connection) {
        connection->disconnect(this);
        connection->abort();
        connection->deleteLater();
    }

    // The completion is moved out and cleared before it is called, so a completion that destroys
    // the relay or re-enters finds none and cannot run twice.
    void finishStart(std::optional<VektamorWssError> error) {
        if (!m_startCompletion)
            return;
        auto completion = std::move(m_startCompletion);
        m_startCompletion = nullptr;
        completion(std::move(error));
    }

    // At most one attempt is scheduled or open at a time. The attempt count picks the delay and
    // stays at the last entry: with the default delays, attempts 0 to 5 wait 0, 250, 500, 1000,
    // 2000 and 4000 ms, and every later attempt 4000 ms, until becameReady resets the count.
    void scheduleReconnect() {
        if (m_closed || m_connection || m_connecting)
            return;
        m_connecting = true;
        const std::size_t last = m_timings.reconnectDelays.size() - 1;
        const auto delay = m_timings.reconnectDelays[std::min<std::size_t>(m_attempt, last)];
        ++m_attempt;
        // The flag is cleared before the checks, so a relay closed in the meantime simply stays
        // idle.
        QTimer::singleShot(delay, this, [this] {
            m_connecting = false;
            if (!m_closed && !m_connection)
                connectFront();
        });
    }

    // Drains every pending datagram per readyRead, and stops if stopRelay ran during the loop, for
    // example when the log sink destroyed the relay.
    void readDatagrams() {
        while (!m_closed && m_udp && m_udp->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_udp->receiveDatagram(maxDatagram);
            if (!datagram.isValid())
                break;
            const QByteArray data = datagram.data();
            if (data.isEmpty())
                continue;
            const QHostAddress sender = datagram.senderAddress();
            const auto senderPort = static_cast<quint16>(datagram.senderPort());
            // Any local process can send to this port; only our own user's sockets may take the
            // tunnel's return traffic or put datagrams into it.
            if (!senderIsOurs(sender, senderPort)) {
                ++m_refused;
                // Only the first refusal is logged; later ones only raise the counter.
                if (m_refused == 1 && m_log)
                    m_log(QStringLiteral("HTTPS transport: refusing datagrams from a local socket that "
                                         "belongs to another user"));
                continue;
            }
            // The latest accepted sender becomes the peer that receives return traffic.
            m_peerAddress = sender;
            m_peerPort = senderPort;
            ++m_udpIn;
            if (m_ready && m_connection) {
                sendDatagram(m_connection, data);
            } else {
                // With 256 datagrams waiting, the next arrival evicts the oldest.
                if (m_pending.size() >= pendingCapacity) {
                    m_pending.pop_front();
                    ++m_dropped;
                }
                m_pending.push_back(data);
                // Each queued datagram asks for a reconnect; scheduleReconnect ignores the request
                // while an attempt is open or scheduled.
                scheduleReconnect();
            }
        }
    }

    // The owner is looked up again once the answer has aged, and whenever the sender has been
    // quiet for a moment; a steady flow costs one lookup per `senderRecheck`.
    bool senderIsOurs(const QHostAddress& address, quint16 port) {
        // An injected clock lets tests age the cached entries without waiting.
        const auto now = m_timings.clock ? m_timings.clock() : std::chrono::steady_clock::now();
        const auto key = std::make_pair(address, port);
        // A cached answer is reused only while it is younger than senderRecheck and the sender has
        // sent within senderQuietGap. With the defaults, a sender sending every 10 ms is looked up
        // once every 2 s, while one that pauses for 150 ms is looked up again on its next
        // datagram.
        if (const auto known = m_senders.find(key); known != m_senders.end() &&
                                                    now - known->checkedAt < m_timings.senderRecheck &&
                                                    now - known->lastSeen < m_timings.senderQuietGap) {
            known->lastSeen = now;
            return known->ours;
        }
        // A full cache is emptied at once rather than trimmed.
        if (m_senders.size() >= senderCacheCapacity)
            m_senders.clear();
        const bool ours =
            platform::localUdpSenderIsSameUser(address, port, m_udp->localAddress(), m_udp->localPort());
        // Inserting replaces any older entry for the same sender and resets both times.
        m_senders.insert(key, SenderOwner{ours, now, now});
        return ours;
    }

    // Sends one datagram as one message, unless the front has left too much unread.
    void sendDatagram(QWebSocket* connection, const QByteArray& data) {
        // The new datagram is counted too: with 100 bytes short of 4 MiB unsent, a 200-byte
        // datagram is dropped.
        if (unsentBytes(*connection) + data.size() > maxBytesToWrite) {
            ++m_dropped;
            return;
        }
        ++m_wsOut;
        connection->sendBinaryMessage(data);
    }

    void flushPending() {
        // The QPointer guards against the connection being deleted during the loop; the loop also
        // stops once a send leaves it replaced or not ready.
        QPointer<QWebSocket> connection = m_connection;
        while (m_ready && connection && connection == m_connection && !m_pending.empty()) {
            const QByteArray data = std::move(m_pending.front());
            m_pending.pop_front();
            sendDatagram(connection, data);
        }
    }

    // Return traffic is dropped until an accepted local sender has given a peer address.
    void sendToPeer(const QByteArray& data) {
        if (m_peerAddress.isNull() || !m_udp)
            return;
        ++m_wsIn;
        m_udp->writeDatagram(data, m_peerAddress, m_peerPort);
    }

    // The timer is created once and outlives reconnects; each tick pings only a ready connection,
    // and stopRelay deletes it.
    void startPings() {
        if (m_pingTimer)
            return;
        m_pingTimer = new QTimer(this);
        m_pingTimer->setTimerType(Qt::PreciseTimer);
        m_pingTimer->setInterval(m_timings.pingInterval);
        connect(m_pingTimer, &QTimer::timeout, this, [this] {
            if (m_ready && m_connection)
                m_connection->ping(QByteArray());
        });
        m_pingTimer->start();
    }

    const QUrl m_url;
    const VektamorWssRelay::LogSink m_log;
    const QSslConfiguration m_tls;
    VektamorWssRelay::Timings m_timings;
    std::shared_ptr<std::atomic<quint16>> m_localPort;

    QUdpSocket* m_udp = nullptr;
    QTimer* m_pingTimer = nullptr;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    struct SenderOwner {
        bool ours = false;
        std::chrono::steady_clock::time_point checkedAt; // when the owner was looked up
        std::chrono::steady_clock::time_point lastSeen;  // the sender's latest datagram
    };
    QHash<std::pair<QHostAddress, quint16>, SenderOwner> m_senders;
    QWebSocket* m_connection = nullptr;
    bool m_ready = false;
    bool m_connecting = false;
    std::size_t m_attempt = 0;
    std::deque<QByteArray> m_pending;
    bool m_closed = false;
    VektamorWssRelay::Completion m_startCompletion;
    quint64 m_udpIn = 0, m_wsOut = 0, m_wsIn = 0, m_connects = 0, m_errors = 0, m_dropped = 0, m_refused = 0;
    std::optional<QString> m_lastError;
};

// The core is moved to the new thread before the thread starts, so all of its slots and timers run
// there.
VektamorWssRelay::VektamorWssRelay(QUrl url, LogSink log, QSslConfiguration tls, Timings timings)
    : m_thread(new QThread) {
    m_thread->setObjectName(QStringLiteral("com.vektamor.wss-relay"));
    m_core =
        new WssRelayCore(std::move(url), std::move(log), std::move(tls), std::move(timings), m_localPort);
    m_core->moveToThread(m_thread);
    m_thread->start();
}

// The core is always deleted on its own thread, which owns its sockets and timers.
VektamorWssRelay::~VektamorWssRelay() {
    WssRelayCore* core = m_core;
    QThread* thread = m_thread;
    if (QThread::currentThread() == thread) {
        // Dropped from one of its own callbacks: close at once, and leave freeing the core and
        // ending the thread to the thread itself, after that callback has returned.
        core->stopRelay();
        // The thread deletes itself once its event loop ends; the queued lambda runs after the
        // current callback has returned, deletes the core, then ends the loop.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        QMetaObject::invokeMethod(
            core,
            [core, thread] {
                delete core;
                thread->quit();
            },
            Qt::QueuedConnection);
        return;
    }
    // From any other thread the caller blocks until the core is gone, then stops and joins the
    // thread.
    QMetaObject::invokeMethod(
        core, [core] { delete core; }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}

// The default connection queues across threads, so the core starts, and the completion runs, on
// the relay's thread.
void VektamorWssRelay::start(std::chrono::milliseconds timeout, Completion completion) {
    QMetaObject::invokeMethod(m_core, [core = m_core, timeout, completion = std::move(completion)]() mutable {
        core->start(timeout, std::move(completion));
    });
}

void VektamorWssRelay::stop() {
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->stopRelay(); });
}

// Waiting for itself on its own thread would deadlock, so a call from inside a relay callback
// reads the stats directly.
QString VektamorWssRelay::stats() const {
    QString result;
    const auto connection =
        QThread::currentThread() == m_thread ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    QMetaObject::invokeMethod(
        m_core, [core = m_core, &result] { result = core->stats(); }, connection);
    return result;
}

void VektamorWssRelay::dropConnection() {
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->dropConnection(); });
}
