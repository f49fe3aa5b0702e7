/*
 * Tests StandinScenario parsing and a StandinTunnel run inside the test process, so its status
 * changes and message replies can be seen directly. Each test starts the tunnel with the bytes of
 * an encoded VPN record and waits on its statuses. It then queries the runtime configuration with
 * handleMessage. The fixture points XDG_DATA_HOME at a temporary folder, where the failure file
 * and the scenario file live. Servers on the loopback address play the peer when a test needs real
 * answers.
 */
#include "StandinTestSupport.h"
#include "VpnTestSupport.h"

#include "StandinScenario.h"
#include "StandinTunnel.h"

#include "common/ScopedFileSizeLimit.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/vpn/VpnRecordCodec.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace platform::vpn;
using namespace standintest;
using vpntest::waitUntil;

namespace {

// The record has a fixed identifier and is enabled; its encoded bytes are what
// StandinTunnel::start takes.
QByteArray recordBytes(const TunnelProviderProtocol& protocol) {
    VpnManagerRecord record;
    record.identifier = QStringLiteral("00000000-0000-4000-8000-000000000001");
    record.enabled = true;
    record.protocolConfiguration = protocol;
    return encodeVpnRecord(record);
}

// A text that does not parse is recorded as a failure and gives a default scenario, so the test
// can go on.
StandinScenario scenario(const char* text) {
    auto parsed = StandinScenario::parse(QString::fromLatin1(text));
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(StandinScenario{});
}

class StandinTunnelTest : public ::testing::Test {
protected:
    QTemporaryDir data;
    ScopedEnv dataHome{"XDG_DATA_HOME", QFile::encodeName(data.path())};

    QString lastError() const {
        QFile file(data.path() + "/vektamor/group/last-error.txt");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Static so that a lambda without captures, as in TheFirstPeerOutlivesTheExtensionsProcess,
    // can call it.
    static TunnelConfiguration runtime(StandinTunnel& tunnel) {
        const auto reply = tunnel.handleMessage(QByteArray(1, '\0'));
        EXPECT_TRUE(reply.answered);
        EXPECT_TRUE(reply.data);
        auto base = TunnelConfiguration::parseConfText(confText().toStdString());
        auto parsed = TunnelConfiguration::parseRuntimeConfiguration(
            reply.data.value_or(QByteArray()).toStdString(), &base.value());
        EXPECT_TRUE(parsed.ok());
        return parsed.ok() ? std::move(parsed).value() : std::move(base).value();
    }
};

} // namespace

TEST(StandinScenario, ParsesModesAndSettings) {
    // An empty text gives the normal mode.
    EXPECT_EQ(scenario("").mode, StandinScenario::Mode::normal);
    EXPECT_EQ(scenario("never-handshake").mode, StandinScenario::Mode::neverHandshake);
    // Settings may follow the mode after a semicolon as well as after a space.
    const auto fail = scenario("fail:dnsResolutionFailure; delay=20");
    EXPECT_EQ(fail.mode, StandinScenario::Mode::fail);
    EXPECT_EQ(fail.failure, QStringLiteral("dnsResolutionFailure"));
    EXPECT_EQ(fail.delayMs, 20);
    // "fail" without a name gives couldNotStartBackend.
    EXPECT_EQ(scenario("fail").failure, QStringLiteral("couldNotStartBackend"));
    EXPECT_EQ(scenario("crash").mode, StandinScenario::Mode::crash);
    EXPECT_EQ(scenario("hang").mode, StandinScenario::Mode::hang);
    for (const char* bad :
         {"explode", "fail:two\nlines", "fail:a/b", "normal delay=-1", "normal delay=x", "normal x=1"})
        EXPECT_FALSE(StandinScenario::parse(QString::fromLatin1(bad))) << bad;
}

TEST(StandinScenario, NamesOneServerByItsPeerEndpoint) {
    struct Row {
        const char* text;
        std::optional<QString> peer;
    };
    const std::vector<Row> rows = {
        {"never-handshake", std::nullopt},
        {"never-handshake peer=first", QStringLiteral("first")},
        {"never-handshake peer=127.0.0.1:40123", QStringLiteral("127.0.0.1:40123")},
        {"fail peer=[::1]:51820 delay=5", QStringLiteral("[::1]:51820")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(scenario(row.text).peer, row.peer) << row.text;
    }
    // Refused: an empty peer, a host without a port, and a port that is not a number.
    for (const char* bad : {"never-handshake peer=", "never-handshake peer=127.0.0.1", "normal peer=a:b"})
        EXPECT_FALSE(StandinScenario::parse(QString::fromLatin1(bad))) << bad;
}

TEST_F(StandinTunnelTest, ConnectsAndReportsRisingCountersWithAHandshake) {
    StandinTunnel tunnel(scenario("normal delay=0"));
    QList<VpnStatus> seen;
    QObject::connect(&tunnel, &StandinTunnel::statusChanged, [&] { seen.append(tunnel.status()); });
    tunnel.start(recordBytes(protocolFor(confText())),
                 {{QStringLiteral("activationAttemptId"), QStringLiteral("A1")}});
    ASSERT_TRUE(waitUntil([&] { return tunnel.status() == VpnStatus::connected; }));
    // Exactly two statuses: connecting, then connected.
    EXPECT_EQ(seen, (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected}));
    EXPECT_TRUE(tunnel.connectedSinceMs());

    const auto first = runtime(tunnel);
    const auto second = runtime(tunnel);
    ASSERT_EQ(first.peers.size(), 1u);
    ASSERT_TRUE(first.peers[0].lastHandshakeTime);
    ASSERT_TRUE(first.peers[0].rxBytes && second.peers[0].rxBytes);
    EXPECT_GT(*second.peers[0].rxBytes, *first.peers[0].rxBytes);
    // Sent bytes rise as well as received bytes between two queries.
    EXPECT_GT(*second.peers[0].txBytes, *first.peers[0].txBytes);
    EXPECT_EQ(first.peers[0].endpoint->stringRepresentation(), "198.51.100.7:51820");
    // The dump never carries the conf text's own keys or names.
    const QByteArray dump = *tunnel.handleMessage(QByteArray(1, '\0')).data;
    EXPECT_FALSE(dump.contains("PrivateKey"));
    // The 32 key bytes given in base64 by keyText come back as 64 hex digits under private_key.
    EXPECT_TRUE(dump.contains("private_key=" + QByteArray(32, '\x11').toHex()));
}

namespace {

// A server on this machine: answers every datagram with a fixed reply, unless silent.
class LoopbackPeer {
public:
    explicit LoopbackPeer(bool silent = false) {
        // Port 0 lets the system choose a free port; endpoint() reads the chosen one.
        EXPECT_TRUE(m_socket.bind(QHostAddress::LocalHost, 0));
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this, silent] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_socket.receiveDatagram();
                // Every datagram is counted, also by a silent peer.
                ++received;
                if (!silent)
                    m_socket.writeDatagram(datagram.makeReply(QByteArray(92, '\x02')));
            }
        });
    }
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(m_socket.localPort()); }
    int received = 0;

private:
    QUdpSocket m_socket;
};

} // namespace

// A peer on this machine is really asked: its handshake and received bytes come from its answers,
// and a peer that does not answer shows neither, while the tunnel itself reports connected.
TEST_F(StandinTunnelTest, LoopbackPeerHandshakesOnlyWhenItAnswers) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent peer" : "answering peer");
        LoopbackPeer peer(silent);
        StandinTunnel tunnel(scenario("normal delay=0"));
        // The peer's endpoint is the conf text's Endpoint, so the tunnel sends to this loopback
        // server.
        tunnel.start(recordBytes(protocolFor(confText(peer.endpoint()))), {});
        ASSERT_TRUE(waitUntil([&] { return tunnel.status() == VpnStatus::connected; }));
        // Waiting for two datagrams ensures the tunnel has sent and, for an answering peer,
        // received before the query.
        ASSERT_TRUE(waitUntil([&] { return peer.received >= 2; })) << "one datagram a second";
        const auto config = runtime(tunnel);
        ASSERT_EQ(config.peers.size(), 1u);
        // A handshake time and received bytes appear only when the peer answers; sent bytes appear
        // in both cases.
        EXPECT_EQ(config.peers[0].lastHandshakeTime.has_value(), !silent);
        EXPECT_EQ(config.peers[0].rxBytes.value_or(0) > 0, !silent);
        EXPECT_GT(config.peers[0].txBytes.value_or(0), 0u);
    }
}

// "peer=first": the first server started is silent, later ones and the same one again are not
// confused with each other.
TEST_F(StandinTunnelTest, ScenarioForTheFirstPeerLeavesTheOthersNormal) {
    LoopbackPeer first;
    LoopbackPeer second;
    StandinTunnel tunnel(scenario("never-handshake peer=first delay=0"));
    const auto startWith = [&](const LoopbackPeer& peer) {
        tunnel.start(recordBytes(protocolFor(confText(peer.endpoint()))), {});
        EXPECT_TRUE(waitUntil([&] { return tunnel.status() == VpnStatus::connected; }));
    };
    const auto stopTunnel = [&] {
        tunnel.stop();
        EXPECT_TRUE(waitUntil([&] { return tunnel.status() == VpnStatus::disconnected; }));
    };
    const auto handshaken = [&] { return runtime(tunnel).peers[0].lastHandshakeTime.has_value(); };
    startWith(first);
    EXPECT_FALSE(handshaken());
    stopTunnel();
    // Starting again on the same server keeps it the first.
    startWith(first); // the HTTPS retry on the same server
    EXPECT_FALSE(handshaken());
    // No datagram reached the first server over both starts.
    EXPECT_EQ(first.received, 0);
    stopTunnel();
    startWith(second);
    // The second server counts as not first and answers, so its handshake shows once an answer has
    // arrived.
    EXPECT_TRUE(waitUntil(handshaken));
}

// The extension ends when idle and is started again for the next attempt: the peer it took as the
// first stays the first, so the walk's next server is not taken for a first one.
TEST_F(StandinTunnelTest, TheFirstPeerOutlivesTheExtensionsProcess) {
    LoopbackPeer first;
    LoopbackPeer second;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file through which two StandinTunnel objects share which peer was the first.
    const QString kept = folder.filePath(QStringLiteral("tunnel.sock.first-peer"));
    const auto handshaken = [](StandinTunnel& tunnel) {
        return runtime(tunnel).peers[0].lastHandshakeTime.has_value();
    };
    {
        // The scope ends this tunnel, as an idle extension ends, before the next one is made with
        // the same file.
        StandinTunnel tunnel(scenario("never-handshake peer=first delay=0"), kept);
        tunnel.start(recordBytes(protocolFor(confText(first.endpoint()))), {});
        ASSERT_TRUE(waitUntil([&] { return tunnel.status() == VpnStatus::connected; }));
        EXPECT_FALSE(handshaken(tunnel));
    }
    StandinTunnel again(scenario("never-handshake peer=first delay=0"), kept);
    again.start(recordBytes(protocolFor(confText(second.endpoint()))), {});
    ASSERT_TRUE(waitUntil([&] { return again.status() == VpnStatus::connected; }));
    EXPECT_TRUE(waitUntil([&] { return handshaken(again); })) << "the second server is not the first";
}

TEST_F(StandinTunnelTest, LiveUpdateIsAppliedOnlyWhenTheTextParses) {
    StandinTunnel tunnel(scenario("normal delay=0"));
    // Not running yet: refused.
    EXPECT_EQ(tunnel.handleMessage("\x01" + confText().toUtf8()).data, QByteArray(1, '\0'));
    tunnel.start(recordBytes(protocolFor(confText())), {});
    ASSERT_TRUE(waitUntil([&] { return tunnel.status() == VpnStatus::connected; }));

    const QString updated = confText(QStringLiteral("203.0.113.9:443"));
    EXPECT_EQ(tunnel.handleMessage("\x01" + updated.toUtf8()).data, QByteArray(1, '\x01'));
    EXPECT_EQ(runtime(tunnel).peers[0].endpoint->stringRepresentation(), "203.0.113.9:443");

    for (const QByteArray& bad : {QByteArray("\x01[Interface]\nPrivateKey = nonsense\n"),
                                  QByteArray("\x01\xff\xfe"), QByteArray("\x01")}) {
        const auto answer = tunnel.handleMessage(bad);
        EXPECT_TRUE(answer.answered);
        EXPECT_NE(answer.data, QByteArray(1, '\x01'));
    }
    // The refused updates left the earlier applied endpoint in place.
    EXPECT_EQ(runtime(tunnel).peers[0].endpoint->stringRepresentation(), "203.0.113.9:443");
    // A message with an unknown first byte, and an empty message, get no data.
    EXPECT_FALSE(tunnel.handleMessage(QByteArray("\x07")).data);
    EXPECT_FALSE(tunnel.handleMessage(QByteArray()).data);
}

TEST_F(StandinTunnelTest, NeverHandshakingTunnelShowsNoHandshakeOrReceivedBytes) {
    StandinTunnel tunnel(scenario("never-handshake delay=0"));
    tunnel.start(recordBytes(protocolFor(confText())), {});
    ASSERT_TRUE(waitUntil([&] { return tunnel.status() == VpnStatus::connected; }));
    const auto config = runtime(tunnel);
    EXPECT_FALSE(config.peers[0].lastHandshakeTime);
    // Without a handshake no received bytes are reported at all, rather than zero.
    EXPECT_FALSE(config.peers[0].rxBytes);
}

TEST_F(StandinTunnelTest, RefusedConfigurationsEndDisconnectedWithTheFailureFile) {
    struct Row {
        const char* name;
        QByteArray record;
    };
    TunnelProviderProtocol noConf = protocolFor(confText());
    noConf.providerConfiguration.remove(QStringLiteral("ConfText"));
    TunnelProviderProtocol badWss = protocolFor(confText());
    badWss.providerConfiguration.insert(QStringLiteral("VektamorWss"), QStringLiteral("front.example"));
    const std::vector<Row> rows = {
        {"another user's id", recordBytes(protocolFor(confText(), qlonglong(::getuid()) + 1))},
        {"user id as text", recordBytes(protocolFor(confText(), QString::number(::getuid())))},
        {"no user id", recordBytes(protocolFor(confText(), QVariant()))},
        {"unparsable conf text", recordBytes(protocolFor(QStringLiteral("[Interface]\nPrivateKey = x\n")))},
        {"no conf text", recordBytes(noConf)},
        {"malformed front", recordBytes(badWss)},
        {"not a record", QByteArray("garbage")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StandinTunnel tunnel(scenario("normal delay=0"));
        QList<VpnStatus> seen;
        QObject::connect(&tunnel, &StandinTunnel::statusChanged, [&] { seen.append(tunnel.status()); });
        tunnel.start(row.record, {{QStringLiteral("activationAttemptId"), QStringLiteral("ID-") + row.name}});
        // Checked right after start, with no wait: a refused configuration reports connecting and
        // then disconnected within the start call.
        EXPECT_EQ(seen, (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::disconnected}));
        // The failure file starts with the attempt id given to start, followed by
        // savedProtocolConfigurationIsInvalid, for every row.
        EXPECT_EQ(lastError(), QStringLiteral("ID-%1\nsavedProtocolConfigurationIsInvalid\n").arg(row.name));
    }
}

TEST_F(StandinTunnelTest, FailureScenarioWritesTheAttemptAndTheErrorOwnerOnly) {
    StandinTunnel tunnel(scenario("fail:dnsResolutionFailure delay=0"));
    tunnel.start(
        recordBytes(protocolFor(confText())),
        {{QStringLiteral("activationAttemptId"), QStringLiteral("6F1C0C1E-0000-4000-8000-000000000000")}});
    ASSERT_TRUE(waitUntil([&] { return tunnel.status() == VpnStatus::disconnected; }));
    EXPECT_EQ(lastError(), QStringLiteral("6F1C0C1E-0000-4000-8000-000000000000\ndnsResolutionFailure\n"));
    // The permission mask 0x0077 covers all group and other bits of QFileDevice::Permissions, so
    // none may be set.
    EXPECT_EQ(QFile(data.path() + "/vektamor/group/last-error.txt").permissions() & 0x0077, 0);
}

TEST_F(StandinTunnelTest, AnAttemptIdThatWouldAddLinesIsLeftOut) {
    StandinTunnel tunnel(scenario("fail:couldNotStartBackend delay=0"));
    tunnel.start(recordBytes(protocolFor(confText())),
                 {{QStringLiteral("activationAttemptId"), QStringLiteral("A\ndnsResolutionFailure")}});
    ASSERT_TRUE(waitUntil([&] { return tunnel.status() == VpnStatus::disconnected; }));
    // The empty first line is where the attempt id would have been.
    EXPECT_EQ(lastError(), QStringLiteral("\ncouldNotStartBackend\n"));
}

TEST_F(StandinTunnelTest, FailureFileThatRunsOutOfSpaceIsReportedAndKeepsTheOldOne) {
    ASSERT_TRUE(writeLastError(QStringLiteral("ID-1"), QStringLiteral("dnsResolutionFailure")));
    {
        // A 1024-byte file size limit for the process, so the 4000-character failure cannot be
        // written in full.
        ScopedFileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(writeLastError(QStringLiteral("ID-2"), QString(4000, QChar('x'))));
    }
    // The failed write returns false and leaves the earlier content as it was.
    EXPECT_EQ(lastError(), QStringLiteral("ID-1\ndnsResolutionFailure\n"));
    // Hidden files are listed too, so no partly written file may be left beside the failure file.
    EXPECT_EQ(QDir(data.path() + "/vektamor/group").entryList(QDir::Files | QDir::Hidden),
              QStringList{"last-error.txt"});
}

TEST_F(StandinTunnelTest, StopDuringConnectingEndsDisconnectedAndStartsAndStopsWhileStoppingRunInOrder) {
    struct Row {
        const char* name;
        bool stopAgain; // a stop after the start that arrived while stopping
        QList<VpnStatus> expected;
    };
    const std::vector<Row> rows = {
        {"a start while stopping runs afterwards",
         false,
         {VpnStatus::connecting, VpnStatus::disconnecting, VpnStatus::disconnected, VpnStatus::connecting,
          VpnStatus::connected}},
        {"a stop while stopping cancels the start waiting for it",
         true,
         {VpnStatus::connecting, VpnStatus::disconnecting, VpnStatus::disconnected}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A 50 ms delay keeps the tunnel in connecting long enough for the stop and the second
        // start to arrive during it.
        StandinTunnel tunnel(scenario("normal delay=50"));
        QList<VpnStatus> seen;
        QObject::connect(&tunnel, &StandinTunnel::statusChanged, [&] { seen.append(tunnel.status()); });
        const QByteArray record = recordBytes(protocolFor(confText()));
        tunnel.start(record, {});
        tunnel.stop();
        tunnel.start(record, {});
        // A stop after the waiting start cancels that start, so the second row ends disconnected.
        if (row.stopAgain)
            tunnel.stop();
        ASSERT_TRUE(waitUntil([&] { return seen.size() == row.expected.size(); }));
        // After the expected count is reached, 150 ms more lets any late extra status show up in
        // `seen`.
        vpntest::spin(150);
        EXPECT_EQ(seen, row.expected);
        EXPECT_EQ(tunnel.status(), row.expected.last());
    }
}

TEST_F(StandinTunnelTest, HangingTunnelNeverAnswersOrStops) {
    StandinTunnel tunnel(scenario("hang"));
    tunnel.start(recordBytes(protocolFor(confText())), {});
    // A hanging tunnel ignores the stop: after 50 ms it is still connecting.
    tunnel.stop();
    vpntest::spin(50);
    EXPECT_EQ(tunnel.status(), VpnStatus::connecting);
    // Messages are left unanswered, not answered without data.
    EXPECT_FALSE(tunnel.handleMessage(QByteArray(1, '\0')).answered);
}

TEST_F(StandinTunnelTest, ScenarioComesFromTheEnvironmentElseTheGroupFile) {
    ScopedEnv unset("VEKTAMOR_STANDIN_SCENARIO");
    // With the variable unset and no scenario file present, the mode is normal.
    EXPECT_EQ(StandinScenario::current().mode, StandinScenario::Mode::normal);

    QDir().mkpath(data.path() + "/vektamor/group");
    QFile file(data.path() + "/vektamor/group/standin-scenario.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The group folder's standin-scenario.txt is read when the variable is unset; the trailing
    // newline is accepted.
    file.write("fail:couldNotSetNetworkSettings delay=5\n");
    file.close();
    const auto fromFile = StandinScenario::current();
    EXPECT_EQ(fromFile.mode, StandinScenario::Mode::fail);
    EXPECT_EQ(fromFile.failure, QStringLiteral("couldNotSetNetworkSettings"));
    EXPECT_EQ(fromFile.delayMs, 5);

    ScopedEnv fromEnvironment("VEKTAMOR_STANDIN_SCENARIO", "crash");
    // A set variable takes precedence over the file.
    EXPECT_EQ(StandinScenario::current().mode, StandinScenario::Mode::crash);
    ScopedEnv unreadable("VEKTAMOR_STANDIN_SCENARIO", "nonsense");
    // A variable that does not parse gives the normal mode and does not fall back to the file's
    // fail scenario.
    EXPECT_EQ(StandinScenario::current().mode, StandinScenario::Mode::normal);
}
