/*
 * Tests a relay that carries UDP datagrams between a loopback socket and a TLS WebSocket front, in
 * both directions. It checks ordering, queuing and dropping, the counters in its stats() line,
 * reconnecting after failures, refusing senders owned by another user, size limits on incoming
 * messages, destruction from its own callbacks, stop, and failed starts. Each test builds a
 * FrontServer on the test thread, starts a relay through the fixture's startedRelay and drives it
 * with LocalPeer sockets. The relay's callbacks run on its own thread, so RelayProbe guards what
 * they record with a mutex, and most checks poll with waitUntil until the expected state appears.
 */
#include "tunnel/WebSocketRelay.h"

#include "common/EventLoopWait.h"
#include "common/ForeignUdpSocket.h"
#include "common/RefusingPort.h"
#include "common/TestCertificates.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace std::chrono_literals;

namespace {

using testsupport::waitUntil;

// What the far end does with each connection.
enum class ServerMode {
    // Sends each binary message back unchanged; it is also the switch's default branch, so
    // textAndEmptyFirst echoes once its greeting is sent.
    echo,
    // Closes normally when a binary message arrives and sends no answer; the relay is expected to
    // report this as lastError=closed.
    closeOnFirstMessage,
    // Aborts the connection with no close handshake when a binary message arrives.
    abortOnFirstMessage,
    // Sends a text message and an empty binary message on connecting, then echoes; the relay must
    // skip both without counting them or failing.
    textAndEmptyFirst,
    greetAndClose, // sends a message on connecting, then closes
    replySized     // answers each message with setReply's size, in frames of its frame size
};

// A TLS WebSocket server on 127.0.0.1 with a chain made for this test run.
class FrontServer : public QObject {
public:
    // Listens on an ephemeral loopback port (port 0), so url() is only meaningful after
    // construction; a failed listen records a failure but does not stop the test.
    explicit FrontServer(const testcerts::TestChain& chain, ServerMode mode = ServerMode::echo)
        : m_server(QStringLiteral("front"), QWebSocketServer::SecureMode), m_mode(mode) {
        m_server.setSslConfiguration(chain.serverConfiguration());
        // The handler runs on the thread that owns this object, so connections are only accepted
        // while that thread handles events, which waitWithoutEvents relies on.
        QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this] { accept(); });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }

    // Builds the wss URL from the port chosen when listening; the server never looks at the path
    // or query.
    QUrl url() const {
        return QUrl(QStringLiteral("wss://localhost:%1/relay?p=443").arg(m_server.serverPort()));
    }
    int connections() const { return m_connections; }
    int messages() const { return m_messages; }
    void setMode(ServerMode mode) { m_mode = mode; }
    // Read only in replySized mode, at each incoming message; with the 512 KiB default frame size
    // a 65536-byte reply fits in one frame, while 4096 splits it into 16.
    void setReply(qsizetype size, quint64 frameSize) {
        m_replySize = size;
        m_frameSize = frameSize;
    }

private:
    // Drains every pending connection in one call, since several may queue before the signal is
    // handled. Sockets are parented to the server so they live as long as it does; greetAndClose
    // sockets skip the message handler, so they never add to messages().
    void accept() {
        while (QWebSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            ++m_connections;
            if (m_mode == ServerMode::greetAndClose) {
                socket->sendBinaryMessage("unsolicited");
                socket->close(QWebSocketProtocol::CloseCodeNormal);
                continue;
            }
            if (m_mode == ServerMode::textAndEmptyFirst) {
                socket->sendTextMessage(QStringLiteral("hello"));
                socket->sendBinaryMessage(QByteArray());
            }
            // m_mode is read at each message, not captured, so setMode also changes how
            // connections that are already open answer.
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                             [this, socket](const QByteArray& message) {
                                 // Counted before the mode is acted on, so messages() includes a
                                 // message that caused a close or abort.
                                 ++m_messages;
                                 switch (m_mode) {
                                 case ServerMode::closeOnFirstMessage:
                                     socket->close(QWebSocketProtocol::CloseCodeNormal);
                                     return;
                                 case ServerMode::abortOnFirstMessage:
                                     socket->abort();
                                     return;
                                 case ServerMode::replySized:
                                     // Set before each send, so a 65536-byte reply with a 4096
                                     // frame size arrives as 16 frames; the relay must limit the
                                     // whole message, not each frame.
                                     socket->setOutgoingFrameSize(m_frameSize);
                                     socket->sendBinaryMessage(QByteArray(m_replySize, 'r'));
                                     return;
                                 default:
                                     socket->sendBinaryMessage(message);
                                 }
                             });
        }
    }

    QWebSocketServer m_server;
    ServerMode m_mode;
    // Counts accepted connections, greetAndClose ones included; tests use it to tell whether the
    // relay reconnected.
    int m_connections = 0;
    int m_messages = 0;
    qsizetype m_replySize = 0;
    quint64 m_frameSize = 512 * 1024;
};

// Collects the start completion and the log lines, which arrive on the relay's thread.
struct RelayProbe {
    // Guards all three fields; tests that read logLines directly lock it themselves.
    std::mutex mutex;
    bool completed = false;
    std::optional<VektamorWssError> error;
    QStringList logLines;

    // The callback captures this, so the probe must outlive every call the relay makes to it.
    VektamorWssRelay::Completion completion() {
        return [this](std::optional<VektamorWssError> result) {
            std::lock_guard lock(mutex);
            // A second call records a failure but still overwrites the stored result.
            EXPECT_FALSE(completed) << "start completion called twice";
            completed = true;
            error = std::move(result);
        };
    }
    VektamorWssRelay::LogSink log() {
        return [this](const QString& line) {
            std::lock_guard lock(mutex);
            logLines.append(line);
        };
    }
    // Polled from the test thread while the relay's thread may be writing, hence the lock.
    bool isCompleted() {
        std::lock_guard lock(mutex);
        return completed;
    }
};

// Waits that only a fault runs into.
constexpr std::chrono::milliseconds failsafe(testsupport::kFailsafeMs);

// Reconnects without the build's pauses; the connect watchdog only ends a hang.
VektamorWssRelay::Timings fastTimings() {
    // Fields not set here keep the Timings defaults; RelaySenderOwner asserts two of them, a 2000
    // ms sender recheck and a 100 ms quiet gap.
    VektamorWssRelay::Timings timings;
    timings.connectWatchdog = failsafe;
    // The first retry after a failure has no delay and later ones wait 20 and 40 ms; tests that
    // must not see a prompt retry replace this list.
    timings.reconnectDelays = {0ms, 20ms, 40ms};
    return timings;
}

// The tunnel engine's side: a UDP socket on loopback that talks to the relay.
struct LocalPeer {
    // Bound to an ephemeral loopback port, which the relay sees as the sender's port; the
    // peer-switching and takeover tests depend on that.
    QUdpSocket socket;
    quint16 relayPort;
    QList<QByteArray> received;

    explicit LocalPeer(quint16 port) : relayPort(port) {
        EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
        // The lambda has no context object and runs on the socket's thread, the test thread, only
        // while it handles events, so received is read there without locking.
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            // Drains every queued datagram, since one readyRead may stand for several.
            while (socket.hasPendingDatagrams())
                received.append(socket.receiveDatagram().data());
        });
    }
    // The write result is ignored, so a datagram that is not sent only shows up as a later wait
    // timing out.
    void send(const QByteArray& data) { socket.writeDatagram(data, QHostAddress::LocalHost, relayPort); }
};

// One chain for the whole run: making keys is the slow part.
const testcerts::TestChain& sharedChain() {
    // A function-local static built once on first use; FrontServer and every relay client take
    // their configurations from the same chain, so the client trusts the server.
    static const testcerts::TestChain chain = testcerts::makeChain();
    return chain;
}

class WebSocketRelay : public ::testing::Test {
protected:
    // Creates and starts the relay, waits for the start completion and records a failure if it
    // carried an error; the relay is returned either way.
    std::unique_ptr<VektamorWssRelay> startedRelay(const QUrl& url,
                                                   VektamorWssRelay::Timings timings = fastTimings()) {
        auto relay = std::make_unique<VektamorWssRelay>(url, probe.log(), sharedChain().clientConfiguration(),
                                                        timings);
        // failsafe is start's time limit; the probe's completion records the single result.
        relay->start(failsafe, probe.completion());
        EXPECT_TRUE(waitUntil([this] { return probe.isCompleted(); }));
        EXPECT_FALSE(probe.error) << probe.error->description().toStdString();
        return relay;
    }

    RelayProbe probe;
};

// Built without start(), with default Timings and configuration.
TEST_F(WebSocketRelay, NewRelayHasZeroStatistics) {
    VektamorWssRelay relay(QUrl("wss://localhost:1/x"), {});
    // The exact text is compared, so counter names, their order and lastError=none are part of
    // what the relay must produce.
    EXPECT_EQ(relay.stats(),
              "udpIn=0 wsOut=0 wsIn=0 connects=0 errors=0 dropped=0 queued=0 refused=0 lastError=none");
    EXPECT_EQ(relay.localPort(), 0);
}

TEST_F(WebSocketRelay, CarriesDatagramsBothWaysInOrder) {
    FrontServer server(sharedChain());
    auto relay = startedRelay(server.url());
    ASSERT_NE(relay->localPort(), 0);

    LocalPeer peer(relay->localPort());
    // A 1400-byte datagram checks that a near-MTU size passes intact alongside short ones.
    const QList<QByteArray> sent{"one", "two", QByteArray(1400, 'x')};
    for (const QByteArray& datagram : sent)
        peer.send(datagram);
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == sent.size(); }));
    EXPECT_EQ(peer.received, sent);
    // Each datagram counts once in udpIn, once in wsOut when sent to the front and once in wsIn
    // when the echo returns, all over one connection.
    EXPECT_EQ(relay->stats(),
              "udpIn=3 wsOut=3 wsIn=3 connects=1 errors=0 dropped=0 queued=0 refused=0 lastError=none");
}

TEST_F(WebSocketRelay, DatagramsWaitingForAConnectionAreFlushedInOrder) {
    FrontServer server(sharedChain());
    auto timings = fastTimings();
    // A single 300 ms delay leaves time to queue all three datagrams before the reconnect, so they
    // go out as a backlog.
    timings.reconnectDelays = {300ms};
    auto relay = startedRelay(server.url(), timings);
    LocalPeer peer(relay->localPort());
    peer.send("first");
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 1; }));

    // Ends the WebSocket with the reason test-drop, which then appears as lastError and in the log
    // line checked below.
    relay->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return relay->stats().contains("errors=1"); }));
    EXPECT_TRUE(relay->stats().contains("lastError=test-drop"));

    peer.send("a");
    peer.send("b");
    peer.send("c");
    // Four echoes show the backlog was sent in arrival order after the reconnect.
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 4; }));
    EXPECT_EQ(peer.received, (QList<QByteArray>{"first", "a", "b", "c"}));
    // The first connection and the single reconnect.
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(relay->stats(),
              "udpIn=4 wsOut=4 wsIn=4 connects=2 errors=1 dropped=0 queued=0 refused=0 lastError=test-drop");
    // Held until the end of the test, so the relay's thread cannot append while logLines is read.
    std::lock_guard lock(probe.mutex);
    EXPECT_TRUE(
        probe.logLines.contains("HTTPS transport: socket lost (test-drop), reconnecting when packets wait"));
}

TEST_F(WebSocketRelay, FullQueueDropsTheOldestDatagram) {
    FrontServer server(sharedChain());
    auto timings = fastTimings();
    timings.reconnectDelays = {std::chrono::hours(1)}; // never within the test
    auto relay = startedRelay(server.url(), timings);
    LocalPeer peer(relay->localPort());
    peer.send("warm-up");
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 1; }));
    // With the connection gone and no retry due, every further datagram stays queued.
    relay->dropConnection();

    // Paced, so that the kernel's receive buffer never drops one before the relay reads it.
    for (int i = 0; i < 257; ++i) {
        // 257 datagrams are one more than the queue's 256 places, so the stats end with 256 queued
        // and 1 dropped.
        peer.send(QByteArray::number(i));
        // udpIn counts from 2 because the warm-up was the first; the trailing space keeps "udpIn=2
        // " from matching "udpIn=25 ".
        const QString expected = QStringLiteral("udpIn=%1 ").arg(i + 2);
        ASSERT_TRUE(waitUntil([&] { return relay->stats().startsWith(expected); }));
    }
    EXPECT_TRUE(relay->stats().contains("dropped=1 queued=256"));
}

// With nothing queued, a failure must not start a connection of its own; only a new datagram does.
TEST_F(WebSocketRelay, FailureWithNothingPendingWaitsForTheNextDatagram) {
    FrontServer server(sharedChain());
    auto relay = startedRelay(server.url());
    relay->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return relay->stats().contains("errors=1"); }));
    // Each stats() waits its turn on the relay's thread, so a reconnect the failure had set going
    // (its first delay is 0) has begun by the second; what reached the front meanwhile is handled.
    relay->stats();
    // Lets the front, which lives on this thread, accept anything that reached it, so a premature
    // reconnect would show in connections() below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(relay->stats().contains("connects=1 errors=1"));
    EXPECT_EQ(server.connections(), 1);

    LocalPeer peer(relay->localPort());
    // Only this datagram makes the relay connect again.
    peer.send("wake");
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 1; }));
    EXPECT_EQ(server.connections(), 2);
}

// A normal close from the front counts as an error, with lastError closed.
TEST_F(WebSocketRelay, CloseFrameFromTheFrontReadsAsClosed) {
    FrontServer server(sharedChain(), ServerMode::closeOnFirstMessage);
    auto relay = startedRelay(server.url());
    LocalPeer peer(relay->localPort());
    peer.send("bye");
    ASSERT_TRUE(waitUntil([&] { return relay->stats().contains("errors=1"); }));
    EXPECT_TRUE(relay->stats().endsWith("lastError=closed"));
}

TEST_F(WebSocketRelay, AbortedConnectionIsCountedAndReconnectedForWaitingDatagrams) {
    FrontServer server(sharedChain(), ServerMode::abortOnFirstMessage);
    auto relay = startedRelay(server.url());
    LocalPeer peer(relay->localPort());
    peer.send("boom");
    ASSERT_TRUE(waitUntil([&] { return relay->stats().contains("errors=1"); }));
    // Switched after the abort is counted, so the connection made for "again" echoes it.
    server.setMode(ServerMode::echo);
    peer.send("again");
    ASSERT_TRUE(waitUntil([&] { return peer.received.contains("again"); }));
    // connects=2 shows the waiting datagram caused a new connection instead of reusing the aborted
    // one.
    EXPECT_TRUE(relay->stats().contains("connects=2"));
}

TEST_F(WebSocketRelay, TextAndEmptyMessagesAreSkipped) {
    FrontServer server(sharedChain(), ServerMode::textAndEmptyFirst);
    auto relay = startedRelay(server.url());
    LocalPeer peer(relay->localPort());
    peer.send("data");
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 1; }));
    EXPECT_EQ(peer.received.front(), "data");
    // wsIn=1 shows the text message and the empty binary message were not counted, and errors=0
    // that neither ended the connection.
    EXPECT_TRUE(relay->stats().contains("wsIn=1 connects=1 errors=0"));
}

TEST_F(WebSocketRelay, MessageBeforeAnyLocalDatagramIsDroppedUncounted) {
    FrontServer server(sharedChain(), ServerMode::greetAndClose);
    auto relay = startedRelay(server.url());
    // The close follows the greeting on the connection: once it is seen, so was the greeting.
    ASSERT_TRUE(waitUntil([&] { return relay->stats().contains("errors=1"); }));
    // The greeting did not count in wsIn, since no local peer had sent anything yet.
    EXPECT_TRUE(relay->stats().contains("wsIn=0 connects=1 errors=1"));
    EXPECT_TRUE(relay->stats().endsWith("lastError=closed"));

    // Nor is it handed to the peer that turns up later.
    server.setMode(ServerMode::echo);
    // The front was switched to echo first, so the reconnect this peer triggers answers it.
    LocalPeer peer(relay->localPort());
    peer.send("mine");
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 1; }));
    EXPECT_EQ(peer.received, QList<QByteArray>{"mine"});
    // wsIn=1 shows the earlier greeting was discarded, not held back for this peer.
    EXPECT_TRUE(relay->stats().startsWith("udpIn=1 wsOut=1 wsIn=1 "));
}

TEST_F(WebSocketRelay, ThePeerIsTheLastLocalSender) {
    FrontServer server(sharedChain());
    auto relay = startedRelay(server.url());
    LocalPeer first(relay->localPort());
    first.send("one");
    ASSERT_TRUE(waitUntil([&] { return first.received.size() == 1; }));
    // The tunnel engine moved to a new socket: replies follow it, and follow it back.
    LocalPeer second(relay->localPort());
    second.send("two");
    ASSERT_TRUE(waitUntil([&] { return second.received.size() == 1; }));
    first.send("three");
    ASSERT_TRUE(waitUntil([&] { return first.received.size() == 2; }));
    EXPECT_EQ(first.received, (QList<QByteArray>{"one", "three"}));
    EXPECT_EQ(second.received, (QList<QByteArray>{"two"}));
    EXPECT_TRUE(relay->stats().startsWith("udpIn=3 wsOut=3 wsIn=3"));
}

// Any user other than the test's own, which is root whenever these tests run.
constexpr uid_t otherUser = 65534; // nobody

TEST_F(WebSocketRelay, DatagramsFromAnotherUsersSocketAreRefusedAndCounted) {
    // Binding a socket as another user needs root.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to send from a socket of another user";
    FrontServer server(sharedChain());
    auto relay = startedRelay(server.url());
    ForeignUdpSocket intruder(otherUser);
    ASSERT_NE(intruder.port(), 0);
    LocalPeer peer(relay->localPort());

    // Sending first does not make it the peer, and neither does sending later.
    ASSERT_TRUE(intruder.sendTo(relay->localPort(), "theirs"));
    // The surrounding spaces keep refused=1 from matching refused=10 or similar.
    ASSERT_TRUE(waitUntil([&] { return relay->stats().contains(" refused=1 "); }))
        << relay->stats().toStdString();
    peer.send("mine");
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 1; }));
    ASSERT_TRUE(intruder.sendTo(relay->localPort(), "theirs again"));
    ASSERT_TRUE(waitUntil([&] { return relay->stats().contains(" refused=2 "); }));
    peer.send("mine again");
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 2; }));

    EXPECT_EQ(peer.received, (QList<QByteArray>{"mine", "mine again"}));
    // Only the peer's two datagrams reached the front; the intruder's were neither forwarded nor
    // counted in udpIn.
    EXPECT_EQ(server.messages(), 2);
    EXPECT_TRUE(relay->stats().startsWith("udpIn=2 wsOut=2 wsIn=2"));
    std::lock_guard lock(probe.mutex);
    // Logged once although two were refused, so repeated refusals do not fill the log.
    EXPECT_EQ(probe.logLines.count(
                  "HTTPS transport: refusing datagrams from a local socket that belongs to another user"),
              1);
}

TEST_F(WebSocketRelay, APortTakenOverByAnotherUserIsCheckedAgain) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to send from a socket of another user";
    FrontServer server(sharedChain());
    auto timings = fastTimings();
    // A zero recheck makes the relay look up the owner of a known sender again, so another user
    // reusing the same port is caught.
    timings.senderRecheck = 0ms;
    auto relay = startedRelay(server.url(), timings);
    quint16 port = 0;
    {
        // This socket closes at the end of the block, freeing its port for the intruder to bind.
        LocalPeer peer(relay->localPort());
        port = peer.socket.localPort();
        peer.send("mine");
        ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 1; }));
    }
    // Same address and port as the old peer, so only the socket's owner tells them apart.
    ForeignUdpSocket intruder(otherUser, port);
    ASSERT_EQ(intruder.port(), port);
    ASSERT_TRUE(intruder.sendTo(relay->localPort(), "theirs"));
    ASSERT_TRUE(waitUntil([&] { return relay->stats().contains(" refused=1 "); }));
    EXPECT_TRUE(relay->stats().startsWith("udpIn=1 wsOut=1 wsIn=1"));
}

// Waits for `done` without running this thread's event loop, so the front, which lives on this
// thread, reads nothing meanwhile.
bool waitWithoutEvents(const std::function<bool()>& done) {
    // Has its own failsafe deadline, since waitUntil cannot be used here.
    QDeadlineTimer deadline(testsupport::kFailsafeMs);
    // stats() is answered on the relay's thread, so this thread busy-waits and yields while the
    // front's buffers fill unread.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

// Finds a name=value field in the space-separated stats line and parses its value; a missing field
// records a failure and returns 0. For "dropped" in "... dropped=7 queued=0 ...", the field
// "dropped=7" matches and mid(8) gives 7. Appending '=' keeps "ws" from matching "wsOut".
quint64 counter(const QString& stats, const QString& name) {
    for (const QString& field : stats.split(QLatin1Char(' ')))
        if (field.startsWith(name + QLatin1Char('=')))
            return field.mid(name.size() + 1).toULongLong();
    ADD_FAILURE() << "no " << name.toStdString() << " in " << stats.toStdString();
    return 0;
}

TEST_F(WebSocketRelay, DataTheFrontDoesNotReadIsCappedAndTheRestDropped) {
    FrontServer server(sharedChain());
    auto relay = startedRelay(server.url());
    LocalPeer peer(relay->localPort());
    peer.send("hello");
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 1; }));

    // Far more than the socket buffers of both ends and the relay's cap together.
    const QByteArray datagram(60000, 'x');
    constexpr int count = 1000;
    for (int i = 0; i < count; ++i) {
        peer.send(datagram);
        // Paced, so that the kernel's receive buffer never drops one before the relay reads it.
        const QString expected = QStringLiteral("udpIn=%1 ").arg(i + 2);
        // waitWithoutEvents keeps the front from reading, so the relay's outgoing data backs up
        // until it reaches its cap and must drop.
        ASSERT_TRUE(waitWithoutEvents([&] { return relay->stats().startsWith(expected); }));
    }
    const QString stats = relay->stats();
    const quint64 dropped = counter(stats, QStringLiteral("dropped"));
    EXPECT_GT(dropped, 0u) << stats.toStdString();
    // Every datagram is either sent or dropped: wsOut plus dropped equals 1001, counting "hello".
    EXPECT_EQ(counter(stats, QStringLiteral("wsOut")) + dropped, count + 1u) << stats.toStdString();
    // Reaching the cap drops data but must not end the connection.
    EXPECT_EQ(counter(stats, QStringLiteral("errors")), 0u);
}

// One row: the size of the front's reply, the frame size it goes out in, and whether the relay
// should hand it on.
struct IncomingSize {
    const char* name;
    qsizetype size;
    quint64 frameSize;
    bool delivered;
};

class RelayIncomingSize : public WebSocketRelay, public ::testing::WithParamInterface<IncomingSize> {};

// Each reply is either delivered whole or ends the connection with nothing delivered and nothing
// counted in wsIn.
TEST_P(RelayIncomingSize, MessagesLargerThanADatagramEndTheConnection) {
    FrontServer server(sharedChain(), ServerMode::replySized);
    server.setReply(GetParam().size, GetParam().frameSize);
    auto relay = startedRelay(server.url());
    LocalPeer peer(relay->localPort());
    peer.send("ask");
    if (GetParam().delivered) {
        ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 1; }));
        EXPECT_EQ(peer.received.front().size(), GetParam().size);
        EXPECT_TRUE(relay->stats().contains("wsIn=1 connects=1 errors=0"));
    } else {
        ASSERT_TRUE(waitUntil([&] { return relay->stats().contains("errors=1"); }));
        EXPECT_TRUE(relay->stats().contains("wsIn=0"));
        EXPECT_TRUE(peer.received.isEmpty());
    }
}

// 65507 is the largest IPv4 UDP payload (65535 minus 20 bytes of IP header and 8 of UDP header),
// so it is delivered. 65536 is refused whether it comes in one frame or in sixteen 4096-byte
// frames, and 8 MiB checks a message far over the limit. Each row's name becomes the test name's
// suffix.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RelayIncomingSize,
    ::testing::Values(IncomingSize{"largestUdpPayload", 65507, 512 * 1024, true},
                      IncomingSize{"oneFrameOverTheLargestDatagram", 65536, 512 * 1024, false},
                      IncomingSize{"smallFramesOverTheLargestDatagram", 65536, 4096, false},
                      IncomingSize{"hugeMessage", 8 * 1024 * 1024, 512 * 1024, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An owner that drops the relay from inside one of its callbacks, on the relay's own thread.
struct SelfDestroyingOwner {
    // Reset from a relay callback on the relay's thread, while the test thread only polls
    // destroyed.
    std::unique_ptr<VektamorWssRelay> relay;
    // Armed by the test so that only the first log line after that destroys the relay;
    // exchange(false) disarms it at once, so later lines do nothing.
    std::atomic<bool> destroyInLog{false};
    std::atomic<bool> destroyed{false};
    // Saved before the reset, so the test can check the port is freed once the relay is gone.
    std::atomic<quint16> port{0};

    // Reads the port first, since relay is null afterwards; destroyed is set last, so the test
    // only sees it after reset returned.
    void destroy() {
        port = relay->localPort();
        relay.reset();
        destroyed = true;
    }
};

// The relay's socket is closed once its thread has freed it.
// A fresh socket for each try: one whose bind failed is no longer unconnected and refuses to bind
// again.
bool portReleased(quint16 port) {
    return waitUntil([&] {
        // Binding succeeds only when no socket holds the port; this socket closes as it leaves
        // scope, so the check does not keep the port itself.
        QUdpSocket socket;
        return socket.bind(QHostAddress::LocalHost, port);
    });
}

TEST_F(WebSocketRelay, CanBeDestroyedFromItsStartCompletion) {
    FrontServer server(sharedChain());
    SelfDestroyingOwner owner;
    owner.relay = std::make_unique<VektamorWssRelay>(server.url(), probe.log(),
                                                     sharedChain().clientConfiguration(), fastTimings());
    // The completion ignores its result and destroys the relay inside its own call.
    owner.relay->start(failsafe, [&owner](std::optional<VektamorWssError>) { owner.destroy(); });
    ASSERT_TRUE(waitUntil([&] { return owner.destroyed.load(); }));
    EXPECT_TRUE(portReleased(owner.port));
}

TEST_F(WebSocketRelay, CanBeDestroyedFromItsLog) {
    FrontServer server(sharedChain());
    SelfDestroyingOwner owner;
    owner.relay = std::make_unique<VektamorWssRelay>(
        server.url(),
        [&owner](const QString&) {
            if (owner.destroyInLog.exchange(false))
                owner.destroy();
        },
        sharedChain().clientConfiguration(), fastTimings());
    owner.relay->start(failsafe, probe.completion());
    ASSERT_TRUE(waitUntil([&] { return probe.isCompleted(); }));
    LocalPeer peer(owner.relay->localPort());
    peer.send("waiting");
    ASSERT_TRUE(waitUntil([&] { return peer.received.size() == 1; }));

    // Armed only now, so the log lines written during start did not destroy the relay early.
    owner.destroyInLog = true;
    owner.relay->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return owner.destroyed.load(); }));
    EXPECT_TRUE(portReleased(owner.port));
}

TEST_F(WebSocketRelay, StopClosesForGood) {
    FrontServer server(sharedChain());
    auto relay = startedRelay(server.url());
    const quint16 port = relay->localPort();
    relay->stop();
    // The local socket is closed: nothing sent to the port can reach the relay any more.
    EXPECT_TRUE(portReleased(port));
    // stats() still answers after stop; queued=0 shows nothing was left waiting.
    EXPECT_TRUE(relay->stats().startsWith("udpIn=0 "));
    EXPECT_TRUE(relay->stats().contains(" queued=0 "));
    // stop did not connect again.
    EXPECT_EQ(server.connections(), 1);

    RelayProbe again;
    // A stopped relay does not start again; its start fails with closed. A fresh probe keeps the
    // fixture's "called twice" check out of this.
    relay->start(failsafe, again.completion());
    ASSERT_TRUE(waitUntil([&] { return again.isCompleted(); }));
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->description(), "closed");
}

struct StartFailure {
    const char* name;
    // Builds the server to connect to and returns its URL; anything it creates is parented to
    // keepAlive, so it lasts to the end of the test.
    std::function<QUrl(QObject& keepAlive)> server;
    // Makes the client trust a different root, so the real front's certificate fails verification.
    bool trustOtherRoot;
    std::optional<QString> expected; // nothing: any connection error text
    bool shortWatchdog = false;      // for a peer that never finishes: it ends the start
};

class RelayStartFailure : public WebSocketRelay, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(RelayStartFailure, EndsTheStartWithTheErrorAndCloses) {
    // Declared first, so it is destroyed after the relay.
    QObject keepAlive;
    const QUrl url = GetParam().server(keepAlive);
    auto timings = fastTimings();
    // 300 ms ends the hung handshake well before the failsafe start limit, so the error must come
    // from the watchdog as timeout.
    if (GetParam().shortWatchdog)
        timings.connectWatchdog = 300ms;
    // Used only when trustOtherRoot is set.
    const testcerts::TestChain other = testcerts::makeChainWithOtherRoot();
    VektamorWssRelay relay(url, probe.log(),
                           GetParam().trustOtherRoot ? other.clientConfiguration()
                                                     : sharedChain().clientConfiguration(),
                           timings);
    relay.start(failsafe, probe.completion());
    ASSERT_TRUE(waitUntil([&] { return probe.isCompleted(); }));
    ASSERT_TRUE(probe.error);
    const QString description = probe.error->description();
    // For rows without fixed text, the error must be a real connection error, not empty text, a
    // timeout or a close.
    if (GetParam().expected)
        EXPECT_EQ(description, *GetParam().expected);
    else
        EXPECT_FALSE(description.isEmpty() || description == "timeout" || description == "closed")
            << description.toStdString();
    // A failed start counts one error, like a lost connection.
    EXPECT_TRUE(relay.stats().contains("errors=1"));
}

QUrl silentTlsServer(QObject& keepAlive) {
    // A plain TCP listener behind a wss URL, so the client's TLS handshake gets no answer.
    auto* server = new QTcpServer(&keepAlive);
    EXPECT_TRUE(server->listen(QHostAddress::LocalHost, 0));
    // Accepts and never speaks: TLS never completes.
    QObject::connect(server, &QTcpServer::newConnection, server, [server] {
        // Parenting keeps the accepted sockets open, so the connection hangs instead of closing.
        while (QTcpSocket* socket = server->nextPendingConnection())
            socket->setParent(server);
    });
    return QUrl(QStringLiteral("wss://localhost:%1/relay").arg(server->serverPort()));
}

QUrl closedPort(QObject& keepAlive) {
    auto* refusing = new RefusingPort(&keepAlive);
    EXPECT_NE(refusing->port(), 0);
    return QUrl(QStringLiteral("wss://127.0.0.1:%1/relay").arg(refusing->port()));
}

QUrl realFront(QObject& keepAlive) {
    // Owned by keepAlive through setParent, so the echo front outlives this function.
    auto* server = new FrontServer(sharedChain(), ServerMode::echo);
    server->setParent(&keepAlive);
    return server->url();
}

// Each row's name becomes the test name's suffix; only tlsNeverFinishes expects fixed error text.
INSTANTIATE_TEST_SUITE_P(Starts, RelayStartFailure,
                         ::testing::Values(StartFailure{"tlsNeverFinishes", silentTlsServer, false,
                                                        QStringLiteral("timeout"), true},
                                           StartFailure{"closedPort", closedPort, false, std::nullopt},
                                           StartFailure{"untrustedAuthority", realFront, true, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// ---------------------------------------------------------------------------------------------
// A sender's owner after a pause: our peer's socket closes, another user binds the same port and
// sends. Time runs on a manual clock, so the pause is exact whatever the machine's speed.

namespace {

// Steady time that moves only when the test says so; read on the relay's thread.
class ManualSteadyClock {
public:
    // The callable reads the atomic offset, so the relay's thread sees each advance without
    // locking; the clock must outlive any relay using it.
    std::function<std::chrono::steady_clock::time_point()> function() {
        return [this] { return m_start + std::chrono::nanoseconds(m_offset.load()); };
    }
    // Stores nanoseconds: advance(100ms) adds 100000000.
    void advance(std::chrono::milliseconds by) { m_offset += std::chrono::nanoseconds(by).count(); }

private:
    // Readings start from a real steady time and only ever grow.
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> m_offset{0};
};

struct TakeOver {
    const char* name;
    int peerDatagrams; // sent by our peer, one every `peerEvery`
    std::chrono::milliseconds peerEvery;
    std::chrono::milliseconds pause; // from the peer's last datagram to the other user's first
};

class RelaySenderOwner : public WebSocketRelay, public ::testing::WithParamInterface<TakeOver> {};

TEST_P(RelaySenderOwner, APortTakenOverAfterAPauseOrOnceTheAnswerAgedIsRefused) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to send from a socket of another user";
    const TakeOver row = GetParam();
    ManualSteadyClock clock;
    FrontServer server(sharedChain());
    auto timings = fastTimings();
    timings.clock = clock.function();
    // Pins the defaults the rows are built around, so a change in them fails here instead of in
    // the rows' outcomes.
    ASSERT_EQ(timings.senderRecheck, 2000ms);
    ASSERT_EQ(timings.senderQuietGap, 100ms);
    auto relay = startedRelay(server.url(), timings);
    quint16 port = 0;
    {
        LocalPeer peer(relay->localPort());
        port = peer.socket.localPort();
        for (int i = 0; i < row.peerDatagrams; ++i) {
            // The first datagram goes at the start time and each later one peerEvery after the one
            // before; each send waits for its echo, so the relay has seen it before the clock
            // moves.
            if (i > 0)
                clock.advance(row.peerEvery);
            peer.send(QByteArray::number(i));
            ASSERT_TRUE(waitUntil([&] { return peer.received.size() == qsizetype(i) + 1; }));
        }
    }
    ForeignUdpSocket intruder(otherUser, port);
    ASSERT_EQ(intruder.port(), port);
    // The pause is applied after the intruder binds and before it sends.
    clock.advance(row.pause);
    ASSERT_TRUE(intruder.sendTo(relay->localPort(), "theirs"));
    ASSERT_TRUE(waitUntil([&] { return relay->stats().contains(" refused=1 "); }))
        << relay->stats().toStdString();
    // udpIn and wsOut equal the peer's count, so the intruder's datagram was neither counted nor
    // forwarded.
    const QString carried = QStringLiteral("udpIn=%1 wsOut=%1 ").arg(row.peerDatagrams);
    EXPECT_TRUE(relay->stats().startsWith(carried)) << relay->stats().toStdString();
    EXPECT_EQ(server.messages(), row.peerDatagrams);
}

// afterAPause sends one datagram, then pauses 100 ms, equal to the quiet gap;
// afterAPauseInASteadyFlow sends ten datagrams 20 ms apart, then pauses the same gap.
// onceTheAnswerAged sends forty datagrams 50 ms apart, spanning 39 × 50 = 1950 ms. Its 50 ms pause
// is below the quiet gap, yet the intruder sends 2000 ms after the first datagram, when the answer
// is 2 s old.
INSTANTIATE_TEST_SUITE_P(
    Relay, RelaySenderOwner,
    ::testing::Values(
        // A pause of the quiet gap: looked up again although the answer is fresh.
        TakeOver{"afterAPause", 1, 0ms, 100ms}, TakeOver{"afterAPauseInASteadyFlow", 10, 20ms, 100ms},
        // A flow without pauses still has its owner looked up once the answer is 2 s old.
        TakeOver{"onceTheAnswerAged", 40, 50ms, 50ms}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
