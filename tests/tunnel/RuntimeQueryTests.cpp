/*
 * Tests how a tunnel fetches its live configuration from the running provider and how it passes
 * provider messages through. A tunnel that is not running yields its stored configuration at once.
 * A running, waiting or restarting tunnel sends the provider a query, and the reply text is read
 * on top of the stored configuration. Any failure falls back to the stored configuration. One
 * backend subclass delivers replies on a worker thread, to check that completions still arrive on
 * the main thread. A recording view checks the weak-pointer form of the fetch.
 */
#include "TunnelTestSupport.h"
#include "tunnel/RuntimeQuery.h"

#include <QThread>
#include <thread>

using namespace tunneltest;
using platform::vpn::ScriptedVpnBackend;
using platform::vpn::VpnError;
using platform::vpn::VpnErrorCode;
using platform::vpn::VpnStatus;
using Op = ScriptedVpnBackend::Operation;

namespace {

// A readable runtime reply with one peer: the tests read rx_bytes 1234 and tx_bytes 99 from it.
const QByteArray kRuntimeDump =
    QByteArray("private_key=") + QByteArray("01").repeated(32) +
    "\nlisten_port=51820\npublic_key=" + QByteArray("02").repeated(32) +
    "\nendpoint=198.51.100.7:51820\nallowed_ip=0.0.0.0/0\nrx_bytes=1234\ntx_bytes=99\n"
    "last_handshake_time_sec=1700000000\nlast_handshake_time_nsec=0\n";

// Answers provider messages from another thread, as a platform may.
class OffThreadReplyBackend : public ScriptedVpnBackend {
public:
    std::optional<VpnError> sendProviderMessage(const QString& identifier, const QByteArray& message,
                                                ReplyHandler reply) override {
        // The reply handler is called on a separate std::thread, and join blocks until it returns,
        // so any hop back to the main thread has to be made by the code under test.
        return ScriptedVpnBackend::sendProviderMessage(
            identifier, message, [reply](std::optional<QByteArray> bytes) {
                std::thread worker([reply, bytes] { reply(bytes); });
                worker.join();
            });
    }
};

class RuntimeQueryTest : public TunnelTest {
protected:
    TunnelContainer* runningTunnel() {
        loadManager();
        TunnelContainer* tunnel = addTunnel("Vektamor");
        manager->startActivation(tunnel);
        EXPECT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
        return tunnel;
    }
    // If beforeReturn is given, it records whether the completion had already run before
    // fetchRuntimeConfiguration returned. It also checks that the completion runs exactly once,
    // even after extra settling. It gives nullptr if the completion never came.
    std::shared_ptr<TunnelConfiguration> fetch(TunnelContainer* tunnel, bool* beforeReturn = nullptr) {
        std::optional<std::shared_ptr<TunnelConfiguration>> result;
        int calls = 0;
        tunnel->fetchRuntimeConfiguration([&](std::shared_ptr<TunnelConfiguration> configuration) {
            ++calls;
            result = configuration;
        });
        if (beforeReturn)
            *beforeReturn = result.has_value();
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        settle(5);
        EXPECT_EQ(calls, 1);
        return result.value_or(nullptr);
    }
};

TEST_F(RuntimeQueryTest, InactiveTunnelGivesTheStoredConfigurationAtOnce) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Vektamor");
    bool immediate = false;
    auto configuration = fetch(tunnel, &immediate);
    EXPECT_TRUE(immediate);
    // The very same stored object is handed back, not a copy that is equal to it.
    EXPECT_EQ(configuration.get(), tunnel->storedConfiguration().get());
    EXPECT_TRUE(backend->sentMessages().isEmpty());

    bool called = false;
    // An inactive tunnel refuses the message with false and never calls the reply handler.
    EXPECT_FALSE(tunnel->sendProviderMessage("\x01x", [&](std::optional<QByteArray>) { called = true; }));
    settle();
    EXPECT_FALSE(called);
}

TEST_F(RuntimeQueryTest, ReplyIsReadOverTheStoredConfiguration) {
    TunnelContainer* tunnel = runningTunnel();
    backend->queueReply(kRuntimeDump);
    auto configuration = fetch(tunnel);
    ASSERT_TRUE(configuration);
    ASSERT_EQ(backend->sentMessages().size(), 1);
    // The runtime query is a single zero byte.
    EXPECT_EQ(backend->sentMessages().first().message, QByteArray(1, '\0'));
    ASSERT_EQ(configuration->peers.size(), 1u);
    EXPECT_EQ(configuration->peers[0].rxBytes, 1234u);
    // Peers come from the reply, while the name and the interface's MTU come from the stored
    // configuration.
    EXPECT_EQ(configuration->name, "Vektamor");
    EXPECT_EQ(configuration->interface.mtu, 1280); // from the stored configuration
}

TEST_F(RuntimeQueryTest, EveryFailureGivesTheStoredConfiguration) {
    TunnelContainer* tunnel = runningTunnel();
    const auto stored = tunnel->storedConfiguration();
    struct Row {
        const char* name;
        std::optional<QByteArray> reply;
    };
    // One run with no reply data at all, and one with a reply that is not valid UTF-8.
    const Row rows[] = {{"no data", std::nullopt}, {"not UTF-8", QByteArray("private_key=\xff")}};
    for (const Row& row : rows) {
        backend->queueReply(row.reply);
        EXPECT_EQ(fetch(tunnel).get(), stored.get()) << row.name;
    }
    // When the send itself fails, the stored configuration is given synchronously, before fetch
    // returns.
    backend->failNext(Op::sendMessage, VpnError::vpn(VpnErrorCode::connectionFailed));
    bool immediate = false;
    EXPECT_EQ(fetch(tunnel, &immediate).get(), stored.get());
    EXPECT_TRUE(immediate);
}

TEST_F(RuntimeQueryTest, UnparsableReplyLogsOnlyItsKeyNames) {
    TunnelContainer* tunnel = runningTunnel();
    const auto stored = tunnel->storedConfiguration();
    // The reply repeats rx_bytes, has a line with no '=', and has a listen_port that cannot be
    // read, so parsing fails.
    backend->queueReply(
        QByteArray("rx_bytes=5\nprivate_key=secretvalue\nnoequals\nrx_bytes=6\nlisten_port=x\n"));
    EXPECT_EQ(fetch(tunnel).get(), stored.get());
    bool found = false;
    for (const auto& entry : log.entries()) {
        if (entry.message.find("Runtime config parse failed: ") == 0) {
            found = true;
            // The log line lists the distinct key names, sorted, and never the values; the private
            // key's value must not appear.
            EXPECT_NE(entry.message.find(". Keys: [listen_port, private_key, rx_bytes]"), std::string::npos)
                << entry.message;
            EXPECT_EQ(entry.message.find("secretvalue"), std::string::npos);
        }
    }
    EXPECT_TRUE(found);
}

TEST(RuntimeReplyKeysTest, DistinctSortedKeys) {
    // Blank lines and lines with no '=' are dropped, and repeated keys count once. An empty key
    // before '=' is kept and sorts first, which gives the leading ", ".
    EXPECT_EQ(runtimeReplyKeys("b=1\na=2\nb=3\n\nc\n=x\na==\n"), ", a, b");
    EXPECT_EQ(runtimeReplyKeys(""), "");
}

TEST_F(RuntimeQueryTest, WaitingAndRestartingTunnelsAreAsked) {
    TunnelContainer* tunnel = runningTunnel();
    for (TunnelStatus status : {TunnelStatus::waiting, TunnelStatus::restarting}) {
        const int sent = static_cast<int>(backend->sentMessages().size());
        // The status is set directly; the backend still has a running session to answer the query.
        tunnel->setStatus(status);
        backend->queueReply(kRuntimeDump);
        auto configuration = fetch(tunnel);
        // Exactly one query per status shows that these states send a message and do not fall back
        // to the stored configuration.
        EXPECT_EQ(backend->sentMessages().size(), sent + 1);
        ASSERT_TRUE(configuration);
        EXPECT_EQ(configuration->peers[0].txBytes, 99u);
    }
}

TEST_F(RuntimeQueryTest, LiveUpdateReplyPassesThrough) {
    TunnelContainer* tunnel = runningTunnel();
    backend->queueReply(QByteArray(1, '\x01'));
    std::optional<std::optional<QByteArray>> reply;
    // A message whose first byte is 1 goes out with that first byte unchanged, and the reply bytes
    // come back as they are.
    ASSERT_TRUE(tunnel->sendProviderMessage(QByteArray(1, '\x01') + confText().toUtf8(),
                                            [&](std::optional<QByteArray> bytes) { reply = bytes; }));
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(*reply, QByteArray(1, '\x01'));
    EXPECT_EQ(backend->sentMessages().last().message.at(0), '\x01');
}

class OffThreadRuntimeQueryTest : public RuntimeQueryTest {
protected:
    void SetUp() override {
        // The base SetUp runs first, then its backend is replaced and installed as the shared one,
        // so the tunnels loaded later use the off-thread replies.
        RuntimeQueryTest::SetUp();
        backend = std::make_shared<OffThreadReplyBackend>();
        platform::vpn::VpnBackend::setShared(backend);
    }
};

TEST_F(OffThreadRuntimeQueryTest, RepliesAreHandledOnTheMainThread) {
    TunnelContainer* tunnel = runningTunnel();
    QThread* replyThread = nullptr;
    backend->queueReply(QByteArray(1, '\x01'));
    ASSERT_TRUE(tunnel->sendProviderMessage(
        QByteArray(1, '\x01'), [&](std::optional<QByteArray>) { replyThread = QThread::currentThread(); }));
    ASSERT_TRUE(waitUntil([&] { return replyThread != nullptr; }));
    // Both the plain reply handler and the fetch completion must run on the application's main
    // thread, even though the backend replied from a worker.
    EXPECT_EQ(replyThread, QCoreApplication::instance()->thread());

    QThread* completionThread = nullptr;
    backend->queueReply(kRuntimeDump);
    tunnel->fetchRuntimeConfiguration(
        [&](std::shared_ptr<TunnelConfiguration>) { completionThread = QThread::currentThread(); });
    ASSERT_TRUE(waitUntil([&] { return completionThread != nullptr; }));
    EXPECT_EQ(completionThread, QCoreApplication::instance()->thread());
}

} // namespace

namespace {

class RecordingDetailView : public TunnelDetailTableViewController {
public:
    // Records each configuration handed over, so the test can see whether the view was called and
    // with what.
    void applyRuntimeConfiguration(const std::shared_ptr<TunnelConfiguration>& configuration) override {
        applied.push_back(configuration);
    }
    std::vector<std::shared_ptr<TunnelConfiguration>> applied;
};

TEST_F(RuntimeQueryTest, DetailViewFormHandsOverOnlyAResult) {
    TunnelContainer* tunnel = runningTunnel();
    auto view = std::make_shared<RecordingDetailView>();
    backend->queueReply(kRuntimeDump);
    // The view is passed as a weak pointer; the configuration is applied to it only while it still
    // exists.
    tunnel->fetchRuntimeConfiguration(std::weak_ptr<TunnelDetailTableViewController>(view));
    ASSERT_TRUE(waitUntil([&] { return !view->applied.empty(); }));
    EXPECT_EQ(view->applied.front()->peers[0].rxBytes, 1234u);

    std::weak_ptr<TunnelDetailTableViewController> gone;
    {
        auto temporary = std::make_shared<RecordingDetailView>();
        gone = temporary;
    }
    backend->queueReply(kRuntimeDump);
    tunnel->fetchRuntimeConfiguration(gone); // nothing to hand it to: no crash, no call
    settle();
}

} // namespace
