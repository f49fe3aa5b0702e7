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
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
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

    // Stops the stub and starts it again on the same state folder and port, as the run command's
    // next run does.
    void restartStub() {
        dropSession();
        ASSERT_TRUE(m_stub.stop());
        const std::optional<QString> failure = m_stub.start();
        ASSERT_FALSE(failure) << failure->toStdString();
        installSession({m_stub.pin()}, m_stub.caCertificates());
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
