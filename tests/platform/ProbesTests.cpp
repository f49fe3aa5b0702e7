/*
 * Tests the Linux network probes: the ICMP echo codec and burst, TCP connect timing, the HTTP(S)
 * connectivity check and name lookup. It also tests the scripted double that answers from tables.
 * Local servers stand in for remote hosts: TinyHttpServer answers or stays silent, RefusingPort
 * refuses, and BlackHoleListener never completes a connect. Probes are coroutines, awaited with
 * QCoro::waitFor or held in a RunningTask when a test must act while they wait. A stop token, or
 * destroying the probes, must end a probe with no answer, and the count of entries in
 * /proc/self/fd must show no descriptor left open.
 */
#include "platform/ProbesLinux.h"
#include "platform/ProbesScripted.h"

#include "common/BlackHoleListener.h"
#include "common/RefusingPort.h"
#include "common/RunningTask.h"
#include "common/TestCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using platform::BurstResult;
using platform::LinuxProbes;
using platform::ProbeLimits;

namespace {

// Counts this process's open descriptors by listing /proc/self/fd. QDir::System is needed because
// entries for sockets and pipes are links to no real file, and QDir::Files alone would drop them.
int openFileCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Probe and server sockets are freed with deleteLater, so their descriptors close only when
// DeferredDelete events run. Five rounds of posting and processing also let deletions queued by
// earlier deletions run before anything is counted.
void drainDeferredDeletes() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Answers every HTTP request with a fixed status line, or never answers when silent.
class TinyHttpServer {
public:
    // Listens on a loopback port the system picks. Every accepted socket appends to the one
    // m_request shared by all connections. Once the bytes hold a blank line ending the headers, a
    // speaking server writes its status with an empty body and closes, while a silent one keeps
    // reading and never replies.
    TinyHttpServer(QByteArray statusLine, bool silent = false)
        : m_status(std::move(statusLine)), m_silent(silent) {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_silent && m_request.contains("\r\n\r\n")) {
                        socket->write("HTTP/1.1 " + m_status +
                                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                    }
                });
                // Each socket deletes itself after the peer disconnects, so draining deferred
                // deletes closes its descriptor.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    QUrl url() const {
        // The /generate_204 path lets tests check the request line the probe sent.
        return QUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(m_server.serverPort()));
    }
    // Holds the bytes of every connection together, so an empty value proves that no probe reached
    // the server.
    const QByteArray& request() const { return m_request; }

private:
    QTcpServer m_server;
    QByteArray m_status;
    bool m_silent;
    QByteArray m_request;
};

// Limits no test waits out: a probe that ends did so because it was stopped or answered, however
// slow the machine.
ProbeLimits patientLimits() {
    ProbeLimits limits;
    limits.tcpConnectTimeout = 60s;
    limits.httpTimeout = 60s;
    limits.burstTimeoutSeconds = 60;
    return limits;
}

} // namespace

// Builds a request with identifier 0x1234 and sequence 2. It compares every byte except 2 and 3,
// which hold the checksum and are checked in two ways below.
TEST(IcmpCodec, EchoRequestLayoutAndChecksum) {
    const auto packet = platform::icmp::makeEchoRequest(0x1234, 2);
    const std::array<std::uint8_t, 16> expected = {8,    0,    0,    0,    0x12, 0x34, 0x00, 0x02,
                                                   0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 2 || i == 3)
            continue;
        EXPECT_EQ(packet[i], expected[i]) << "byte " << i;
    }
    // A correct checksum makes the checksum over the whole message zero.
    EXPECT_EQ(platform::icmp::internetChecksum(packet.data(), packet.size()), 0);
    // Worked example: the sum of the words with the checksum field zero.
    std::uint32_t sum = 0x0800 + 0x1234 + 0x0002 + 0x0809 + 0x0a0b + 0x0c0d + 0x0e0f;
    // These words sum to 0x4666 with no carry, so the fold leaves the sum unchanged and the
    // expected checksum is ~0x4666 & 0xffff = 0xb999.
    sum = (sum & 0xffff) + (sum >> 16);
    EXPECT_EQ((packet[2] << 8) | packet[3], static_cast<int>(~sum & 0xffff));
}

TEST(IcmpCodec, ChecksumOfOddLength) {
    const std::uint8_t data[] = {0x01, 0x02, 0x03};
    // 0x0102 + 0x0300 = 0x0402 -> ~ = 0xfbfd
    EXPECT_EQ(platform::icmp::internetChecksum(data, sizeof data), 0xfbfd);
}

// An echo reply is accepted bare or after an IPv4 header. The low nibble of the header's first
// byte gives its length in 32-bit words. Requests and other ICMP types are rejected, and so are
// seven bytes of message, whether bare or after a 20-byte header (27 bytes in all).
TEST(IcmpCodec, ParsesRepliesWithAndWithoutIpHeader) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::pair<int, int>> expected; // identifier, sequence
    };
    const std::vector<std::uint8_t> bare = {0, 0, 0xaa, 0xbb, 0x12, 0x34, 0x00, 0x05,
                                            8, 9, 10,   11,   12,   13,   14,   15};
    std::vector<std::uint8_t> withHeader(20, 0);
    // 0x45 marks IPv4 with a five-word, 20-byte header.
    withHeader[0] = 0x45;
    withHeader.insert(withHeader.end(), bare.begin(), bare.end());
    std::vector<std::uint8_t> withOptions(24, 0);
    // 0x46 declares six words, 24 bytes, so the parser must skip the options rather than assume 20
    // bytes.
    withOptions[0] = 0x46;
    withOptions.insert(withOptions.end(), bare.begin(), bare.end());
    std::vector<std::uint8_t> request = bare;
    request[0] = 8;
    std::vector<std::uint8_t> unreachable = bare;
    unreachable[0] = 3;

    const std::vector<Row> rows = {
        {"bare reply", bare, std::pair{0x1234, 5}},
        {"reply after IPv4 header", withHeader, std::pair{0x1234, 5}},
        {"reply after header with options", withOptions, std::pair{0x1234, 5}},
        {"echo request is not a reply", request, std::nullopt},
        {"other ICMP type", unreachable, std::nullopt},
        {"short datagram", std::vector<std::uint8_t>(bare.begin(), bare.begin() + 7), std::nullopt},
        {"header without message", std::vector<std::uint8_t>(withHeader.begin(), withHeader.begin() + 27),
         std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto reply = platform::icmp::parseEchoReply(row.bytes.data(), row.bytes.size());
        ASSERT_EQ(reply.has_value(), row.expected.has_value()) << row.name;
        if (reply) {
            EXPECT_EQ(reply->identifier, row.expected->first) << row.name;
            EXPECT_EQ(reply->sequence, row.expected->second) << row.name;
        }
    }
}

// answersRequest takes the bytes, the sender, the address pinged, and the identifier and sequence
// of the request just sent. Only a reply that matches on sender, identifier and sequence counts.
// Sequence 0 stands for a late answer to the previous request, and the request itself, as a raw
// socket would see it, must not count either.
TEST(IcmpCodec, OnlyRepliesToThisRequestCount) {
    // Both addresses are in network byte order, as a socket reports a sender.
    const std::uint32_t target = htonl(0x0a080001);
    const std::uint32_t other = htonl(0x0a080002);
    auto reply = [](std::uint16_t id, std::uint16_t seq, bool withHeader) {
        std::vector<std::uint8_t> bytes;
        if (withHeader) {
            bytes.assign(20, 0);
            bytes[0] = 0x45;
        }
        auto message = platform::icmp::makeEchoRequest(id, seq);
        message[0] = 0; // echo reply
        bytes.insert(bytes.end(), message.begin(), message.end());
        return bytes;
    };
    const auto request = platform::icmp::makeEchoRequest(0x4242, 1);
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t from;
        bool counts;
    };
    const std::vector<Row> rows = {
        {"matching reply", reply(0x4242, 1, false), target, true},
        {"matching reply after IPv4 header", reply(0x4242, 1, true), target, true},
        {"late reply to the previous request", reply(0x4242, 0, false), target, false},
        {"another program's ping", reply(0x1111, 1, true), target, false},
        {"reply from another host", reply(0x4242, 1, true), other, false},
        {"our own request echoed to a raw socket", std::vector<std::uint8_t>(request.begin(), request.end()),
         target, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(
            platform::icmp::answersRequest(row.bytes.data(), row.bytes.size(), row.from, target, 0x4242, 1),
            row.counts)
            << row.name;
}

// Each of these calls yields {0, 0, true}: a host name, an IPv6 address, the shortened IPv4 form
// 127.1 and a count of zero. None of them is pinged.
TEST(IcmpBurst, RefusesWhatItCannotPing) {
    const BurstResult blocked{0, 0, true};
    EXPECT_EQ(platform::icmp::echoBurst("localhost", 3, 0.1), blocked);
    EXPECT_EQ(platform::icmp::echoBurst("::1", 3, 0.1), blocked);
    EXPECT_EQ(platform::icmp::echoBurst("127.1", 3, 0.1), blocked);
    EXPECT_EQ(platform::icmp::echoBurst("127.0.0.1", 0, 0.1), blocked);
}

// Tries each socket kind the environment allows and skips only when neither opens. Loopback must
// answer all three requests with nothing lost and nothing blocked.
TEST(IcmpBurst, LoopbackAnswersEveryRequest) {
    using platform::icmp::SocketKind;
    bool ran = false;
    for (auto kind : {SocketKind::Datagram, SocketKind::Raw}) {
        if (!platform::icmp::canOpenSocket(kind))
            continue;
        ran = true;
        EXPECT_EQ(platform::icmp::echoBurst("127.0.0.1", 3, 1.0, kind), (BurstResult{3, 0, false}))
            << (kind == SocketKind::Raw ? "raw" : "datagram");
    }
    if (!ran)
        GTEST_SKIP() << "neither ping sockets nor raw sockets are allowed here";
}

// An ephemeral listener accepts the connect, so a time must come back. Zero is allowed, because a
// loopback connect can take under a millisecond.
TEST(LinuxProbes, TcpConnectToAListenerGivesATime) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    LinuxProbes probes(patientLimits());
    const auto ms = QCoro::waitFor(probes.tcpConnectMs(QStringLiteral("127.0.0.1"), server.serverPort()));
    ASSERT_TRUE(ms.has_value());
    EXPECT_GE(*ms, 0);
}

TEST(LinuxProbes, TcpConnectToAClosedPortFailsAtOnce) {
    // With a limit no test outlasts, only the refusal can end the probe.
    ProbeLimits limits;
    limits.tcpConnectTimeout = std::chrono::hours(1);
    LinuxProbes probes(limits);
    RefusingPort closed;
    // A port of 0 means no refusing port could be set up, so the test cannot go on.
    ASSERT_NE(closed.port(), 0);
    EXPECT_EQ(QCoro::waitFor(probes.tcpConnectMs(QStringLiteral("127.0.0.1"), closed.port())), std::nullopt);
    // A negative port is clamped to 0, which cannot be connected to.
    EXPECT_EQ(QCoro::waitFor(probes.tcpConnectMs(QStringLiteral("127.0.0.1"), -5)), std::nullopt);
}

// Asks for port 70000, which must be clamped to 65535 and reach the listener there. If another
// program holds 65535, success could not be told apart from chance, so the test skips.
TEST(LinuxProbes, TcpPortAboveRangeIsClampedTo65535) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 65535))
        GTEST_SKIP() << "port 65535 is taken";
    LinuxProbes probes(patientLimits());
    EXPECT_TRUE(QCoro::waitFor(probes.tcpConnectMs(QStringLiteral("127.0.0.1"), 70000)).has_value());
}

// Three connects that never complete must each wait out the 200 ms limit, with 3 × 190 allowing
// for timer slack. Equal descriptor counts before and after show that each timed-out socket was
// closed.
TEST(LinuxProbes, TcpConnectThatNeverCompletesTimesOutWithoutLeaking) {
    BlackHoleListener hole;
    ProbeLimits limits;
    limits.tcpConnectTimeout = 200ms;
    LinuxProbes probes(limits);
    // Drains first, so that sockets freed late by earlier tests are not counted against this one.
    drainDeferredDeletes();
    const int before = openFileCount();
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QCoro::waitFor(probes.tcpConnectMs(QStringLiteral("127.0.0.1"), hole.port())),
                  std::nullopt);
    EXPECT_GE(elapsed.elapsed(), 3 * 190);
    drainDeferredDeletes();
    EXPECT_EQ(openFileCount(), before);
}

// Any HTTP status counts, 500 included, since the probe measures that a server answered at all.
// The request must be a HEAD for the URL's path.
TEST(LinuxProbes, ConnectivityProbeCountsAnyHttpReply) {
    LinuxProbes probes(patientLimits());
    for (const QByteArray& status : {QByteArray("204 No Content"), QByteArray("500 Internal Server Error")}) {
        TinyHttpServer server(status);
        const auto ms = QCoro::waitFor(probes.connectivityProbe(server.url()));
        ASSERT_TRUE(ms.has_value()) << status.constData();
        EXPECT_GE(*ms, 0.0);
        EXPECT_TRUE(server.request().startsWith("HEAD /generate_204 ")) << server.request().constData();
    }
}

// Three failures: a refused connection, a server that reads and never answers (ended by the 200 ms
// limit), and a file: URL.
TEST(LinuxProbes, ConnectivityProbeFailsWithoutAnAnswer) {
    ProbeLimits limits;
    limits.httpTimeout = 200ms;
    LinuxProbes probes(limits);
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/").arg(refusing.port()));
    EXPECT_EQ(QCoro::waitFor(probes.connectivityProbe(closed)), std::nullopt);
    TinyHttpServer silent("204 No Content", true);
    EXPECT_EQ(QCoro::waitFor(probes.connectivityProbe(silent.url())), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(probes.connectivityProbe(QUrl(QStringLiteral("file:///etc/hostname")))),
              std::nullopt);
}

// Answers every HTTPS request with 204 No Content, presenting a chain made for the test.
class TinyHttpsServer : public QTcpServer {
public:
    // Serves with the chain's server configuration, so a client accepts it only if it trusts that
    // chain's root.
    explicit TinyHttpsServer(const testcerts::TestChain& chain) : m_tls(chain.serverConfiguration()) {
        EXPECT_TRUE(listen(QHostAddress::LocalHost, 0));
    }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/generate_204").arg(serverPort())); }

protected:
    // Overrides the accept step to wrap the descriptor in a QSslSocket before any bytes flow. A
    // descriptor that cannot be adopted is deleted at once. A TLS error, such as a client
    // rejecting the certificate, frees the socket like a disconnect does.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        socket->setSslConfiguration(m_tls);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        QObject::connect(socket, &QSslSocket::readyRead, socket, [socket] {
            if (socket->readAll().contains("\r\n\r\n"))
                socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QSslSocket::errorOccurred, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QSslConfiguration m_tls;
};

// A development panel's check is under its own CA: trusted only by probes given that root.
TEST(LinuxProbes, ConnectivityProbeTrustsTheExtraRootsItIsGiven) {
    const testcerts::TestChain chain = testcerts::makeChain();
    TinyHttpsServer server(chain);
    // Has no extra roots, so the test chain is rejected and the check gives nothing.
    LinuxProbes plain;
    EXPECT_EQ(QCoro::waitFor(plain.connectivityProbe(server.url())), std::nullopt);
    LinuxProbes trusting;
    trusting.setExtraTrustAnchors({chain.root.certificate()});
    EXPECT_TRUE(QCoro::waitFor(trusting.connectivityProbe(server.url())).has_value());
    // Another root does not stand in for it.
    LinuxProbes other;
    other.setExtraTrustAnchors({testcerts::makeChainWithOtherRoot().root.certificate()});
    EXPECT_EQ(QCoro::waitFor(other.connectivityProbe(server.url())), std::nullopt);
    // Roots given as a reader are read when the first check goes out, and only then.
    LinuxProbes later;
    int reads = 0;
    // Wrapping the lambda in std::function picks the overload that takes a reader rather than a
    // list of certificates.
    later.setExtraTrustAnchors(std::function([&] {
        ++reads;
        return QList<QSslCertificate>{chain.root.certificate()};
    }));
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(QCoro::waitFor(later.connectivityProbe(server.url())).has_value());
    EXPECT_TRUE(QCoro::waitFor(later.connectivityProbe(server.url())).has_value());
    EXPECT_EQ(reads, 1);
}

// No gateway gives no result at all, while an IPv6 gateway gives the refused burst {0, 0, true}.
TEST(LinuxProbes, PingBurstWithoutGatewayIsAbsent) {
    LinuxProbes probes;
    EXPECT_EQ(QCoro::waitFor(probes.pingBurst(std::nullopt)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(probes.pingBurst(QStringLiteral("fd00::1"))), (BurstResult{0, 0, true}));
}

TEST(LinuxProbes, PingBurstToLoopbackRunsOffTheMainThread) {
    // Skips unless some socket kind can be opened. With patient limits, the three loopback replies
    // decide the result rather than a time-out.
    if (!platform::icmp::canOpenSocket(platform::icmp::SocketKind::Automatic))
        GTEST_SKIP() << "neither ping sockets nor raw sockets are allowed here";
    LinuxProbes probes(patientLimits());
    EXPECT_EQ(QCoro::waitFor(probes.pingBurst(QStringLiteral("127.0.0.1"))), (BurstResult{3, 0, false}));
}

// A literal resolves to itself alone. localhost gives at least one address, all of them loopback
// and none repeated, and an empty name gives none.
TEST(LinuxProbes, ResolvesNamesAndLiterals) {
    LinuxProbes probes;
    const auto literal = QCoro::waitFor(probes.resolveHost(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(literal, (std::vector<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1"))}));
    const auto local = QCoro::waitFor(probes.resolveHost(QStringLiteral("localhost")));
    EXPECT_FALSE(local.empty());
    for (std::size_t i = 0; i < local.size(); ++i) {
        EXPECT_TRUE(local[i].isLoopback());
        for (std::size_t j = i + 1; j < local.size(); ++j)
            EXPECT_NE(local[i], local[j]);
    }
    EXPECT_TRUE(QCoro::waitFor(probes.resolveHost(QString())).empty());
}

// The tcpResults key is host:port after clamping, so 70000 is found under 65535, and tcpCalls
// records each request in that same form. Connectivity answers come from the list in order, and a
// third call past the two entries also gives nothing.
TEST(ScriptedProbes, AnswersFromItsTables) {
    platform::ScriptedProbes probes;
    probes.tcpResults.insert(QStringLiteral("10.0.0.1:65535"), 42);
    probes.connectivityResults = {12.5, std::nullopt};
    probes.burstResults = {BurstResult{3, 1, false}};
    probes.names.insert(QStringLiteral("example.com"), {QHostAddress(QStringLiteral("192.0.2.1"))});

    EXPECT_EQ(QCoro::waitFor(probes.tcpConnectMs(QStringLiteral("10.0.0.1"), 70000)), 42);
    EXPECT_EQ(QCoro::waitFor(probes.tcpConnectMs(QStringLiteral("10.0.0.2"), 443)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(probes.connectivityProbe(QUrl())), 12.5);
    EXPECT_EQ(QCoro::waitFor(probes.connectivityProbe(QUrl())), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(probes.connectivityProbe(QUrl())), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(probes.pingBurst(QStringLiteral("10.8.0.1"))), (BurstResult{3, 1, false}));
    EXPECT_EQ(QCoro::waitFor(probes.pingBurst(std::nullopt)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(probes.resolveHost(QStringLiteral("example.com"))).size(), 1u);
    EXPECT_EQ(probes.tcpCalls,
              (std::vector<QString>{QStringLiteral("10.0.0.1:65535"), QStringLiteral("10.0.0.2:443")}));
}

// The token is stopped before any call, so every probe must return no result. The listener and the
// HTTP server must see no connection and no bytes, which shows that nothing was sent.
TEST(LinuxProbesStop, AStoppedTokenAsksNothing) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    TinyHttpServer http("204 No Content");
    std::stop_source source;
    source.request_stop();
    LinuxProbes probes;
    const std::stop_token stop = source.get_token();

    EXPECT_EQ(QCoro::waitFor(probes.tcpConnectMs(QStringLiteral("127.0.0.1"), listener.serverPort(), stop)),
              std::nullopt);
    EXPECT_EQ(QCoro::waitFor(probes.tcpConnectMs(QStringLiteral("localhost"), listener.serverPort(), stop)),
              std::nullopt);
    EXPECT_EQ(QCoro::waitFor(probes.connectivityProbe(http.url(), stop)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(probes.pingBurst(QStringLiteral("127.0.0.1"), stop)), std::nullopt);
    EXPECT_TRUE(QCoro::waitFor(probes.resolveHost(QStringLiteral("localhost"), stop)).empty());
    // Runs the event loop a few rounds, so any connection a probe had started would reach the
    // servers before they are checked.
    drainDeferredDeletes();
    EXPECT_FALSE(listener.hasPendingConnections());
    EXPECT_TRUE(http.request().isEmpty());
}

// One case of the stop test, named by name in the test's output.
struct SilentProbeRow {
    const char* name;
    // Starts the probe against targets that never answer.
    std::function<QCoro::Task<bool>(LinuxProbes&, quint16 blackHolePort, const QUrl& silentUrl,
                                    std::stop_token)>
        start;
    // When true, the stop is requested from a separate thread, which is joined at once before the
    // probe is checked.
    bool stopFromAnotherThread = false;
    // The connectivity check keeps its network manager, and its files, for later probes.
    bool countFiles = true;
};

class SilentProbeStopTest : public ::testing::TestWithParam<SilentProbeRow> {};

// Each probe answers whether it got an answer: a stopped one must not.
TEST_P(SilentProbeStopTest, StopEndsTheProbeAtOnceWithNoAnswerAndClosesItsSocket) {
    BlackHoleListener hole;
    TinyHttpServer silent("204 No Content", true);
    LinuxProbes probes(patientLimits());
    drainDeferredDeletes();
    const int before = openFileCount();

    std::stop_source source;
    testsupport::RunningTask<bool> probe(
        GetParam().start(probes, hole.port(), silent.url(), source.get_token()));
    // Waits 100 ms on a condition that is never true, purely as a pause, so the probe is waiting
    // on a silent target when the stop comes.
    testsupport::waitUntil([] { return false; }, 100);
    ASSERT_FALSE(probe.finished());

    if (GetParam().stopFromAnotherThread)
        std::thread([&source] { source.request_stop(); }).join();
    else
        source.request_stop();
    // end() reports whether the task finished. Under 60 s limits, only the stop can have ended it
    // this soon.
    ASSERT_TRUE(probe.end());
    EXPECT_FALSE(probe.result());
    if (GetParam().countFiles) {
        // A name lookup given up on may still be reading the hosts file on its own thread for a
        // moment; a socket left open never closes.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            drainDeferredDeletes();
            return openFileCount() == before;
        })) << openFileCount() << " files open, " << before << " before";
    }
}

// Five cases: TCP to an address, TCP to a name, TCP stopped from another thread, and the
// connectivity check stopped on this thread and from another. The connectivity cases skip the file
// count because their network manager stays open. The final lambda names each case after its row.
INSTANTIATE_TEST_SUITE_P(
    Probes, SilentProbeStopTest,
    ::testing::Values(
        SilentProbeRow{
            "tcpToAnAddress",
            [](LinuxProbes& probes, quint16 port, const QUrl&, std::stop_token stop) -> QCoro::Task<bool> {
                co_return (co_await probes.tcpConnectMs(QStringLiteral("127.0.0.1"), port, stop)).has_value();
            }},
        SilentProbeRow{
            "tcpToAName",
            [](LinuxProbes& probes, quint16 port, const QUrl&, std::stop_token stop) -> QCoro::Task<bool> {
                co_return (co_await probes.tcpConnectMs(QStringLiteral("localhost"), port, stop)).has_value();
            }},
        SilentProbeRow{
            "tcpStoppedFromAnotherThread",
            [](LinuxProbes& probes, quint16 port, const QUrl&, std::stop_token stop) -> QCoro::Task<bool> {
                co_return (co_await probes.tcpConnectMs(QStringLiteral("127.0.0.1"), port, stop)).has_value();
            },
            true},
        SilentProbeRow{
            "connectivityCheck",
            [](LinuxProbes& probes, quint16, const QUrl& url, std::stop_token stop) -> QCoro::Task<bool> {
                co_return (co_await probes.connectivityProbe(url, stop)).has_value();
            },
            false, false},
        SilentProbeRow{
            "connectivityCheckStoppedFromAnotherThread",
            [](LinuxProbes& probes, quint16, const QUrl& url, std::stop_token stop) -> QCoro::Task<bool> {
                co_return (co_await probes.connectivityProbe(url, stop)).has_value();
            },
            true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Destroys the probes while three probes still wait, and each must end with nullopt. The wait for
// request bytes makes sure the HTTP check has reached the server before the reset.
TEST(LinuxProbesStop, DestroyingTheProbesEndsWhatStillWaits) {
    BlackHoleListener hole;
    TinyHttpServer silent("204 No Content", true);
    // Short enough that a probe left waiting would reach its time-out within the test.
    ProbeLimits limits;
    limits.tcpConnectTimeout = 300ms;
    limits.httpTimeout = 300ms;
    auto probes = std::make_unique<LinuxProbes>(limits);
    testsupport::RunningTask<std::optional<double>> check(probes->connectivityProbe(silent.url()));
    testsupport::RunningTask<std::optional<int>> connect(
        probes->tcpConnectMs(QStringLiteral("127.0.0.1"), hole.port()));
    testsupport::RunningTask<std::optional<int>> namedConnect(
        probes->tcpConnectMs(QStringLiteral("localhost"), hole.port()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !silent.request().isEmpty(); }));
    ASSERT_FALSE(check.finished());

    // Destroys the LinuxProbes while the three tasks are still suspended on its work.
    probes.reset();
    ASSERT_TRUE(check.end());
    ASSERT_TRUE(connect.end());
    ASSERT_TRUE(namedConnect.end());
    EXPECT_EQ(check.result(), std::nullopt);
    EXPECT_EQ(connect.result(), std::nullopt);
    EXPECT_EQ(namedConnect.result(), std::nullopt);
    // Past the time-outs: nothing of the freed object is touched later.
    testsupport::waitUntil([] { return false; }, 400);
}
