/*
 * Drives LinuxVpnBackend against a FakeExtension inside the test. The fake listens on the
 * backend's socket path for a manager, decodes the framed messages the backend sends, and answers
 * with status and reply messages. The fixture puts the preferences and runtime folders in a fresh
 * temporary directory and uses /bin/true as the extension program, so launching succeeds while the
 * fake does the talking. The tests cover the start, stop and status flow, reply routing, dropping
 * a misbehaving peer, launch failures and races, start refusals, loading and saving records, and
 * the folder watcher. The peer-credential tests need root and fork children that switch to another
 * user.
 */
#include "VpnTestSupport.h"

#include "common/ScopedFileSizeLimit.h"

#include "platform/core/CaptureSystemLog.h"
#include "platform/vpn/LinuxVpnBackend.h"
#include "platform/vpn/PeerCredentials.h"
#include "platform/vpn/TunnelProviderManager.h"
#include "platform/vpn/VpnFrame.h"
#include "platform/vpn/VpnWire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::vpn;
using vpntest::waitUntil;

namespace {

// Plays the extension's side of the socket from inside the test.
class FakeExtension : public QObject {
public:
    // Any leftover socket file at the path is removed first, because listen fails while one
    // exists.
    explicit FakeExtension(const QString& path) {
        QLocalServer::removeServer(path);
        EXPECT_TRUE(m_server.listen(path));
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            // Every new connection replaces m_client, so only the latest client is answered and
            // checked by connected().
            while (auto* client = m_server.nextPendingConnection()) {
                m_client = client;
                connect(client, &QLocalSocket::readyRead, this, [this] {
                    // A readyRead may bring part of a frame or several frames, so the bytes are
                    // buffered and every complete payload is drained.
                    m_reader.append(m_client->readAll());
                    while (auto payload = m_reader.next()) {
                        // Payloads that do not decode are skipped, so received holds only valid
                        // messages.
                        if (auto message = decodeVpnWireMessage(*payload))
                            received.append(*message);
                    }
                });
            }
        });
    }

    // Reports false until a client has connected, and again once that client has left.
    bool connected() const { return m_client && m_client->state() == QLocalSocket::ConnectedState; }
    // Writes bytes without framing them, so tests can inject broken frames. There must already be
    // a client, because m_client is dereferenced. flush pushes the bytes out now rather than on a
    // later event-loop turn.
    void sendRaw(const QByteArray& bytes) {
        m_client->write(bytes);
        m_client->flush();
    }
    // Frames the encoded message with the default cap before sending.
    void send(const VpnWireMessage& message) { sendRaw(*encodeVpnFrame(encodeVpnWireMessage(message))); }
    // Only a connected report carries a connected-since time. The backend turns it into
    // connectedDate.
    void sendStatus(VpnStatus status) {
        VpnWireMessage message;
        message.kind = VpnWireMessage::Kind::status;
        message.status = static_cast<int>(status);
        // The same connected-since value is what the start test later expects from connectedDate,
        // in UTC.
        if (status == VpnStatus::connected)
            message.connectedSinceMs = 1760000000000;
        send(message);
    }
    void disconnectClient() { m_client->disconnectFromServer(); }
    // Counts the messages of one kind received so far. Tests poll this through waitUntil to see
    // that the backend sent something.
    int count(VpnWireMessage::Kind kind) const {
        return int(std::count_if(received.begin(), received.end(),
                                 [kind](const auto& m) { return m.kind == kind; }));
    }
    // Searches from the end, so the result is the most recent message of that kind.
    std::optional<VpnWireMessage> last(VpnWireMessage::Kind kind) const {
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (it->kind == kind)
                return *it;
        }
        return std::nullopt;
    }

    // Every decoded message from the backend, in the order it arrived.
    QList<VpnWireMessage> received;

private:
    QLocalServer m_server;
    QLocalSocket* m_client = nullptr;
    // Holds partial frames between readyRead signals.
    VpnFrameReader m_reader;
};

class LinuxBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test needs the temporary directory, because both folders live inside it.
        ASSERT_TRUE(temp.isValid());
        options.preferencesDirectory = temp.path() + "/prefs";
        options.runtimeDirectory = temp.path() + "/run";
        // A program that exists and exits at once: the fake extension already listens.
        options.extensionPath = QStringLiteral("/bin/true");
        // A short launch timeout makes a start end quickly when nothing ever listens on the
        // socket.
        options.launchTimeoutMs = 300;
    }

    // Options are read each time this is called, so a test can change options and then make a
    // second backend.
    std::unique_ptr<LinuxVpnBackend> makeBackend() { return std::make_unique<LinuxVpnBackend>(options); }

    TunnelProviderManager::Pointer savedManager(LinuxVpnBackend& backend) {
        TunnelProviderProtocol protocol;
        // The provider configuration records the test process's own user id under "UID".
        protocol.providerConfiguration = {{QStringLiteral("UID"), qlonglong(::getuid())}};
        return vpntest::savedManager(backend, QStringLiteral("Vektamor"), protocol);
    }

    // Starts the session against a fake extension and waits for it to report connected.
    void startConnected(LinuxVpnBackend& backend, TunnelProviderManager& manager, FakeExtension& fake) {
        // The runtime folder must exist before the start. startTunnel returns an error only on
        // refusal, so a false result means the start was accepted.
        QDir().mkpath(options.runtimeDirectory);
        ASSERT_FALSE(manager.connection()->startTunnel(
            {{QStringLiteral("activationAttemptId"), QStringLiteral("A")}}));
        // The fake must be listening already. Waiting for its start message shows the backend has
        // connected and sent the record.
        ASSERT_TRUE(waitUntil([&] { return fake.count(VpnWireMessage::Kind::start) == 1; }));
        fake.sendStatus(VpnStatus::connecting);
        fake.sendStatus(VpnStatus::connected);
        // Status changes reach the backend only through the fake's reports, so the wait covers the
        // whole path over the socket.
        ASSERT_TRUE(waitUntil([&] { return backend.status(manager.identifier()) == VpnStatus::connected; }));
    }

    // Socket files are created under this folder, and its path length counts toward the sun_path
    // limit of a local socket address.
    QTemporaryDir temp{QStringLiteral("/tmp/vkvpn-XXXXXX")};
    LinuxVpnBackendOptions options;
};

} // namespace

TEST_F(LinuxBackendTest, StartSendsTheStoredRecordAndOptionsAndFollowsReportedStatus) {
    auto backend = makeBackend();
    auto manager = savedManager(*backend);
    QDir().mkpath(options.runtimeDirectory);
    // The fake listens at the backend's own socket path for this manager before the start, so the
    // backend finds a listener there.
    FakeExtension fake(backend->socketPath(manager->identifier()));
    QList<VpnStatus> seen;
    // seen collects the session status after each change signal, so it records the order the
    // backend announced.
    QObject::connect(backend.get(), &VpnBackend::sessionStatusDidChange,
                     [&](TunnelProviderSession* session) { seen.append(session->status()); });

    startConnected(*backend, *manager, fake);
    // The backend sends one hello before the start.
    EXPECT_EQ(fake.count(VpnWireMessage::Kind::hello), 1);
    const auto start = fake.last(VpnWireMessage::Kind::start);
    EXPECT_EQ(start->options.value(QStringLiteral("activationAttemptId")), QStringLiteral("A"));
    EXPECT_FALSE(start->record.isEmpty());
    // Only the last two entries are compared, because the start adds its own connecting entry
    // before the fake's reports arrive.
    EXPECT_EQ(seen.mid(seen.size() - 2), (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected}));
    // The connected-since milliseconds sent by the fake come back as a UTC date.
    EXPECT_EQ(manager->connection()->connectedDate(), QDateTime::fromMSecsSinceEpoch(1760000000000, Qt::UTC));

    manager->connection()->stopTunnel();
    // stopTunnel sends a stop message to the extension.
    ASSERT_TRUE(waitUntil([&] { return fake.count(VpnWireMessage::Kind::stop) == 1; }));
    fake.sendStatus(VpnStatus::disconnected);
    // The extension's disconnected report ends the session, and connectedDate is then cleared.
    ASSERT_TRUE(waitUntil([&] { return manager->connection()->status() == VpnStatus::disconnected; }));
    EXPECT_FALSE(manager->connection()->connectedDate());
}

TEST_F(LinuxBackendTest, RepliesReachTheirOwnHandlersOnce) {
    auto backend = makeBackend();
    auto manager = savedManager(*backend);
    QDir().mkpath(options.runtimeDirectory);
    FakeExtension fake(backend->socketPath(manager->identifier()));
    startConnected(*backend, *manager, fake);

    std::optional<QByteArray> first, second;
    int calls = 0;
    // The handler gets an optional reply, and a false return means the message was sent.
    ASSERT_FALSE(manager->connection()->sendProviderMessage(QByteArray(1, '\0'), [&](auto reply) {
        first = reply;
        ++calls;
    }));
    ASSERT_FALSE(manager->connection()->sendProviderMessage(QByteArray("\x01x", 2), [&](auto reply) {
        second = reply;
        ++calls;
    }));
    ASSERT_TRUE(waitUntil([&] { return fake.count(VpnWireMessage::Kind::message) == 2; }));
    // Answered out of order, each to its own message.
    VpnWireMessage reply;
    reply.kind = VpnWireMessage::Kind::reply;
    // After both messages arrived, the last one received is the second, so the second is answered
    // first.
    reply.sequence = fake.received.last().sequence;
    reply.data = QByteArray(1, '\x01');
    fake.send(reply);
    // The two message sequence numbers are one apart, so subtracting one from the last sequence
    // gives the first message.
    reply.sequence = fake.last(VpnWireMessage::Kind::message)->sequence - 1;
    // A reply without data must reach its handler as an empty optional.
    reply.data.reset();
    fake.send(reply);
    fake.send(reply); // a duplicate answer is ignored
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    // The wait gives the duplicate time to arrive. A third call would show as calls == 3.
    vpntest::spin(30);
    EXPECT_EQ(calls, 2);
    // The first handler got the dataless reply, and the second got its one-byte payload.
    EXPECT_FALSE(first);
    EXPECT_EQ(second, QByteArray(1, '\x01'));
}

TEST_F(LinuxBackendTest, ExtensionMisbehaviourDropsTheConnection) {
    struct Row {
        const char* name;
        std::function<void(FakeExtension&)> act;
    };
    const std::vector<Row> rows = {
        {"oversized frame", [](FakeExtension& f) { f.sendRaw(QByteArray("\x7f\xff\xff\xff", 4)); }},
        {"malformed message",
         [](FakeExtension& f) { f.sendRaw(*encodeVpnFrame(QByteArray("\xff\x00", 2))); }},
        {"extension goes away", [](FakeExtension& f) { f.disconnectClient(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds its own log capture, backend, manager and fake, so no state passes
        // between rows.
        platform::CaptureSystemLog log;
        auto backend = makeBackend();
        auto manager = savedManager(*backend);
        QDir().mkpath(options.runtimeDirectory);
        FakeExtension fake(backend->socketPath(manager->identifier()));
        startConnected(*backend, *manager, fake);
        int replies = 0;
        // reply starts non-empty, so the later EXPECT_FALSE shows that the handler replaced it
        // with nothing.
        std::optional<QByteArray> reply = QByteArray("unset");
        ASSERT_FALSE(manager->connection()->sendProviderMessage(QByteArray(1, '\0'), [&](auto r) {
            reply = r;
            ++replies;
        }));
        ASSERT_TRUE(waitUntil([&] { return fake.count(VpnWireMessage::Kind::message) == 1; }));
        row.act(fake);
        // Every misbehaviour ends the session disconnected, without any status report from the
        // fake.
        ASSERT_TRUE(waitUntil([&] { return manager->connection()->status() == VpnStatus::disconnected; }));
        // The pending message is answered with nothing, once.
        ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
        EXPECT_FALSE(reply);
        // With the connection gone, a new message is refused at once with an error.
        EXPECT_TRUE(manager->connection()->sendProviderMessage(QByteArray(1, '\0'), [](auto) {}));
    }
}

TEST_F(LinuxBackendTest, AnExtensionThatNeverListensEndsTheStartDisconnected) {
    // Nothing listens on the socket here, so the 300 ms launch timeout decides the outcome.
    platform::CaptureSystemLog log;
    auto backend = makeBackend();
    auto manager = savedManager(*backend);
    QList<VpnStatus> seen;
    vpntest::recordStatuses(manager->connection(), seen);
    ASSERT_FALSE(manager->connection()->startTunnel());
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    // connecting is followed directly by disconnected once the wait gives up.
    EXPECT_EQ(seen, (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::disconnected}));
    // The launch reports its process once it has started, which may be after the wait gave up.
    EXPECT_TRUE(waitUntil([&] { return backend->launchedProcessId(manager->identifier()).has_value(); }));
}

TEST_F(LinuxBackendTest, AnExtensionThatCannotBeExecutedEndsTheStartDisconnected) {
    // Installed and executable, but its interpreter is missing: only running it tells.
    const QString program = temp.path() + "/broken-extension";
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is executable, but its interpreter path does not exist, so exec of it fails.
    file.write("#!/nonexistent/interpreter\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    options.extensionPath = program;
    options.launchTimeoutMs = 60000; // the failed launch, not the wait, must end the start

    platform::CaptureSystemLog log;
    auto backend = makeBackend();
    auto manager = savedManager(*backend);
    QList<VpnStatus> seen;
    vpntest::recordStatuses(manager->connection(), seen);
    // Accepted before the launch is known: the caller is not held while the process starts.
    ASSERT_FALSE(manager->connection()->startTunnel());
    // The start is accepted and already connecting, before the launch result is known.
    EXPECT_EQ(manager->connection()->status(), VpnStatus::connecting);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::disconnected}));
    // The failure is logged with this wording.
    EXPECT_TRUE(log.contains("cannot start the tunnel extension"));
    // No process id is recorded, because the process never ran.
    EXPECT_FALSE(backend->launchedProcessId(manager->identifier()));
}

TEST_F(LinuxBackendTest, AStopDuringTheLaunchEndsTheStartAndALateLaunchChangesNothing) {
    auto backend = makeBackend();
    auto manager = savedManager(*backend);
    QList<VpnStatus> seen;
    vpntest::recordStatuses(manager->connection(), seen);
    // Nothing listens here either. The stop comes straight after the accepted start, while the
    // launch is still under way.
    ASSERT_FALSE(manager->connection()->startTunnel());
    manager->connection()->stopTunnel();
    // The stop makes the status disconnected at once, without waiting for the launch.
    EXPECT_EQ(manager->connection()->status(), VpnStatus::disconnected);
    // /bin/true still starts, so a process id is eventually recorded.
    ASSERT_TRUE(waitUntil([&] { return backend->launchedProcessId(manager->identifier()).has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    // The late launch adds no new status: disconnected is still the last one seen.
    EXPECT_EQ(seen.back(), VpnStatus::disconnected);
    EXPECT_EQ(manager->connection()->status(), VpnStatus::disconnected);
}

TEST_F(LinuxBackendTest, AnAcceptedStartIsConnectingAtOnceAndEarlierStoppedReportsAreNotShown) {
    struct Row {
        const char* name;
        // When true, a full start and stop is run first, so the fake stays connected and idle for
        // the second start.
        bool extensionRunning; // connected and idle after an earlier start and stop
        QList<VpnStatus> reports;
        VpnStatus outcome;
    };
    // Each run of reports begins with one the extension sent before it read the start: its
    // answer to hello, or the end of an earlier stop.
    const std::vector<Row> rows = {
        {"launched",
         false,
         {VpnStatus::disconnected, VpnStatus::connecting, VpnStatus::connected},
         VpnStatus::connected},
        {"already running",
         true,
         {VpnStatus::disconnected, VpnStatus::connecting, VpnStatus::connected},
         VpnStatus::connected},
        {"still stopping",
         true,
         {VpnStatus::disconnecting, VpnStatus::disconnected, VpnStatus::connecting, VpnStatus::connected},
         VpnStatus::connected},
        {"launched, then fails",
         false,
         {VpnStatus::disconnected, VpnStatus::connecting, VpnStatus::disconnected},
         VpnStatus::disconnected},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds a fresh backend, manager and fake, so rows do not depend on one another.
        auto backend = makeBackend();
        auto manager = savedManager(*backend);
        QDir().mkpath(options.runtimeDirectory);
        FakeExtension fake(backend->socketPath(manager->identifier()));
        // Puts the extension into the "running but stopped" state through a full start, stop and
        // disconnected report.
        if (row.extensionRunning) {
            startConnected(*backend, *manager, fake);
            manager->connection()->stopTunnel();
            ASSERT_TRUE(waitUntil([&] { return fake.count(VpnWireMessage::Kind::stop) == 1; }));
            fake.sendStatus(VpnStatus::disconnected);
            ASSERT_TRUE(
                waitUntil([&] { return manager->connection()->status() == VpnStatus::disconnected; }));
        }
        // Recording starts only now, so statuses from the earlier cycle are not included.
        QList<VpnStatus> seen;
        vpntest::recordStatuses(manager->connection(), seen);
        // Only a start beyond those already counted shows that this start reached the fake.
        const int startsBefore = fake.count(VpnWireMessage::Kind::start);

        ASSERT_FALSE(manager->connection()->startTunnel());
        // The status is connecting at once, but the change signal has not fired yet.
        EXPECT_EQ(manager->connection()->status(), VpnStatus::connecting);
        EXPECT_TRUE(seen.isEmpty()); // reported on a later turn of the event loop
        ASSERT_TRUE(waitUntil([&] { return fake.count(VpnWireMessage::Kind::start) == startsBefore + 1; }));
        // By the time the start reaches the fake, exactly one connecting has been announced.
        ASSERT_EQ(seen, QList<VpnStatus>{VpnStatus::connecting});
        // The first report in each run is stale, as the rows above describe. Later reports decide
        // the outcome.
        for (VpnStatus status : row.reports)
            fake.sendStatus(status);
        ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && seen.last() == row.outcome; }));
        // Gives any further announcement a chance to arrive before the final value is checked.
        vpntest::spin(20);
        EXPECT_EQ(seen.last(), row.outcome);
        // Every entry before the last must be neither disconnected nor disconnecting, so the stale
        // leading reports were never shown.
        for (VpnStatus status : seen.mid(0, seen.size() - 1)) {
            EXPECT_NE(status, VpnStatus::disconnected);
            EXPECT_NE(status, VpnStatus::disconnecting);
        }
        EXPECT_EQ(manager->connection()->status(), row.outcome);
    }
}

TEST_F(LinuxBackendTest, StartRefusals) {
    auto backend = makeBackend();
    auto manager = savedManager(*backend);

    // Only backends made from now on use the missing program. backend keeps the working one.
    options.extensionPath = temp.path() + "/missing-extension";
    auto noExtension = makeBackend();
    auto sameRecord = savedManager(*noExtension);
    auto refused = sameRecord->connection()->startTunnel();
    ASSERT_TRUE(refused);
    // A missing extension program is refused right away with connectionFailed.
    EXPECT_EQ(refused->vpnCode(), VpnErrorCode::connectionFailed);

    // Saves the manager as disabled, and then waits for the save to complete.
    manager->setEnabled(false);
    bool saved = false;
    manager->saveToPreferences([&](auto) { saved = true; });
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    refused = manager->connection()->startTunnel();
    ASSERT_TRUE(refused);
    // A start on a disabled configuration is refused with configurationDisabled.
    EXPECT_EQ(refused->vpnCode(), VpnErrorCode::configurationDisabled);

    // Another object of the same record saved after this one: stale.
    std::optional<QList<TunnelProviderManager::Pointer>> loaded;
    TunnelProviderManager::loadAllFromPreferences(*backend,
                                                  [&](auto result) { loaded = std::get<0>(result); });
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }));
    // Picks the freshly loaded object with this manager's identifier, so both objects describe the
    // same record.
    auto other = *std::find_if(loaded->begin(), loaded->end(),
                               [&](const auto& m) { return m->identifier() == manager->identifier(); });
    // After the other object saves, manager still holds its copy from before that save.
    other->setEnabled(true);
    saved = false;
    other->saveToPreferences([&](auto) { saved = true; });
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    refused = manager->connection()->startTunnel();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->vpnCode(), VpnErrorCode::configurationStale);

    // An identifier the backend does not know reports invalid. A known but idle one reports
    // disconnected.
    EXPECT_EQ(backend->status(QStringLiteral("not-an-identifier")), VpnStatus::invalid);
    EXPECT_EQ(backend->status(manager->identifier()), VpnStatus::disconnected);
}

TEST_F(LinuxBackendTest, LoadAllCountsTheRecordsItCouldNotRead) {
    auto backend = makeBackend();
    auto manager = savedManager(*backend);
    auto listed = [&] {
        std::optional<qsizetype> count;
        TunnelProviderManager::loadAllFromPreferences(
            *backend, [&](auto result) { count = std::get<0>(result).size(); });
        EXPECT_TRUE(waitUntil([&] { return count.has_value(); }));
        // On a timeout, -1 is returned instead of throwing on the empty optional.
        return count.value_or(-1);
    };
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(backend->unreadableRecordCount(), 0);

    // A fresh identifier with the .cbor ending makes the file look like a record.
    QFile damaged(options.preferencesDirectory + "/" + VpnPreferencesStore::newIdentifier() + ".cbor");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a record");
    damaged.close();
    EXPECT_EQ(listed(), 1);
    // The damaged file is left out of the list and counted separately.
    EXPECT_EQ(backend->unreadableRecordCount(), 1);

    ASSERT_TRUE(damaged.remove());
    EXPECT_EQ(listed(), 1);
    // The count reflects only the latest load, so it drops back to zero once the file is gone.
    EXPECT_EQ(backend->unreadableRecordCount(), 0);
}

TEST_F(LinuxBackendTest, RuntimeFolderOfAnotherUserIsRefused) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    auto backend = makeBackend();
    auto manager = savedManager(*backend);
    QDir().mkpath(options.runtimeDirectory);
    // The runtime folder is handed to another user before the start.
    ASSERT_EQ(::chown(QFile::encodeName(options.runtimeDirectory).constData(), 65534, 65534), 0);
    platform::CaptureSystemLog log;
    auto refused = manager->connection()->startTunnel();
    ASSERT_TRUE(refused);
    // A runtime folder owned by someone else is refused with connectionFailed.
    EXPECT_EQ(refused->vpnCode(), VpnErrorCode::connectionFailed);
}

TEST_F(LinuxBackendTest, ConfigurationChangesAreAnnouncedOnceForOwnWritesAndAlsoForOutsideWrites) {
    auto backend = makeBackend();
    int changes = 0;
    QObject::connect(backend.get(), &VpnBackend::configurationChanged, [&] { ++changes; });
    auto manager = savedManager(*backend);
    // The backend's own save is announced.
    ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));
    // A long wait lets a second announcement show up, from the folder watcher for example.
    vpntest::spin(300);
    EXPECT_EQ(changes, 1);

    // Another process writes a record.
    VpnPreferencesStore other(options.preferencesDirectory);
    VpnManagerRecord record;
    record.localizedDescription = QStringLiteral("Elsewhere");
    ASSERT_TRUE(std::holds_alternative<VpnManagerRecord>(other.save(record)));
    // The watcher announces the outside write without an explicit check.
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }));
}

// Many saves under way at once (an import): each completes in the order asked for, and only once
// its record reads back from the folder; each is announced once.
TEST_F(LinuxBackendTest, SavesUnderWayTogetherCompleteInOrderWithTheirRecordsOnDisk) {
    auto backend = makeBackend();
    int changes = 0;
    QObject::connect(backend.get(), &VpnBackend::configurationChanged, [&] { ++changes; });
    const VpnPreferencesStore reader(options.preferencesDirectory);
    // All forty saves are queued without waiting for any completion.
    constexpr int kSaves = 40;
    QStringList completed;
    QStringList identifiers;
    for (int i = 0; i < kSaves; ++i) {
        VpnManagerRecord record;
        record.localizedDescription = QStringLiteral("tunnel %1").arg(i);
        // i is captured by value, so each completion knows which save it belongs to.
        backend->save(record, [&, i](VpnResult<VpnManagerRecord> result) {
            ASSERT_TRUE(std::holds_alternative<VpnManagerRecord>(result));
            const auto& saved = std::get<VpnManagerRecord>(result);
            completed.append(saved.localizedDescription.value_or(QString()));
            identifiers.append(saved.identifier);
            // The record is read from the folder inside the completion, which shows it was written
            // before completion was reported.
            auto onDisk = reader.load(saved.identifier);
            ASSERT_TRUE(std::holds_alternative<VpnManagerRecord>(onDisk)) << i;
            EXPECT_EQ(std::get<VpnManagerRecord>(onDisk).revision, saved.revision);
        });
    }
    // Waits until every save has both completed and been announced once.
    ASSERT_TRUE(waitUntil([&] { return completed.size() == kSaves && changes == kSaves; }));
    // Completions come back in the order the saves were queued.
    for (int i = 0; i < kSaves; ++i)
        EXPECT_EQ(completed[i], QStringLiteral("tunnel %1").arg(i));

    // The same record saved twice without waiting: the second reads the first's revision back.
    VpnManagerRecord again;
    // Reuses the identifier of the first record saved, whose revision is 1 at this point.
    again.identifier = identifiers.first();
    again.localizedDescription = QStringLiteral("again");
    QList<quint64> revisions;
    for (int i = 0; i < 2; ++i)
        backend->save(again, [&](VpnResult<VpnManagerRecord> result) {
            revisions.append(std::get<VpnManagerRecord>(result).revision);
        });
    ASSERT_TRUE(waitUntil([&] { return revisions.size() == 2; }));
    // The two saves give 2 and 3 rather than 2 twice, so the second save saw the first one's
    // revision.
    EXPECT_EQ(revisions, (QList<quint64>{2, 3}));
}

// A save's announcement is queued before anything its completion queues: a listener that starts
// listening from the completion's queued work (the end of a batch of adds) does not hear of it.
TEST_F(LinuxBackendTest, ASavesAnnouncementIsQueuedAheadOfWhatItsCompletionQueues) {
    auto backend = makeBackend();
    int heardLater = 0;
    bool listening = false;
    // The completion queues work that starts listening for announcements only when it runs.
    backend->save(VpnManagerRecord{}, [&](VpnResult<VpnManagerRecord> result) {
        ASSERT_TRUE(std::holds_alternative<VpnManagerRecord>(result));
        QMetaObject::invokeMethod(
            backend.get(),
            [&] {
                listening = true;
                QObject::connect(backend.get(), &VpnBackend::configurationChanged, [&] { ++heardLater; });
            },
            Qt::QueuedConnection);
    });
    // When the listener connects, the save's announcement must already have been delivered.
    ASSERT_TRUE(waitUntil([&] { return listening; }));
    bool drained = false;
    // One more queued call lets anything queued behind the listener run before the count is
    // checked.
    QMetaObject::invokeMethod(
        backend.get(), [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return drained; }));
    // An explicit check finds the folder as the backend left it, so it announces nothing either.
    backend->checkForOutsideChanges(); // the folder is as this backend wrote it
    EXPECT_EQ(heardLater, 0);
}

// A save in the middle of many that fails on a full disk reports its own error; those around it
// complete in order with their records on disk, and nothing half-written is left in the folder.
TEST_F(LinuxBackendTest, ASaveThatFailsAmongManyFailsAloneAndLeavesNothingBehind) {
    auto backend = makeBackend();
    const VpnPreferencesStore reader(options.preferencesDirectory);
    constexpr int kSaves = 30;
    // Only save 17 gets the long description, which is too large to write.
    constexpr int kTooLarge = 17;
    QList<int> completed;
    QList<int> failed;
    QStringList written;
    {
        // Limits how large a written file may grow while in scope. The 8000-character record goes
        // over it and the short records fit.
        ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        for (int i = 0; i < kSaves; ++i) {
            VpnManagerRecord record;
            record.localizedDescription =
                i == kTooLarge ? QString(8000, QLatin1Char('x')) : QStringLiteral("tunnel %1").arg(i);
            // The completion records its index first, so completed shows the order of all
            // completions, whether they failed or not.
            backend->save(record, [&, i](VpnResult<VpnManagerRecord> result) {
                completed.append(i);
                if (const auto* saved = std::get_if<VpnManagerRecord>(&result)) {
                    written.append(saved->identifier + QStringLiteral(".cbor"));
                    EXPECT_TRUE(std::holds_alternative<VpnManagerRecord>(reader.load(saved->identifier)))
                        << i;
                } else {
                    failed.append(i);
                    // A failed write reports configurationReadWriteFailed.
                    EXPECT_EQ(std::get<VpnError>(result).vpnCode(),
                              VpnErrorCode::configurationReadWriteFailed);
                }
            });
        }
        // The wait stays inside the scope, so every write happens under the limit.
        ASSERT_TRUE(waitUntil([&] { return completed.size() == kSaves; }));
    }
    QList<int> inOrder;
    for (int i = 0; i < kSaves; ++i)
        inOrder.append(i);
    EXPECT_EQ(completed, inOrder);
    EXPECT_EQ(failed, QList<int>{kTooLarge});
    // Hidden files are listed too, so a leftover temporary file from the failed write would show
    // up as a mismatch.
    written.sort();
    EXPECT_EQ(QDir(options.preferencesDirectory).entryList(QDir::Files | QDir::Hidden, QDir::Name), written);
}

// The folder's watcher compares the record files with what this backend wrote: its own writes are
// never announced again, while another program's changes are, also one that keeps a file's size.
TEST_F(LinuxBackendTest, TheWatcherAnnouncesChangesFromOutsideOnly) {
    auto backend = makeBackend();
    int changes = 0;
    QObject::connect(backend.get(), &VpnBackend::configurationChanged, [&] { ++changes; });
    QList<TunnelProviderManager::Pointer> managers;
    for (int i = 0; i < 5; ++i)
        managers.append(vpntest::savedManager(*backend, QStringLiteral("own %1").arg(i), std::nullopt));
    // Each of the five own saves is announced once.
    ASSERT_TRUE(waitUntil([&] { return changes == 5; }));
    // A check right after finds nothing new, because these are the backend's own writes.
    backend->checkForOutsideChanges();
    EXPECT_EQ(changes, 5);

    const QString folder = options.preferencesDirectory;
    const QString firstFile = folder + "/" + managers[0]->identifier() + ".cbor";
    struct Case {
        const char* name;
        std::function<void()> change;
        bool announced;
        // The number of announcements the case's own saves and removals make before the watcher is
        // checked.
        int ownAnnouncements = 0; // a save or removal of the backend's own announces itself
    };
    const Case cases[] = {
        {"another program adds a record",
         [&] {
             VpnManagerRecord record;
             record.localizedDescription = QStringLiteral("Elsewhere");
             ASSERT_TRUE(std::holds_alternative<VpnManagerRecord>(VpnPreferencesStore(folder).save(record)));
         },
         true},
        {"a record rewritten in place, same size and time",
         [&] {
             QFile file(firstFile);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             QByteArray bytes = file.readAll();
             const QDateTime modified = QFileInfo(file).lastModified();
             // Flipping one bit of the last byte keeps the file size the same.
             bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
             file.seek(0);
             file.write(bytes);
             // The old modification time is put back, so only the content differs.
             file.setFileTime(modified, QFileDevice::FileModificationTime);
         },
         true},
        {"a record removed", [&] { ASSERT_TRUE(QFile::remove(firstFile)); }, true},
        {"a file that is no record", [&] { QFile(folder + "/notes.txt").open(QIODevice::WriteOnly); }, false},
        {"the backend saves and removes its own",
         [&] {
             // One save and one removal, so two announcements are expected from the backend's own
             // actions.
             vpntest::savedManager(*backend, QStringLiteral("own 5"), std::nullopt);
             bool removed = false;
             managers[1]->removeFromPreferences([&](std::optional<VpnError>) { removed = true; });
             ASSERT_TRUE(waitUntil([&] { return removed; }));
         },
         false, 2},
    };
    for (const Case& c : cases) {
        // Each case first waits for its own announcements. One check then adds at most one more,
        // and a second check adds none.
        const int start = changes;
        c.change();
        ASSERT_TRUE(waitUntil([&] { return changes == start + c.ownAnnouncements; })) << c.name;
        const int before = changes;
        backend->checkForOutsideChanges();
        EXPECT_EQ(changes, before + (c.announced ? 1 : 0)) << c.name;
        backend->checkForOutsideChanges();
        EXPECT_EQ(changes, before + (c.announced ? 1 : 0)) << c.name << ": announced again";
    }
}

TEST(VpnPeerCredentials, ReportsTheUserOfTheOtherEnd) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The peer of a socketpair is this same process, so the ids match.
    EXPECT_EQ(peerUserId(fds[0]), ::getuid());
    ::close(fds[0]);
    ::close(fds[1]);
    // An invalid descriptor, and one already closed, give no user id.
    EXPECT_FALSE(peerUserId(-1));
    EXPECT_FALSE(peerUserId(fds[0])); // closed

    QLocalSocket unconnected;
    // A socket that has no peer is not treated as the same user.
    EXPECT_FALSE(peerIsSameUser(unconnected));
}

namespace {

// In a forked child: becomes the user nobody (the child exits when it cannot) and makes a local
// stream socket and the address of `path`.
int socketAsNobody(const QByteArray& path, sockaddr_un& address) {
    // The group is dropped before the user, because after setuid the process can no longer change
    // its group. The child exits with code 2 if either call fails.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(2);
    // The address is zeroed and the copy is limited to one byte less than sun_path, so the path
    // stays NUL-terminated.
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min<size_t>(path.size(), sizeof(address.sun_path) - 1));
    return ::socket(AF_UNIX, SOCK_STREAM, 0);
}

// Connects to `path` as another user from a forked child; returns the child's pid.
pid_t connectAsNobody(const QByteArray& path) {
    // The parent gets the child's pid back. The child keeps running below and never returns.
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    sockaddr_un address{};
    const int fd = socketAsNobody(path, address);
    // Exit code 3 marks a failed connect, so the parent's waitpid can tell it apart from success.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        ::_exit(3);
    char byte;
    (void)::read(fd, &byte, 1); // held open until the other end drops it
    ::_exit(0);
}

} // namespace

TEST(VpnPeerCredentials, AnotherUsersConnectionIsRecognised) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    QTemporaryDir temp(QStringLiteral("/tmp/vkpeer-XXXXXX"));
    ::chmod(QFile::encodeName(temp.path()).constData(), 0777);
    const QString path = temp.path() + "/s.sock";
    QLocalServer server;
    // The socket file must also allow other users to connect.
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(server.listen(path));
    const pid_t child = connectAsNobody(QFile::encodeName(path));
    // Waits up to kFailsafeMs for the child's connection.
    ASSERT_TRUE(server.waitForNewConnection(testsupport::kFailsafeMs));
    QLocalSocket* peer = server.nextPendingConnection();
    ASSERT_NE(peer, nullptr);
    // The peer reports the user the child switched to.
    EXPECT_EQ(peerUserId(*peer), uid_t(65534));
    EXPECT_FALSE(peerIsSameUser(*peer));
    // Aborting closes the connection, so the child's read returns and it exits with 0.
    peer->abort();
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exited with 0 connected and was then released normally.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// A listening socket owned by another user, in a forked child: accepts one connection and
// sends a status report, as a fake extension would.
pid_t listenAsNobody(const QByteArray& path, int readyPipe) {
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    sockaddr_un address{};
    // The child switches user before binding, so the socket file belongs to that user.
    const int fd = socketAsNobody(path, address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0)
        ::_exit(3);
    ::chmod(path.constData(), 0777);
    (void)::write(readyPipe, "r", 1);
    // Accepts one connection and keeps it open until one read returns.
    const int client = ::accept(fd, nullptr, nullptr);
    if (client < 0)
        ::_exit(4);
    char buffer[256];
    (void)::read(client, buffer, sizeof(buffer));
    ::_exit(0);
}

} // namespace

TEST_F(LinuxBackendTest, ASocketServedByAnotherUserIsRefused) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to serve a socket as another user";
    auto backend = makeBackend();
    auto manager = savedManager(*backend);
    QDir().mkpath(options.runtimeDirectory);
    // Loosened only so the other user can place its socket; the backend checks the peer itself.
    ::chmod(QFile::encodeName(temp.path()).constData(), 0777);
    ::chmod(QFile::encodeName(options.runtimeDirectory).constData(), 0777);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child binds at the backend's socket path for this manager.
    const pid_t child =
        listenAsNobody(QFile::encodeName(backend->socketPath(manager->identifier())), ready[1]);
    char byte;
    // Blocks until the child writes to the pipe after it starts listening, so the start cannot
    // happen before the socket exists.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    platform::CaptureSystemLog log;
    QList<VpnStatus> seen;
    vpntest::recordStatuses(manager->connection(), seen);
    // The runtime folder is restricted again by the start; the socket inside still answers.
    ASSERT_FALSE(manager->connection()->startTunnel());
    // The start ends disconnected, and the log explains that another user serves the socket.
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && seen.last() == VpnStatus::disconnected; }));
    EXPECT_TRUE(log.contains("another user"));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}
