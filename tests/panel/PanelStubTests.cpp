#include "common/EventLoopWait.h"
#include "common/PanelStubRunner.h"
#include "common/RunningTask.h"
#include "common/ScopedEnv.h"
#include "panel/PanelTestSupport.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/core/CaptureSystemLog.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace {

// Exchanges that must be answered wait as long as a hang takes to show.
constexpr std::chrono::milliseconds kFailsafe(testsupport::kFailsafeMs);

// The real stub in a fresh state folder on a free loopback port, reached the way a development
// build reaches it: its CA trusted, its pin pinned, the base URL pointing at it.
class PanelStubTest : public PanelFixture {
protected:
    // `arguments` go to the stub besides its state folder and port.
    explicit PanelStubTest(QStringList arguments = {})
        : m_stub(QStringLiteral(VK_PANEL_STUB_PATH), std::move(arguments)) {}

    void SetUp() override {
        PanelFixture::SetUp();
        const std::optional<QString> failure = m_stub.start();
        ASSERT_FALSE(failure) << failure->toStdString();
        QFile pinFile(m_stub.statePath("pin.txt"));
        ASSERT_TRUE(pinFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromLatin1(pinFile.readAll().trimmed()), m_stub.pin());
        EXPECT_EQ(QFile::permissions(m_stub.statePath("server-key.pem")) & 0x0077, 0);
        installSession({m_stub.pin()}, m_stub.caCertificates());
        pointAt(m_stub.port());
    }

    static VektamorCredentials demo(std::optional<QString> token = std::nullopt) {
        return {QStringLiteral("demo"), QStringLiteral("vektamor-demo-2026"), token};
    }

    // Stops the stub, closing the client's connections to it first.
    void stopStub() {
        dropSession();
        ASSERT_TRUE(m_stub.stop());
    }

    // Starts the stopped stub again on the same state folder and port, as the run command's next
    // run does.
    void startStub() {
        const std::optional<QString> failure = m_stub.start();
        ASSERT_FALSE(failure) << failure->toStdString();
        installSession({m_stub.pin()}, m_stub.caCertificates());
    }

    void restartStub() {
        ASSERT_NO_FATAL_FAILURE(stopStub());
        ASSERT_NO_FATAL_FAILURE(startStub());
    }

    PanelStubRunner m_stub;
};

TEST_F(PanelStubTest, SignInSessionsRevocationAndFeed) {
    const auto wrong = runTask(VektamorAPI::fetchConfig(
        {QStringLiteral("demo"), QStringLiteral("nope"), std::nullopt}, std::nullopt, true));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().kind(), VektamorAPIError::Kind::server);

    const auto signedIn = runTask(VektamorAPI::fetchConfig(demo(), std::nullopt, true));
    ASSERT_TRUE(signedIn.ok()) << signedIn.error().errorDescription().toStdString();
    const VektamorConfigResponse& reply = signedIn.value();
    ASSERT_TRUE(reply.sessionToken && reply.sessionId && reply.selectedNode);
    EXPECT_TRUE(TunnelConfiguration::parseConfText(reply.config->toStdString()).ok());

    const auto token = reply.sessionToken;
    const auto nodes = runTask(VektamorAPI::fetchNodes(demo(token)));
    ASSERT_TRUE(nodes.ok());
    EXPECT_GE(nodes.value().nodes->size(), 3);
    for (const VektamorNode& node : *nodes.value().nodes) {
        const auto profile = runTask(VektamorAPI::fetchConfig(demo(token), node.id, false));
        ASSERT_TRUE(profile.ok());
        EXPECT_EQ(profile.value().selectedNode->id, node.id);
    }

    EXPECT_TRUE(runTask(VektamorAPI::fetchInbox(demo(token), true, {})).ok());
    EXPECT_TRUE(runTask(VektamorAPI::setConnectionMode(demo(token), QString("gaming"))).ok());
    EXPECT_TRUE(runTask(VektamorAPI::setOrderlessAccess(demo(token), true, QString("ee"), false)).ok());
    EXPECT_TRUE(runTask(VektamorAPI::sendDiagnosticsReport("demo", token, {"ok"}, false)).ok());

    const auto sessions = runTask(VektamorAPI::fetchSessions(demo(token)));
    ASSERT_TRUE(sessions.ok());
    ASSERT_EQ(sessions.value().sessions->size(), 1);
    EXPECT_TRUE(runTask(VektamorAPI::revokeSession(demo(token), *reply.sessionId)).ok());
    // Every form of the revoked answer reaches the caller as a revoked session.
    for (int i = 0; i < 3; ++i) {
        const auto after = runTask(VektamorAPI::fetchNodes(demo(token)));
        ASSERT_FALSE(after.ok());
        EXPECT_EQ(after.error().kind(), VektamorAPIError::Kind::sessionRevoked);
    }

    EXPECT_EQ(runTask(VektamorAPI::fetchReleaseNotes()).size(), 3);
}

// The development switch turns the panel into maintenance for everyone, so it answers only the
// signed-in demo session.
TEST_F(PanelStubTest, MaintenanceSwitchTakesOnlyTheDemoSession) {
    const auto signedIn = runTask(VektamorAPI::fetchConfig(demo(), std::nullopt, true));
    ASSERT_TRUE(signedIn.ok());
    const QString token = signedIn.value().sessionToken.value_or(QString());
    auto switchOn = [&](QJsonObject body) {
        body.insert("maintenanceMode", true);
        QNetworkRequest request(VektamorAPI::baseURL().resolved(QUrl(QStringLiteral("/stub/maintenance"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return runTask(m_session->perform(request, "POST", QJsonDocument(body).toJson(), kFailsafe))
            .statusCode;
    };
    auto inMaintenance = [&] {
        const auto nodes = runTask(VektamorAPI::fetchNodes(demo(token)));
        EXPECT_TRUE(nodes.ok());
        return nodes.ok() && nodes.value().serverInfo &&
               nodes.value().serverInfo->maintenanceMode.value_or(false);
    };

    const struct {
        const char* name;
        QJsonObject body;
    } refused[] = {
        {"noCredentials", {}},
        {"wrongPassword", {{"username", "demo"}, {"password", "nope"}, {"sessionToken", token}}},
        {"noSession", {{"username", "demo"}, {"password", "vektamor-demo-2026"}}},
        {"unknownSession",
         {{"username", "demo"}, {"password", "vektamor-demo-2026"}, {"sessionToken", "0000"}}},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(switchOn(row.body), 401) << row.name;
        EXPECT_FALSE(inMaintenance()) << row.name;
    }
    EXPECT_EQ(switchOn({{"username", "demo"}, {"password", "vektamor-demo-2026"}, {"sessionToken", token}}),
              200);
    EXPECT_TRUE(inMaintenance());
}

// What the stub's servers need to be reachable on this machine: each listed server answers TCP
// (the route probes) and UDP (the tunnel stand-in) on a loopback port of its own, and the profile's
// tunnel address has a loopback gateway (the address with its last number 1), which answers pings.
TEST_F(PanelStubTest, EveryListedServerAnswersOnThisMachine) {
    const auto signedIn = runTask(VektamorAPI::fetchConfig(demo(), std::nullopt, true));
    ASSERT_TRUE(signedIn.ok());
    const auto nodes = runTask(VektamorAPI::fetchNodes(demo(signedIn.value().sessionToken)));
    ASSERT_TRUE(nodes.ok());
    QSet<qint64> ports;
    for (const VektamorNode& node : *nodes.value().nodes) {
        SCOPED_TRACE(node.id.toStdString());
        ASSERT_EQ(node.publicIp, QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(node.port && node.tcpBridgePort);
        ports.insert(*node.port);

        QTcpSocket tcp;
        tcp.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(*node.tcpBridgePort));
        EXPECT_TRUE(tcp.waitForConnected(10000)) << "route probe port";

        QUdpSocket udp;
        ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
        ASSERT_EQ(udp.writeDatagram(QByteArray(148, '\x01'), QHostAddress::LocalHost,
                                    static_cast<quint16>(*node.port)),
                  148);
        EXPECT_TRUE(udp.waitForReadyRead(10000)) << "tunnel port";

        const auto profile =
            runTask(VektamorAPI::fetchConfig(demo(signedIn.value().sessionToken), node.id, false));
        ASSERT_TRUE(profile.ok());
        const auto conf = TunnelConfiguration::parseConfText(profile.value().config->toStdString());
        ASSERT_TRUE(conf.ok());
        const TunnelConfiguration& tunnel = conf.value();
        ASSERT_EQ(tunnel.peers.size(), 1u);
        EXPECT_EQ(tunnel.peers[0].endpoint->stringRepresentation(),
                  "127.0.0.1:" + std::to_string(*node.port));
        ASSERT_EQ(tunnel.interface.addresses.size(), 1u);
        const QString address = QString::fromStdString(tunnel.interface.addresses[0].stringRepresentation());
        EXPECT_TRUE(address.startsWith(QLatin1String("127.8.0."))) << address.toStdString();
        EXPECT_FALSE(address.startsWith(QLatin1String("127.8.0.1/"))) << "the gateway's own address";
    }
    EXPECT_EQ(ports.size(), nodes.value().nodes->size()) << "one port per server";
}

// The connectivity check of stub builds: the stub's own listener, under its own CA, named in its
// state folder while it runs.
TEST_F(PanelStubTest, ConnectivityCheckAnswers204ToHeadAndGet) {
    QFile file(m_stub.statePath(QStringLiteral("connectivity-check.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QUrl check(QString::fromLatin1(file.readAll().trimmed()));
    file.close();
    ASSERT_TRUE(check.isValid());
    EXPECT_EQ(check.scheme(), QStringLiteral("https"));
    EXPECT_EQ(check.host(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(check.port(), m_stub.port()) << "a listener of its own";

    QNetworkAccessManager network;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(m_stub.caCertificates());
    const auto statusOf = [&](const QByteArray& verb) {
        QNetworkRequest request(check);
        request.setSslConfiguration(tls);
        QNetworkReply* reply = network.sendCustomRequest(request, verb);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    };
    EXPECT_EQ(statusOf("HEAD"), 204);
    EXPECT_EQ(statusOf("GET"), 204);

    // Without the stub's CA the check is refused, as any unknown certificate is (a fresh manager:
    // the first one keeps its verified connection).
    QNetworkAccessManager plainNetwork;
    QNetworkReply* refused = plainNetwork.head(QNetworkRequest(check));
    QEventLoop loop;
    QObject::connect(refused, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_NE(refused->error(), QNetworkReply::NoError);
    refused->deleteLater();
}

namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names, sizes, times and modes of a folder's files, and the folder's own mode.
QStringList folderState(const QString& folder) {
    QStringList state{QString::number(QFileInfo(folder).permissions(), 16)};
    for (const QFileInfo& file :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        state.append(QStringLiteral("%1 %2 %3 %4")
                         .arg(file.fileName())
                         .arg(file.size())
                         .arg(file.lastModified().toMSecsSinceEpoch())
                         .arg(QString::number(file.permissions(), 16)));
    return state;
}

// Runs another stub with `arguments` to its end; its output, or nothing when it started serving
// instead of refusing (it is stopped then).
std::optional<QString> runSecondStub(const QStringList& arguments, int& exitCode) {
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(VK_PANEL_STUB_PATH), arguments);
    if (!second.waitForStarted(testsupport::kFailsafeMs))
        return QStringLiteral("did not start");
    QByteArray output;
    while (second.state() != QProcess::NotRunning && !output.contains("https://localhost:")) {
        if (!second.waitForReadyRead(testsupport::kFailsafeMs))
            second.waitForFinished(testsupport::kFailsafeMs);
        output += second.readAll();
    }
    if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished(testsupport::kFailsafeMs);
        return std::nullopt;
    }
    output += second.readAll();
    exitCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    return QString::fromLocal8Bit(output);
}

} // namespace

// A second stub beside a running one, as the run command started again makes it (on another port
// too, with VK_STUB_PORT): it starts nothing, says why, and neither the first stub's files nor its
// service change. Only one stub serves a state folder, so that the check file always names the
// check of the stub that runs there.
TEST_F(PanelStubTest, ASecondStubBesideARunningOneSaysWhyAndLeavesTheFirstServing) {
    const QTemporaryDir otherFolder;
    ASSERT_TRUE(otherFolder.isValid());
    const QString checkFile = m_stub.statePath(QStringLiteral("connectivity-check.txt"));
    const QByteArray check = fileBytes(checkFile);
    ASSERT_FALSE(check.isEmpty());
    const QStringList firstFolder = folderState(m_stub.stateFolder());

    const struct {
        const char* name;
        QString folder;
        quint16 port;
        QString message;
    } rows[] = {
        {"same folder, another port", m_stub.stateFolder(), 0,
         QStringLiteral("state folder %1 is in use by another panel stub").arg(m_stub.stateFolder())},
        {"same folder, same port", m_stub.stateFolder(), m_stub.port(),
         QStringLiteral("state folder %1 is in use by another panel stub").arg(m_stub.stateFolder())},
        {"own folder, same port", otherFolder.path(), m_stub.port(),
         QStringLiteral("port %1 on 127.0.0.1 is already in use").arg(m_stub.port())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int exitCode = 0;
        const std::optional<QString> output =
            runSecondStub({"--state", row.folder, "--port", QString::number(row.port)}, exitCode);
        ASSERT_TRUE(output) << "the second stub started serving";
        EXPECT_EQ(exitCode, 1);
        EXPECT_TRUE(output->contains(row.message)) << output->toStdString();

        EXPECT_EQ(folderState(m_stub.stateFolder()), firstFolder);
        EXPECT_EQ(fileBytes(checkFile), check);
        EXPECT_FALSE(QFile::exists(otherFolder.filePath(QStringLiteral("connectivity-check.txt"))));
        EXPECT_EQ(runTask(VektamorAPI::fetchReleaseNotes()).size(), 3) << "the first stub still serves";
    }
    // The pin is still read beside the running stub (the run script and the tests read it first).
    QProcess printPin;
    printPin.start(QStringLiteral(VK_PANEL_STUB_PATH), {"--state", m_stub.stateFolder(), "--print-pin"});
    ASSERT_TRUE(printPin.waitForFinished(testsupport::kFailsafeMs));
    EXPECT_EQ(printPin.exitCode(), 0);
    EXPECT_EQ(QString::fromLatin1(printPin.readAllStandardOutput().trimmed()), m_stub.pin());
}

// What keeps a second stub out is held by the running process, not left behind by it: a stub that
// was killed does not keep the next one from starting.
TEST_F(PanelStubTest, AKilledStubDoesNotKeepTheNextOneOut) {
    const QString checkFile = m_stub.statePath(QStringLiteral("connectivity-check.txt"));
    const QByteArray stale = fileBytes(checkFile);
    ASSERT_TRUE(m_stub.kill());
    ASSERT_EQ(fileBytes(checkFile), stale) << "a killed stub cleans nothing up";

    const std::optional<QString> failure = m_stub.start();
    ASSERT_FALSE(failure) << failure->toStdString();
    EXPECT_FALSE(fileBytes(checkFile).isEmpty());
    EXPECT_EQ(runTask(VektamorAPI::fetchReleaseNotes()).size(), 3);
}

// A stub removes the check file when it stops only while the file still names its own check: a
// file written there since, by anything else, stays.
TEST_F(PanelStubTest, StoppingRemovesOnlyTheStubsOwnCheckFile) {
    const QString checkFile = m_stub.statePath(QStringLiteral("connectivity-check.txt"));
    ASSERT_TRUE(QFile::exists(checkFile));
    ASSERT_TRUE(m_stub.stop());
    EXPECT_FALSE(QFile::exists(checkFile));

    const std::optional<QString> failure = m_stub.start();
    ASSERT_FALSE(failure) << failure->toStdString();
    ASSERT_TRUE(QFile::exists(checkFile));
    const QByteArray another = "https://127.0.0.1:1/generate_204\n";
    {
        QFile file(checkFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(another), another.size());
    }
    ASSERT_TRUE(m_stub.stop());
    EXPECT_EQ(fileBytes(checkFile), another);
}

// The stub keeps the sessions it issued in its state folder, as a panel does: a device signed in
// with one run of the stub stays signed in with the next (the run command starts a new stub each
// time). A token it never issued is refused, and so is one revoked before the restart.
TEST_F(PanelStubTest, SessionsOutliveARestartOfTheStub) {
    const auto first = runTask(VektamorAPI::fetchConfig(demo(), std::nullopt, true));
    const auto second = runTask(VektamorAPI::fetchConfig(demo(), std::nullopt, true));
    ASSERT_TRUE(first.ok() && second.ok());
    const QString token = first.value().sessionToken.value_or(QString());
    const QString id = first.value().sessionId.value_or(QString());
    const QString otherToken = second.value().sessionToken.value_or(QString());
    const QString otherId = second.value().sessionId.value_or(QString());
    ASSERT_FALSE(token.isEmpty() || id.isEmpty() || otherToken.isEmpty() || otherId.isEmpty());

    ASSERT_NO_FATAL_FAILURE(restartStub());
    // The first refusal after a start is the panel's 401 form.
    QJsonObject unknown{
        {"username", "demo"}, {"password", "vektamor-demo-2026"}, {"sessionToken", "0123abcd"}};
    QNetworkRequest request(VektamorAPI::baseURL().resolved(QUrl(QStringLiteral("/api/client/nodes"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    EXPECT_EQ(
        runTask(m_session->perform(request, "POST", QJsonDocument(unknown).toJson(), kFailsafe)).statusCode,
        401)
        << "a token never issued";

    const auto restored = runTask(VektamorAPI::fetchConfig(demo(token), std::nullopt, false));
    ASSERT_TRUE(restored.ok()) << restored.error().errorDescription().toStdString();
    EXPECT_EQ(restored.value().sessionToken, token);
    EXPECT_EQ(restored.value().sessionId, id);
    EXPECT_TRUE(runTask(VektamorAPI::fetchNodes(demo(otherToken))).ok());
    const auto listed = runTask(VektamorAPI::fetchSessions(demo(token)));
    ASSERT_TRUE(listed.ok() && listed.value().sessions);
    QStringList ids;
    for (const VektamorDeviceSession& session : *listed.value().sessions)
        ids.append(session.sessionId);
    EXPECT_EQ(ids, (QStringList{id, otherId}));

    // A revocation lasts too.
    ASSERT_TRUE(runTask(VektamorAPI::revokeSession(demo(token), otherId)).ok());
    ASSERT_NO_FATAL_FAILURE(restartStub());
    const auto revoked = runTask(VektamorAPI::fetchNodes(demo(otherToken)));
    ASSERT_FALSE(revoked.ok());
    EXPECT_EQ(revoked.error().kind(), VektamorAPIError::Kind::sessionRevoked);
    EXPECT_TRUE(runTask(VektamorAPI::fetchNodes(demo(token))).ok());
    const auto after = runTask(VektamorAPI::fetchSessions(demo(token)));
    ASSERT_TRUE(after.ok() && after.value().sessions);
    ASSERT_EQ(after.value().sessions->size(), 1);
    EXPECT_EQ(after.value().sessions->front().sessionId, id);

    // Closed to others, like the key, and without the tokens themselves: nothing in the folder
    // would let another program sign in as the device.
    const QString kept = m_stub.statePath(QStringLiteral("sessions.json"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const QByteArray bytes = fileBytes(kept);
    EXPECT_FALSE(bytes.contains(token.toLatin1()));
    EXPECT_FALSE(bytes.contains(otherToken.toLatin1()));
}

namespace {

// The servers as the stub's start-up lines name them: each one's name and port.
std::map<QString, int> serverLines(const QString& output) {
    static const QRegularExpression line(
        QStringLiteral("panel-stub: server (.+) at 127\\.0\\.0\\.1:(\\d+) \\(TCP probes, UDP tunnel\\)"));
    std::map<QString, int> servers;
    for (auto match = line.globalMatch(output); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        servers[found.captured(1)] = found.captured(2).toInt();
    }
    return servers;
}

// Whether a server answers on `port` as the stub's do: a route probe's TCP connection is taken and
// a tunnel datagram is answered.
testing::AssertionResult answersOnThisMachine(int port) {
    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!tcp.waitForConnected(testsupport::kFailsafeMs))
        return testing::AssertionFailure() << "no TCP connection on port " << port;
    QUdpSocket udp;
    if (!udp.bind(QHostAddress::LocalHost, 0))
        return testing::AssertionFailure() << "no local UDP socket";
    if (udp.writeDatagram(QByteArray(148, '\x01'), QHostAddress::LocalHost, static_cast<quint16>(port)) !=
            148 ||
        !udp.waitForReadyRead(testsupport::kFailsafeMs))
        return testing::AssertionFailure() << "no answer to a datagram on port " << port;
    return testing::AssertionSuccess();
}

// The lowest port the kernel hands out as an outgoing connection's source port (its default when
// the setting cannot be read).
int lowestEphemeralPort() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    int high = 0;
    return in >> low >> high && low >= 1 && low <= high && high <= 65535 ? low : 32768;
}

// The file's mode bits.
unsigned fileMode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

// What the demo session is handed for each listed server, by the server's id.
struct ServerProfile {
    qint64 port = 0;
    qint64 probePort = 0;
    QString profile;

    bool operator==(const ServerProfile&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ServerProfile& server) {
    return out << "port " << server.port << ", probes " << server.probePort << ", profile of "
               << server.profile.size() << " characters";
}

class PanelStubRestartTest : public PanelStubTest {
protected:
    std::map<QString, ServerProfile> profilesFor(const QString& token) {
        std::map<QString, ServerProfile> profiles;
        const auto nodes = runTask(VektamorAPI::fetchNodes(demo(token)));
        EXPECT_TRUE(nodes.ok() && nodes.value().nodes);
        if (!nodes.ok() || !nodes.value().nodes)
            return profiles;
        for (const VektamorNode& node : *nodes.value().nodes) {
            const auto reply = runTask(VektamorAPI::fetchConfig(demo(token), node.id, false));
            EXPECT_TRUE(reply.ok()) << node.id.toStdString();
            profiles[node.id] = {node.port.value_or(0), node.tcpBridgePort.value_or(0),
                                 reply.ok() ? reply.value().config.value_or(QString()) : QString()};
        }
        return profiles;
    }

    QString signIn() {
        const auto signedIn = runTask(VektamorAPI::fetchConfig(demo(), std::nullopt, true));
        EXPECT_TRUE(signedIn.ok());
        return signedIn.ok() ? signedIn.value().sessionToken.value_or(QString()) : QString();
    }
};

// The stub's servers stay put, as a panel's do: the next run on the same state folder opens the
// same ports (though the route probes left the last run's closed connections waiting there) and
// hands a device the same profile for the same server, with the device's keys and address and
// the server's key and endpoint, so that a tunnel made against one run works with the next.
TEST_F(PanelStubRestartTest, TheNextRunKeepsThePortsAndHandsTheSameProfiles) {
    const QString token = signIn();
    ASSERT_FALSE(token.isEmpty());
    const std::map<QString, int> lines = serverLines(m_stub.startOutput());
    ASSERT_EQ(lines.size(), 3u) << m_stub.startOutput().toStdString();
    const std::map<QString, ServerProfile> before = profilesFor(token);
    ASSERT_EQ(before.size(), 3u);
    QSet<QString> peers;
    for (const auto& [id, server] : before) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(server.probePort, server.port);
        EXPECT_TRUE(answersOnThisMachine(static_cast<int>(server.port)));
        const auto conf = TunnelConfiguration::parseConfText(server.profile.toStdString());
        ASSERT_TRUE(conf.ok() && conf.value().peers.size() == 1);
        peers.insert(QString::fromStdString(conf.value().peers[0].publicKey.base64Key()));
    }
    EXPECT_EQ(peers.size(), 3) << "each server holds a key of its own";

    ASSERT_NO_FATAL_FAILURE(restartStub());
    EXPECT_EQ(serverLines(m_stub.startOutput()), lines);
    EXPECT_FALSE(m_stub.startOutput().contains(QLatin1String("is taken")))
        << m_stub.startOutput().toStdString();
    EXPECT_FALSE(m_stub.startOutput().contains(QLatin1String("fresh"))) << m_stub.startOutput().toStdString();
    EXPECT_EQ(profilesFor(token), before);
    for (const auto& [id, server] : before)
        EXPECT_TRUE(answersOnThisMachine(static_cast<int>(server.port))) << id.toStdString();

    // The keys are kept in files closed to others, and the start-up lines show none of them.
    EXPECT_EQ(fileMode(m_stub.statePath(QStringLiteral("servers.json"))), 0600u);
    EXPECT_EQ(fileMode(m_stub.statePath(QStringLiteral("sessions.json"))), 0600u);
    const QJsonArray servers =
        QJsonDocument::fromJson(fileBytes(m_stub.statePath(QStringLiteral("servers.json"))))
            .object()
            .value("servers")
            .toArray();
    ASSERT_EQ(servers.size(), 3);
    for (const QJsonValue& server : servers) {
        const QString key = server.toObject().value("privateKey").toString();
        ASSERT_EQ(key.size(), 44);
        EXPECT_FALSE(m_stub.startOutput().contains(key));
    }
    const TunnelConfiguration device =
        TunnelConfiguration::parseConfText(before.begin()->second.profile.toStdString()).value();
    EXPECT_FALSE(
        m_stub.startOutput().contains(QString::fromStdString(device.interface.privateKey.base64Key())));

    // A session an earlier stub kept without the device's keys gets them once, and keeps them.
    const QString sessionsFile = m_stub.statePath(QStringLiteral("sessions.json"));
    ASSERT_NO_FATAL_FAILURE(stopStub());
    QJsonObject sessions = QJsonDocument::fromJson(fileBytes(sessionsFile)).object();
    QJsonArray entries;
    for (const QJsonValue& entry : sessions.value("sessions").toArray()) {
        QJsonObject session = entry.toObject();
        ASSERT_TRUE(session.contains("deviceKey") && session.contains("presharedKey"));
        session.remove("deviceKey");
        session.remove("presharedKey");
        entries.append(session);
    }
    sessions.insert("sessions", entries);
    {
        QFile file(sessionsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(sessions).toJson());
    }
    ASSERT_NO_FATAL_FAILURE(startStub());
    const std::map<QString, ServerProfile> newKeys = profilesFor(token);
    ASSERT_EQ(newKeys.size(), 3u);
    EXPECT_NE(newKeys, before) << "the device's keys are new";
    ASSERT_NO_FATAL_FAILURE(restartStub());
    EXPECT_EQ(profilesFor(token), newKeys);
}

// A port another program took while the stub was stopped (for TCP or for UDP): that server gets a
// new port and the stub says so, naming the server and both ports, and serves; the panel hands out
// the new port, and the next run keeps it, though the old one is still taken. The other servers
// keep theirs.
TEST_F(PanelStubRestartTest, APortTakenBetweenRunsIsReplacedAndTheNewOneKept) {
    const QString token = signIn();
    ASSERT_FALSE(token.isEmpty());
    const QString name = QStringLiteral("Tallinn 1");
    const struct {
        const char* name;
        bool tcp;
    } rows[] = {{"a TCP listener", true}, {"a UDP socket", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::map<QString, int> before = serverLines(m_stub.startOutput());
        ASSERT_EQ(before.size(), 3u) << m_stub.startOutput().toStdString();
        const int taken = before.at(name);
        ASSERT_NO_FATAL_FAILURE(stopStub());
        QTcpServer tcp;
        QUdpSocket udp;
        ASSERT_TRUE(row.tcp ? tcp.listen(QHostAddress::LocalHost, static_cast<quint16>(taken))
                            : udp.bind(QHostAddress::LocalHost, static_cast<quint16>(taken)));

        ASSERT_NO_FATAL_FAILURE(startStub());
        const QString output = m_stub.startOutput();
        std::map<QString, int> after = serverLines(output);
        ASSERT_EQ(after.size(), 3u) << output.toStdString();
        const int moved = after.at(name);
        EXPECT_NE(moved, taken);
        EXPECT_TRUE(output.contains(
            QStringLiteral("server %1: port %2 on 127.0.0.1 is taken; it answers on port %3 now")
                .arg(name)
                .arg(taken)
                .arg(moved)))
            << output.toStdString();
        EXPECT_EQ(output.count(QLatin1String("is taken")), 1) << output.toStdString();
        after.erase(name);
        std::map<QString, int> others = before;
        others.erase(name);
        EXPECT_EQ(after, others);

        const std::map<QString, ServerProfile> profiles = profilesFor(token);
        ASSERT_TRUE(profiles.contains(QStringLiteral("ee-tallinn-1")));
        const ServerProfile& server = profiles.at(QStringLiteral("ee-tallinn-1"));
        EXPECT_EQ(server.port, moved);
        EXPECT_EQ(server.probePort, moved);
        const auto conf = TunnelConfiguration::parseConfText(server.profile.toStdString());
        ASSERT_TRUE(conf.ok() && conf.value().peers.size() == 1);
        EXPECT_EQ(conf.value().peers[0].endpoint->stringRepresentation(),
                  "127.0.0.1:" + std::to_string(moved));
        EXPECT_TRUE(answersOnThisMachine(moved));

        ASSERT_NO_FATAL_FAILURE(restartStub());
        EXPECT_EQ(serverLines(m_stub.startOutput()).at(name), moved);
        EXPECT_FALSE(m_stub.startOutput().contains(QLatin1String("is taken")))
            << m_stub.startOutput().toStdString();
        EXPECT_EQ(profilesFor(token), profiles);
    }
}

// A fresh port (the panel's, asked for as a free one, and the servers') is one below the range the
// kernel hands out to outgoing connections, so that no connection of another program takes it
// while the stub is down, and the next run, asking for it again, finds it free: on the first start,
// when the servers file is gone, and in place of a kept port another program took.
TEST_F(PanelStubRestartTest, FreshPortsLieBelowTheRangeOutgoingConnectionsTake) {
    const int low = lowestEphemeralPort();
    if (low <= 1024)
        GTEST_SKIP() << "the kernel hands out ports from " << low << ": no port below is left for the stub";
    const auto belowTheRange = [low](const std::map<QString, int>& servers) {
        for (const auto& [name, port] : servers) {
            if (port < 1024 || port >= low)
                return testing::AssertionFailure() << name.toStdString() << " answers on port " << port
                                                   << ", not from 1024 to " << low - 1;
        }
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(belowTheRange({{QStringLiteral("the panel"), m_stub.port()}}));
    EXPECT_TRUE(belowTheRange(serverLines(m_stub.startOutput()))) << m_stub.startOutput().toStdString();

    const QString name = QStringLiteral("Tallinn 1");
    QTcpServer holder;
    const struct {
        const char* name;
        std::function<void()> whileStopped;
        const char* said;
    } rows[] = {
        {"the servers file removed",
         [&] { ASSERT_TRUE(QFile::remove(m_stub.statePath(QStringLiteral("servers.json")))); },
         "servers.json is missing; the servers take fresh ports"},
        {"a kept port taken",
         [&] {
             const int kept = serverLines(m_stub.startOutput()).at(name);
             ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, static_cast<quint16>(kept)));
         },
         "is taken; it answers on port "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const quint16 panelPort = m_stub.port();
        ASSERT_NO_FATAL_FAILURE(stopStub());
        ASSERT_NO_FATAL_FAILURE(row.whileStopped());
        ASSERT_NO_FATAL_FAILURE(startStub());
        const QString output = m_stub.startOutput();
        EXPECT_TRUE(output.contains(QLatin1String(row.said))) << output.toStdString();
        EXPECT_EQ(m_stub.port(), panelPort);
        const std::map<QString, int> servers = serverLines(output);
        ASSERT_EQ(servers.size(), 3u) << output.toStdString();
        EXPECT_TRUE(belowTheRange(servers)) << output.toStdString();
        for (const auto& [server, port] : servers)
            EXPECT_TRUE(answersOnThisMachine(port)) << server.toStdString();
    }
}

// A servers file that is missing or cannot be used gives every server a fresh port and key: the
// stub says so once, with the reason, tries none of the file's ports, serves, and writes the file
// anew (closed to others) with the ports it serves on, which the next run keeps.
TEST_F(PanelStubRestartTest, AMissingOrDamagedServersFileGivesFreshPortsSaidOnce) {
    const QString path = m_stub.statePath(QStringLiteral("servers.json"));
    const QJsonObject good = QJsonDocument::fromJson(fileBytes(path)).object();
    const QJsonArray goodServers = good.value("servers").toArray();
    ASSERT_EQ(goodServers.size(), 3);
    // The good file with one field of one server changed (a null value removes it).
    const auto changed = [&](int index, const char* field, const QJsonValue& value) {
        QJsonArray servers = goodServers;
        QJsonObject server = servers[index].toObject();
        if (value.isNull())
            server.remove(QLatin1String(field));
        else
            server.insert(QLatin1String(field), value);
        servers[index] = server;
        return QJsonDocument(QJsonObject{{"servers", servers}}).toJson();
    };
    const QJsonValue firstPort = goodServers[0].toObject().value("port");
    const QJsonValue firstId = goodServers[0].toObject().value("id");
    const struct {
        const char* name;
        std::optional<QByteArray> bytes;
        const char* said;
    } rows[] = {
        {"missing", std::nullopt, "servers.json is missing; "},
        {"empty", QByteArray(), "servers.json is damaged (not JSON); "},
        {"cut short", QByteArray(R"({"servers": [{"id": "ee-tallinn-1", "po)"), "(not JSON)"},
        {"a list, not an object", QByteArray("[]"), "(no list of servers)"},
        {"servers not a list", QByteArray(R"({"servers": {}})"), "(no list of servers)"},
        {"a server not an object", QByteArray(R"({"servers": [40000]})"), "(a server that is not an object)"},
        {"no id", changed(0, "id", QJsonValue()), "(a server without an id)"},
        {"no port", changed(1, "port", QJsonValue()), "is not a port number from 1 to 65535"},
        {"port 0", changed(0, "port", 0), "is not a port number from 1 to 65535"},
        {"port 65536", changed(1, "port", 65536), "is not a port number from 1 to 65535"},
        {"negative port", changed(2, "port", -40000), "is not a port number from 1 to 65535"},
        {"fractional port", changed(0, "port", 40000.5), "is not a port number from 1 to 65535"},
        {"port as text", changed(0, "port", QStringLiteral("40000")), "is not a port number from 1 to 65535"},
        {"no key", changed(2, "privateKey", QJsonValue()), "is not a key)"},
        {"a key that is not one", changed(1, "privateKey", QStringLiteral("AAAA")), "is not a key)"},
        {"a port twice", changed(1, "port", firstPort), " is given twice)"},
        {"an id twice", changed(2, "id", firstId), " is listed twice)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(stopStub());
        if (row.bytes) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(*row.bytes), row.bytes->size());
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }
        ASSERT_NO_FATAL_FAILURE(startStub());
        const QString output = m_stub.startOutput();
        EXPECT_EQ(output.count(QLatin1String("the servers take fresh ports and keys")), 1)
            << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String(row.said))) << output.toStdString();
        EXPECT_FALSE(output.contains(QLatin1String("is taken"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QLatin1String("is not in"))) << output.toStdString();

        // Written anew, whole and closed to others: the ports the servers answer on, each its own.
        const std::map<QString, int> lines = serverLines(output);
        ASSERT_EQ(lines.size(), 3u) << output.toStdString();
        EXPECT_EQ(fileMode(path), 0600u);
        const QJsonArray written =
            QJsonDocument::fromJson(fileBytes(path)).object().value("servers").toArray();
        QSet<int> ports;
        QSet<int> keptPorts;
        for (const QJsonValue& server : written) {
            keptPorts.insert(server.toObject().value("port").toInt());
            EXPECT_EQ(server.toObject().value("privateKey").toString().size(), 44);
        }
        for (const auto& [name, port] : lines) {
            ports.insert(port);
            EXPECT_TRUE(answersOnThisMachine(port)) << name.toStdString();
        }
        EXPECT_EQ(ports.size(), 3);
        EXPECT_EQ(keptPorts, ports);
    }
    // The file written last is the next run's.
    const std::map<QString, int> lines = serverLines(m_stub.startOutput());
    ASSERT_NO_FATAL_FAILURE(restartStub());
    EXPECT_EQ(serverLines(m_stub.startOutput()), lines);
    EXPECT_FALSE(m_stub.startOutput().contains(QLatin1String("fresh"))) << m_stub.startOutput().toStdString();
}

// The modes the stub offers are the ones the program picks: "dpi" for the normal route and
// "gaming". Every pick is taken and reported back, the normal route after gaming too; a mode not
// offered is refused and changes nothing.
TEST_F(PanelStubTest, ConnectionModesAreTheOnesTheProgramPicks) {
    const auto text = [](const std::optional<QString>& value) {
        return value.value_or("<none>").toStdString();
    };
    const auto list = [](const std::optional<QList<QString>>& value) {
        return value ? QStringList(*value).join(u',').toStdString() : std::string("<none>");
    };
    const auto signedIn = runTask(VektamorAPI::fetchConfig(demo(), std::nullopt, true));
    ASSERT_TRUE(signedIn.ok() && signedIn.value().account);
    const auto token = signedIn.value().sessionToken;
    EXPECT_EQ(list(signedIn.value().account->entitledConnectionModes), "dpi,gaming");
    EXPECT_EQ(text(signedIn.value().account->connectionMode), "dpi");

    // The mode in force as each reply that carries it tells it.
    const auto modeNow = [&]() -> std::string {
        const auto read = runTask(VektamorAPI::setConnectionMode(demo(token), std::nullopt));
        const auto nodes = runTask(VektamorAPI::fetchNodes(demo(token)));
        const auto config = runTask(VektamorAPI::fetchConfig(demo(token), std::nullopt, false));
        if (!read.ok() || !nodes.ok() || !config.ok() || !config.value().account)
            return "<failed>";
        EXPECT_EQ(list(read.value().selectable), "dpi,gaming");
        EXPECT_EQ(text(nodes.value().connectionMode), text(read.value().connectionMode));
        EXPECT_EQ(text(config.value().account->connectionMode), text(read.value().connectionMode));
        return text(read.value().connectionMode);
    };
    EXPECT_EQ(modeNow(), "dpi");
    for (const char* pick : {"gaming", "dpi", "gaming", "dpi"}) {
        SCOPED_TRACE(pick);
        const auto picked = runTask(VektamorAPI::setConnectionMode(demo(token), QString(pick)));
        ASSERT_TRUE(picked.ok()) << picked.error().errorDescription().toStdString();
        EXPECT_EQ(text(picked.value().connectionMode), pick);
        EXPECT_EQ(list(picked.value().selectable), "dpi,gaming");
        EXPECT_EQ(modeNow(), pick);
    }
    for (const char* notOffered : {"flux", "standard", ""}) {
        SCOPED_TRACE(notOffered);
        EXPECT_FALSE(runTask(VektamorAPI::setConnectionMode(demo(token), QString(notOffered))).ok());
        EXPECT_EQ(modeNow(), "dpi");
    }
}

// A stub build reaches the stub through the shared session alone, given the state folder and
// address in its environment, as the run script starts it.
TEST_F(PanelStubTest, StubBuildTrustsTheStubFromItsEnvironment) {
    if (!VektamorPinning::isStubBuild())
        GTEST_SKIP() << "only stub builds read the stub's files";
    const QUrl url = VektamorAPI::baseURL();
    const ScopedEnv stubDir("VEKTAMOR_PANEL_STUB_DIR", m_stub.stateFolder().toUtf8());
    const ScopedEnv stubUrl("VEKTAMOR_PANEL_STUB_URL", url.toString().toUtf8());
    dropSession();
    m_defaults->remove(QLatin1String(VektamorAPI::baseURLKey));
    m_defaults->remove(QLatin1String(VektamorAPI::releaseNotesURLKey));
    EXPECT_EQ(VektamorAPI::configurationError(), std::nullopt);
    EXPECT_TRUE(runTask(VektamorAPI::fetchConfig(demo(), std::nullopt, true)).ok());
    EXPECT_EQ(runTask(VektamorAPI::fetchReleaseNotes()).size(), 3);
}

// Requests Qt runs at once to one host, each on a connection of its own (the figure
// QNetworkAccessManager documents); one more waits for a free connection.
constexpr int kParallelPerHost = 6;

// The stub answers a burst of that many requests together, each answer closing its connection.
class PanelStubBurstTest : public PanelStubTest {
protected:
    PanelStubBurstTest() : PanelStubTest({QStringLiteral("--burst"), QString::number(kParallelPerHost)}) {}
};

// Every connection carries a request of the burst while one more request waits. When the answers
// come, a connection that carried one opens again at once for the waiting request, while its
// answer is still being handed over. Each answer came over a connection whose chain was checked:
// every call signs in, and nothing is called a pin failure.
TEST_F(PanelStubBurstTest, AnswersOnAConnectionReopenedForAWaitingRequestAreAccepted) {
    const platform::CaptureSystemLog log;
    using SignIn = testsupport::RunningTask<PanelResult<VektamorConfigResponse>>;
    std::vector<std::unique_ptr<SignIn>> calls;
    for (int i = 0; i <= kParallelPerHost; ++i)
        calls.push_back(std::make_unique<SignIn>(VektamorAPI::fetchConfig(demo(), std::nullopt, true)));
    for (const auto& call : calls) {
        ASSERT_TRUE(call->end());
        const PanelResult<VektamorConfigResponse>& result = call->result();
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().errorDescription().toStdString());
    }
    EXPECT_FALSE(log.contains("TLS pin check failed for "));
}

// Every message Qt prints while it lives.
class QtMessageCapture {
public:
    QtMessageCapture() {
        {
            QMutexLocker lock(&mutex());
            captured().clear();
        }
        m_previous = qInstallMessageHandler(&QtMessageCapture::record);
    }
    ~QtMessageCapture() { qInstallMessageHandler(m_previous); }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    static QString text() {
        QMutexLocker lock(&mutex());
        return captured().join(u'\n');
    }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& message) {
        QMutexLocker lock(&mutex());
        captured().append(message);
    }
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QStringList& captured() {
        static QStringList list;
        return list;
    }

    QtMessageHandler m_previous = nullptr;
};

// A stub build run without the stub's folder has no stub pin or root, and says nothing about it.
TEST(PanelStubFolder, UnsetMeansNoStubFilesAndNoWarning) {
    const ScopedEnv noFolder("VEKTAMOR_PANEL_STUB_DIR");
    const QtMessageCapture capture;
    EXPECT_EQ(VektamorPinning::pinSet().size(), 11);
    PinnedSession::setSharedForTesting(nullptr);
    EXPECT_FALSE(PinnedSession::shared().policy().pins.isEmpty());
    PinnedSession::setSharedForTesting(nullptr);
    EXPECT_EQ(capture.text().toStdString(), "");
}

} // namespace
