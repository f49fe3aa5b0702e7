// Datagrams through the HTTPS relay on loopback, against plain UDP echo in the same run:
// throughput (datagrams per second) and the round-trip latency the relay adds at the median.
#include "tunnel/WebSocketRelay.h"

#include "common/TestCertificates.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <future>

using namespace std::chrono_literals;

namespace {

// Echo servers live on their own thread with an event loop, like a real far end.
class EchoThread {
public:
    // The servers are built on the echo thread through a blocking queued call, so both ports are
    // listening before the constructor returns. Capturing `chain` by reference is fine because the
    // call blocks until the lambda finishes.
    explicit EchoThread(const testcerts::TestChain& chain) {
        m_context->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_context,
            [&] {
                m_ws = new QWebSocketServer(QStringLiteral("bench"), QWebSocketServer::SecureMode, m_context);
                m_ws->setSslConfiguration(chain.serverConfiguration());
                m_ws->listen(QHostAddress::LocalHost, 0);
                // Every pending connection is drained in one signal. Each socket is parented to
                // the server, so deleting the context also removes the socket, and each binary
                // message goes straight back to its sender.
                QObject::connect(m_ws, &QWebSocketServer::newConnection, m_ws, [this] {
                    while (QWebSocket* socket = m_ws->nextPendingConnection()) {
                        socket->setParent(m_ws);
                        QObject::connect(
                            socket, &QWebSocket::binaryMessageReceived, socket,
                            [socket](const QByteArray& message) { socket->sendBinaryMessage(message); });
                    }
                });
                m_udp = new QUdpSocket(m_context);
                m_udp->bind(QHostAddress::LocalHost, 0);
                // Every queued datagram is returned to the address and port it came from, which
                // lets one local socket receive its own echoes.
                QObject::connect(m_udp, &QUdpSocket::readyRead, m_udp, [this] {
                    while (m_udp->hasPendingDatagrams()) {
                        const QNetworkDatagram datagram = m_udp->receiveDatagram();
                        m_udp->writeDatagram(datagram.data(), datagram.senderAddress(),
                                             static_cast<quint16>(datagram.senderPort()));
                    }
                });
            },
            Qt::BlockingQueuedConnection);
    }
    // The context is deleted on its own thread, together with the servers and sockets it owns, and
    // only then is the thread stopped. The blocking call makes sure the deletion has finished
    // before quit.
    ~EchoThread() {
        QMetaObject::invokeMethod(
            m_context, [this] { delete m_context; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 webSocketPort() const { return m_ws->serverPort(); }
    quint16 udpPort() const { return m_udp->localPort(); }

private:
    QThread m_thread;
    // The context has no parent; the destructor deletes it.
    QObject* m_context = new QObject;
    QWebSocketServer* m_ws = nullptr;
    QUdpSocket* m_udp = nullptr;
};

struct Fixture {
    // Members are initialised in declaration order, so the chain exists before the echo thread
    // that reads it.
    testcerts::TestChain chain = testcerts::makeChain();
    EchoThread echo{chain};
    std::unique_ptr<VektamorWssRelay> relay;
    // The relay answers the local socket that sent last; every benchmark talks through this one.
    QUdpSocket peer;

    Fixture() {
        peer.bind(QHostAddress::LocalHost, 0);
        // 4 << 20 is 4 MiB of receive buffer, room for the in-flight window of echoes.
        peer.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
        relay = std::make_unique<VektamorWssRelay>(
            QUrl(QStringLiteral("wss://localhost:%1/bench").arg(echo.webSocketPort())), nullptr,
            chain.clientConfiguration());
        // The promise blocks until the start callback reports. The value is true only when no
        // error is passed, and a failed start aborts through qFatal.
        std::promise<bool> started;
        relay->start(5000ms, [&](std::optional<VektamorWssError> error) { started.set_value(!error); });
        if (!started.get_future().get())
            qFatal("relay did not start");
    }
};

Fixture& fixture() {
    // The fixture is built on first use and shared by every benchmark in this file, so the relay's
    // start-up falls outside any timed loop.
    static Fixture f;
    return f;
}

// This returns false only when nothing is queued and nothing arrives within 2000 ms. The
// datagram's content is discarded.
bool receiveOne(QUdpSocket& socket) {
    if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(2000))
        return false;
    socket.receiveDatagram();
    return true;
}

// Keeps a window of datagrams in flight against an echo at `port`: each iteration takes one echo
// back and sends one more, so the figure is the sustained rate, not one window's round trip.
void throughput(benchmark::State& state, quint16 port) {
    QUdpSocket& socket = fixture().peer;
    const QByteArray payload(200, 'd');
    constexpr int window = 64;
    for (int i = 0; i < window; ++i)
        socket.writeDatagram(payload, QHostAddress::LocalHost, port);
    for (auto _ : state) {
        if (!receiveOne(socket)) {
            state.SkipWithError("echo lost");
            return;
        }
        socket.writeDatagram(payload, QHostAddress::LocalHost, port);
    }
    // The window still in flight is drained so that leftover echoes do not reach the next
    // benchmark on the shared socket.
    for (int i = 0; i < window; ++i)
        receiveOne(socket);
    // Each iteration accounts for one echo received.
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainUdpEchoThroughput(benchmark::State& state) {
    throughput(state, fixture().echo.udpPort());
}
void BM_RelayThroughput(benchmark::State& state) {
    throughput(state, fixture().relay->localPort());
}

double medianRoundTripMicros(quint16 port, QUdpSocket& socket, int samples) {
    std::vector<double> rtts;
    const QByteArray payload(100, 'l');
    for (int i = 0; i < samples; ++i) {
        QElapsedTimer timer;
        timer.start();
        socket.writeDatagram(payload, QHostAddress::LocalHost, port);
        if (!receiveOne(socket))
            return -1;
        rtts.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
    }
    // nth_element puts the middle value in place without a full sort. With 200 samples, index 100
    // is taken, which is the upper of the two middle values.
    std::nth_element(rtts.begin(), rtts.begin() + static_cast<long>(rtts.size() / 2), rtts.end());
    return rtts[rtts.size() / 2];
}

// Alternates plain and relayed round trips so both see the same machine load.
void BM_RelayAddedLatency(benchmark::State& state) {
    QUdpSocket& socket = fixture().peer;
    // Medians are summed across rounds and divided by the round count at the end, so each counter
    // is an average of medians.
    double plain = 0, relayed = 0;
    int rounds = 0;
    for (auto _ : state) {
        const double plainRound = medianRoundTripMicros(fixture().echo.udpPort(), socket, 200);
        const double relayedRound = medianRoundTripMicros(fixture().relay->localPort(), socket, 200);
        if (plainRound < 0 || relayedRound < 0) {
            state.SkipWithError("echo lost");
            return;
        }
        plain += plainRound;
        relayed += relayedRound;
        ++rounds;
    }
    state.counters["plain_median_us"] = plain / rounds;
    state.counters["relay_median_us"] = relayed / rounds;
    // The added latency is the difference between the two averaged medians, not a median of
    // per-sample differences.
    state.counters["added_median_us"] = (relayed - plain) / rounds;
}

} // namespace

BENCHMARK(BM_PlainUdpEchoThroughput)->UseRealTime();
BENCHMARK(BM_RelayThroughput)->UseRealTime();
// Five iterations give five rounds of 200 plain and 200 relayed samples each.
BENCHMARK(BM_RelayAddedLatency)->UseRealTime()->Iterations(5);
