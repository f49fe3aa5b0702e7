#include "StandinTestSupport.h"
#include "VpnTestSupport.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/core/CaptureSystemLog.h"
#include "platform/vpn/LinuxVpnBackend.h"
#include "platform/vpn/TunnelExtension.h"
#include "platform/vpn/TunnelProviderManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace platform::vpn;
using namespace standintest;
using vpntest::waitUntil;

namespace {

// A process that has exited: gone, or a zombie nobody has reaped yet.
bool processGone(qint64 pid) {
    // Signal 0 only checks whether the process can be signalled; a failure counts as gone.
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return true;
    // A process that cannot be signalled is a zombie if /proc/<pid>/stat shows state Z. The stat
    // file cannot be opened once the process has been reaped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The command name sits in parentheses and may hold ')' itself, so the last ')' is searched.
    // The state letter comes two characters after it: in "41 (standin) Z 1 ...", close + 1 is the
    // space and close + 2 is 'Z'.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line[close + 2] == 'Z';
}

// Drives the real stand-in extension through the Linux backend, in temporary folders, with short
// time-outs. Every extension this fixture launches is ended by its process id.
class StandinIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // VK_TUNNEL_STANDIN_PATH is the path of the built extension, set at build time; without
        // that binary nothing here can run.
        ASSERT_TRUE(QFile::exists(QStringLiteral(VK_TUNNEL_STANDIN_PATH)));
        options.preferencesDirectory = temp.path() + "/prefs";
        options.runtimeDirectory = temp.path() + "/run";
        options.extensionPath = QStringLiteral(VK_TUNNEL_STANDIN_PATH);
        // The launch deadline itself is tested with scripted launchers. Here it only has to outlast
        // the start of a sanitizer-built extension on a loaded machine, which can take seconds.
        options.launchTimeoutMs = testsupport::kFailsafeMs;
        // The backend copies nothing from the environment here. Tests that change options or the
        // environment build a new backend afterwards.
        backend = std::make_unique<LinuxVpnBackend>(options);
    }

    // Runs even after a failed assertion, so no extension from this fixture outlives its test; a
    // zombie counts as gone and is not signalled.
    void TearDown() override {
        for (qint64 pid : launched) {
            if (!processGone(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    TunnelProviderManager::Pointer install(const TunnelProviderProtocol& protocol) {
        return vpntest::savedManager(*backend, QStringLiteral("Vektamor"), protocol);
    }

    // Starts the session and records every status it reports.
    void start(TunnelProviderManager& manager, const QString& attemptId = QStringLiteral("ATTEMPT-1")) {
        // Statuses are recorded before the start, so `seen` also holds the connecting status shown
        // at launch.
        vpntest::recordStatuses(manager.connection(), seen);
        // The process id before the start lets the wait below see a new launch as a change of id.
        const std::optional<qint64> before = backend->launchedProcessId(manager.identifier());
        // The attempt id given here is the first line of the failure file that
        // FailuresEndDisconnected checks.
        ASSERT_FALSE(manager.connection()->startTunnel({{QStringLiteral("activationAttemptId"), attemptId}}));
        // The extension starts in the background; note it once it has (or the session reused it).
        waitUntil([&] {
            return backend->launchedProcessId(manager.identifier()) != before ||
                   manager.connection()->status() != VpnStatus::connecting;
        });
        // Each process id is added once, so launched.size() counts the extensions this test has
        // started.
        if (auto pid = backend->launchedProcessId(manager.identifier()); pid && !launched.contains(*pid))
            launched.append(*pid);
    }

    void startConnected(TunnelProviderManager& manager) {
        start(manager);
        ASSERT_TRUE(waitUntil([&] { return manager.connection()->status() == VpnStatus::connected; }));
    }

    void stop(TunnelProviderManager& manager) {
        manager.connection()->stopTunnel();
        ASSERT_TRUE(waitUntil([&] { return manager.connection()->status() == VpnStatus::disconnected; }));
    }

    std::optional<QByteArray> ask(TunnelProviderManager& manager, const QByteArray& message) {
        // The outer optional is empty until the reply callback runs; the inner one is empty for a
        // reply without data.
        std::optional<std::optional<QByteArray>> reply;
        EXPECT_FALSE(manager.connection()->sendProviderMessage(message, [&](auto r) { reply = r; }));
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
        // If the wait timed out, the outer optional is still empty and nullopt is returned, with
        // the failure already recorded.
        return reply.value_or(std::nullopt);
    }

    TunnelConfiguration runtime(TunnelProviderManager& manager) {
        // A message of one zero byte asks the extension for its runtime configuration. The reply
        // is parsed against the conf text the session was started with.
        const auto reply = ask(manager, QByteArray(1, '\0'));
        EXPECT_TRUE(reply);
        auto base = TunnelConfiguration::parseConfText(confText().toStdString());
        auto parsed = TunnelConfiguration::parseRuntimeConfiguration(
            reply.value_or(QByteArray()).toStdString(), &base.value());
        EXPECT_TRUE(parsed.ok());
        // On a parse failure the conf text's own configuration is returned, so callers can keep
        // reading peers after the failure has been recorded.
        return parsed.ok() ? std::move(parsed).value() : std::move(base).value();
    }

    QString lastError() const {
        // XDG_DATA_HOME points at temp/data, so the extension writes its failure file here; a
        // missing file reads as empty.
        QFile file(temp.path() + "/data/vektamor/group/last-error.txt");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir temp{QStringLiteral("/tmp/vkstandin-XXXXXX")};
    ScopedEnv dataHome{"XDG_DATA_HOME", QFile::encodeName(temp.path() + "/data")};
    // With a 300 ms idle exit, the extension quits soon after a stop; StartQueryUpdateAndStop
    // waits for that.
    ScopedEnv idleExit{"VEKTAMOR_STANDIN_IDLE_EXIT_MS", "300"};
    // Bounds how long an extension started by this fixture can run.
    ScopedEnv lifetime{"VEKTAMOR_STANDIN_MAX_LIFETIME_MS", "30000"};
    LinuxVpnBackendOptions options;
    std::unique_ptr<LinuxVpnBackend> backend;
    QList<qint64> launched;
    QList<VpnStatus> seen;
};

} // namespace

// The extension runs in the runtime folder, so a relative VEKTAMOR_TUNNEL_EXTENSION is taken from
// the folder the application was started in, as a shell user means it.
TEST_F(StandinIntegrationTest, ARelativeExtensionPathIsTakenFromTheStartingFolder) {
    const QFileInfo standin(QStringLiteral(VK_TUNNEL_STANDIN_PATH));
    const QString startingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(standin.dir().absoluteFilePath(QStringLiteral(".."))));
    const QString relative = standin.dir().dirName() + QLatin1Char('/') + standin.fileName();
    {
        ScopedEnv named("VEKTAMOR_TUNNEL_EXTENSION", QFile::encodeName(relative));
        // tunnelExtensionPath resolves the relative value against the current folder and gives the
        // canonical path.
        EXPECT_EQ(tunnelExtensionPath(), standin.canonicalFilePath());
        options.extensionPath.clear();
        // The backend is built while the variable is set. The folder is then restored before the
        // launch, so a connection shows that the path was resolved against the starting folder.
        backend = std::make_unique<LinuxVpnBackend>(options);
    }
    ASSERT_TRUE(QDir::setCurrent(startingFolder));

    auto manager = install(protocolFor(confText()));
    ASSERT_NO_FATAL_FAILURE(startConnected(*manager));
    ASSERT_NO_FATAL_FAILURE(stop(*manager));
}

TEST_F(StandinIntegrationTest, StartQueryUpdateAndStop) {
    ScopedEnv scenario("VEKTAMOR_STANDIN_SCENARIO", "normal delay=20");
    auto manager = install(protocolFor(confText()));
    ASSERT_NO_FATAL_FAILURE(startConnected(*manager));
    // The last two statuses are compared, because start() records from before the launch.
    EXPECT_EQ(seen.mid(seen.size() - 2), (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected}));
    EXPECT_TRUE(manager->connection()->connectedDate());

    // Two queries in a row show the received count rising between them.
    const auto first = runtime(*manager);
    const auto second = runtime(*manager);
    ASSERT_EQ(first.peers.size(), 1u);
    EXPECT_TRUE(first.peers[0].lastHandshakeTime);
    ASSERT_TRUE(first.peers[0].rxBytes && second.peers[0].rxBytes);
    EXPECT_GT(*second.peers[0].rxBytes, *first.peers[0].rxBytes);

    // A message starting with byte 1 followed by conf text is a live update; a reply of the single
    // byte 1 means it was applied.
    EXPECT_EQ(ask(*manager, "\x01" + confText(QStringLiteral("203.0.113.9:443")).toUtf8()),
              QByteArray(1, '\x01'));
    // The next runtime query shows the endpoint from the update.
    EXPECT_EQ(runtime(*manager).peers[0].endpoint->stringRepresentation(), "203.0.113.9:443");
    // An endpoint that does not parse is not applied.
    EXPECT_NE(ask(*manager, QByteArray("\x01[Peer]\nEndpoint = nowhere\n")), QByteArray(1, '\x01'));

    ASSERT_NO_FATAL_FAILURE(stop(*manager));
    EXPECT_EQ(seen.mid(seen.size() - 2),
              (QList<VpnStatus>{VpnStatus::disconnecting, VpnStatus::disconnected}));
    // After the stop, sendProviderMessage returns true, the opposite of the false that ask()
    // expects from a message that is sent.
    EXPECT_TRUE(manager->connection()->sendProviderMessage(QByteArray(1, '\0'), [](auto) {}));
    // Idle after the stop, the extension quits on its own.
    ASSERT_EQ(launched.size(), 1);
    // The extension was launched once, and with no session left it exits within the idle time.
    EXPECT_TRUE(waitUntil([&] { return processGone(launched.front()); }));
    // The extension logs into the shared ring log.
    EXPECT_TRUE(QFile::exists(temp.path() + "/data/vektamor/group/tunnel-log.bin"));
}

TEST_F(StandinIntegrationTest, StartsAndARestartFromTheStopShowNoDisconnectedWhileStarting) {
    ScopedEnv scenario("VEKTAMOR_STANDIN_SCENARIO", "normal delay=20");
    auto manager = install(protocolFor(confText()));
    // The launched extension answers hello with disconnected before it reads the start.
    start(*manager);
    EXPECT_EQ(manager->connection()->status(), VpnStatus::connecting);
    ASSERT_TRUE(waitUntil([&] { return manager->connection()->status() == VpnStatus::connected; }));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), VpnStatus::connecting);
    // The extension's early disconnected report never reaches the session's status.
    EXPECT_FALSE(seen.contains(VpnStatus::disconnected));

    // Restarted the way the tunnel code does it: started again from the stop's disconnected report.
    bool restarted = false;
    std::optional<VpnStatus> statusAfterStart;
    QList<VpnStatus> afterRestart;
    TunnelProviderSession* session = manager->connection();
    // The handler starts again inside the disconnected notification of the stop; every status
    // after that is recorded in afterRestart.
    QObject::connect(session, &TunnelProviderSession::statusDidChange, [&] {
        if (restarted) {
            afterRestart.append(session->status());
        } else if (session->status() == VpnStatus::disconnected) {
            restarted = true;
            EXPECT_FALSE(
                session->startTunnel({{QStringLiteral("activationAttemptId"), QStringLiteral("B")}}));
            // Read right after startTunnel, while still inside the disconnected notification; the
            // test expects connecting.
            statusAfterStart = session->status();
        }
    });
    session->stopTunnel();
    ASSERT_TRUE(
        waitUntil([&] { return !afterRestart.isEmpty() && afterRestart.last() == VpnStatus::connected; }));
    EXPECT_EQ(statusAfterStart, VpnStatus::connecting);
    EXPECT_EQ(afterRestart.first(), VpnStatus::connecting);
    EXPECT_FALSE(afterRestart.contains(VpnStatus::disconnected));
    EXPECT_FALSE(afterRestart.contains(VpnStatus::disconnecting));
    // One process id for both starts: the restart reused the running extension.
    EXPECT_EQ(launched.size(), 1);
    ASSERT_NO_FATAL_FAILURE(stop(*manager));
}

TEST_F(StandinIntegrationTest, ARunningTunnelIsFoundAgainByANewBackend) {
    ScopedEnv scenario("VEKTAMOR_STANDIN_SCENARIO", "normal delay=0");
    auto manager = install(protocolFor(confText()));
    ASSERT_NO_FATAL_FAILURE(startConnected(*manager));

    // The application quits and starts again; the tunnel kept running.
    manager.reset();
    backend = std::make_unique<LinuxVpnBackend>(options);
    std::optional<QList<TunnelProviderManager::Pointer>> loaded;
    // Loading from preferences with a fresh backend must find the one saved manager and reach the
    // running extension again.
    TunnelProviderManager::loadAllFromPreferences(*backend,
                                                  [&](auto result) { loaded = std::get<0>(result); });
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }));
    ASSERT_EQ(loaded->size(), 1);
    auto again = loaded->front();
    ASSERT_TRUE(waitUntil([&] { return again->connection()->status() == VpnStatus::connected; }));
    EXPECT_TRUE(ask(*again, QByteArray(1, '\0')));
    ASSERT_NO_FATAL_FAILURE(stop(*again));
}

// Each row runs a new extension under its scenario and expects the session to end disconnected
// without ever being connected. The failure file must then hold the attempt id and the failure
// name, or be absent after a crash.
TEST_F(StandinIntegrationTest, FailuresEndDisconnected) {
    struct Row {
        const char* name;
        const char* scenario;
        TunnelProviderProtocol protocol;
        QString failure; // empty: no failure file expected
    };
    const std::vector<Row> rows = {
        {"reported failure", "fail:dnsResolutionFailure delay=20", protocolFor(confText()),
         QStringLiteral("dnsResolutionFailure")},
        {"unknown failure name", "fail:somethingNew delay=20", protocolFor(confText()),
         QStringLiteral("somethingNew")},
        {"another user's configuration", "normal delay=20",
         protocolFor(confText(), qlonglong(::getuid()) + 1),
         QStringLiteral("savedProtocolConfigurationIsInvalid")},
        {"crash", "crash delay=20", protocolFor(confText()), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The failure file from the row before is removed, so a crash row cannot pass on an old
        // file.
        QFile::remove(temp.path() + "/data/vektamor/group/last-error.txt");
        ScopedEnv scenario("VEKTAMOR_STANDIN_SCENARIO", row.scenario);
        seen.clear();
        auto manager = install(row.protocol);
        // The attempt id includes the count of launches so far, so each row's failure file names
        // its own attempt.
        const QString attempt = QStringLiteral("ATTEMPT-%1").arg(launched.size());
        start(*manager, attempt);
        ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && seen.last() == VpnStatus::disconnected; }));
        EXPECT_TRUE(seen.contains(VpnStatus::connecting));
        EXPECT_FALSE(seen.contains(VpnStatus::connected));
        if (row.failure.isEmpty())
            EXPECT_TRUE(lastError().isEmpty());
        else
            EXPECT_EQ(lastError(), attempt + "\n" + row.failure + "\n");
        ASSERT_FALSE(launched.isEmpty());
        // Each row waits for its extension to exit, so the next row launches a new one.
        EXPECT_TRUE(waitUntil([&] { return processGone(launched.last()); }));
    }
}

TEST_F(StandinIntegrationTest, NeverHandshakingTunnelConnectsWithoutAHandshake) {
    ScopedEnv scenario("VEKTAMOR_STANDIN_SCENARIO", "never-handshake delay=0");
    auto manager = install(protocolFor(confText()));
    ASSERT_NO_FATAL_FAILURE(startConnected(*manager));
    const auto config = runtime(*manager);
    // The tunnel reports connected even though no handshake time is present.
    EXPECT_FALSE(config.peers[0].lastHandshakeTime);
    ASSERT_NO_FATAL_FAILURE(stop(*manager));
}

TEST_F(StandinIntegrationTest, HangingExtensionLeavesMessagesUnansweredUntilItDies) {
    ScopedEnv scenario("VEKTAMOR_STANDIN_SCENARIO", "hang");
    auto manager = install(protocolFor(confText()));
    start(*manager);
    // Connecting is shown from the launch; the second report is the extension's own.
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(manager->connection()->status(), VpnStatus::connecting);
    int replies = 0;
    // Starting from a non-empty value, a nullopt can only come from the callback.
    std::optional<QByteArray> reply = QByteArray("unset");
    ASSERT_FALSE(manager->connection()->sendProviderMessage(QByteArray(1, '\0'), [&](auto r) {
        reply = r;
        ++replies;
    }));
    manager->connection()->stopTunnel();
    // For 200 ms the hanging extension neither answers nor stops, and the status stays connecting.
    vpntest::spin(200);
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(manager->connection()->status(), VpnStatus::connecting);

    ASSERT_EQ(launched.size(), 1);
    // SIGKILL ends the extension. The session then ends disconnected, and the pending callback
    // runs once with no data.
    ASSERT_EQ(::kill(static_cast<pid_t>(launched.front()), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return manager->connection()->status() == VpnStatus::disconnected; }));
    ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
    EXPECT_FALSE(reply);
}

TEST_F(StandinIntegrationTest, ExtensionDropsAConnectionThatSendsAnOversizedFrame) {
    ScopedEnv scenario("VEKTAMOR_STANDIN_SCENARIO", "normal delay=0");
    auto manager = install(protocolFor(confText()));
    ASSERT_NO_FATAL_FAILURE(startConnected(*manager));

    QLocalSocket intruder;
    // A second connection to the session's socket, outside the manager.
    intruder.connectToServer(backend->socketPath(manager->identifier()));
    ASSERT_TRUE(intruder.waitForConnected(testsupport::kFailsafeMs));
    // After these four bytes the extension closes the connection, and the test waits for the
    // socket to become unconnected.
    intruder.write(QByteArray("\x7f\xff\xff\xff", 4));
    intruder.flush();
    EXPECT_TRUE(waitUntil([&] { return intruder.state() == QLocalSocket::UnconnectedState; }));
    // The session itself is unaffected.
    EXPECT_TRUE(ask(*manager, QByteArray(1, '\0')));
    ASSERT_NO_FATAL_FAILURE(stop(*manager));
}

TEST_F(StandinIntegrationTest, ASecondExtensionForTheSameSocketLeavesItToTheFirst) {
    ScopedEnv scenario("VEKTAMOR_STANDIN_SCENARIO", "normal delay=0");
    auto manager = install(protocolFor(confText()));
    ASSERT_NO_FATAL_FAILURE(startConnected(*manager));

    // A second extension started on the socket path of a running one exits with code 0, and the
    // first keeps answering.
    QProcess second;
    second.start(QStringLiteral(VK_TUNNEL_STANDIN_PATH),
                 {QStringLiteral("--socket"), backend->socketPath(manager->identifier())});
    ASSERT_TRUE(second.waitForFinished(testsupport::kFailsafeMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(ask(*manager, QByteArray(1, '\0')));
    ASSERT_NO_FATAL_FAILURE(stop(*manager));
}

TEST_F(StandinIntegrationTest, ExtensionRefusesASocketFolderOthersCanReach) {
    const QString open = temp.path() + "/open";
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0755);
    QProcess extension;
    extension.start(QStringLiteral(VK_TUNNEL_STANDIN_PATH), {QStringLiteral("--socket"), open + "/t.sock"});
    ASSERT_TRUE(extension.waitForFinished(testsupport::kFailsafeMs));
    EXPECT_NE(extension.exitCode(), 0);
    // The extension exits with a failure and makes no socket file in that folder.
    EXPECT_FALSE(QFile::exists(open + "/t.sock"));
}
