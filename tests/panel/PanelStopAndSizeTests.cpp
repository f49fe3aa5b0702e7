/*
 * Checks that panel calls end promptly when their stop token fires, and that reply bodies larger
 * than PinnedSession::maxBodyBytes are refused. PanelStopTest adds a local listener that accepts
 * connections, never replies and counts them. Calls pointed at it are stopped once a connection
 * shows up and must end as network errors, or as an empty list for the release feed. A token
 * stopped before the call sends nothing to the fixture's server and gives the same error. The size
 * tests serve padded bodies at the cap and past it, with a declared length or chunked.
 */
#include "panel/PanelTestSupport.h"

#include "common/RunningTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <algorithm>
#include <httplib.h>

namespace {

using Kind = VektamorAPIError::Kind;
using testsupport::RunningTask;

// A peer that accepts connections and never answers, with the build's own long time-outs: a call
// to it ends within a test only when it is stopped.
class PanelStopTest : public PanelServerFixture {
protected:
    void SetUp() override {
        PanelServerFixture::SetUp();
        ASSERT_TRUE(m_silent.listen(QHostAddress::LocalHost));
        neverAnswer(m_silent);
        QObject::connect(&m_silent, &QTcpServer::newConnection, [this] { ++m_connections; });
        // The timeouts stay long, so only the stop can end a held call within the test.
        VektamorAPI::setTimeoutsForTesting({});
    }

    QTcpServer m_silent;
    int m_connections = 0;
};

// A panel call reduced to its error, if any.
using CallError = std::optional<VektamorAPIError>;
struct CallRow {
    const char* name;
    std::function<QCoro::Task<CallError>(VektamorCredentials, std::stop_token)> call;
};

// Reduces a result to its error, empty when the call succeeded.
template <typename T> CallError errorOf(const PanelResult<T>& result) {
    return result.ok() ? CallError() : CallError(result.error());
}

QCoro::Task<CallError> callConfig(VektamorCredentials credentials, std::stop_token stop) {
    co_return errorOf(co_await VektamorAPI::fetchConfig(credentials, std::nullopt, true, stop));
}

QCoro::Task<CallError> callRevoke(VektamorCredentials credentials, std::stop_token stop) {
    co_return errorOf(co_await VektamorAPI::revokeSession(credentials, QStringLiteral("s1"), stop));
}

// The report builds its own request and sends it past `post`.
QCoro::Task<CallError> callReport(VektamorCredentials credentials, std::stop_token stop) {
    const QStringList results{QStringLiteral("ok")};
    co_return errorOf(co_await VektamorAPI::sendDiagnosticsReport(
        credentials.username, credentials.sessionToken, results, false, stop));
}

class PanelCallStopTest : public PanelStopTest, public ::testing::WithParamInterface<CallRow> {};

TEST_P(PanelCallStopTest, AHeldCallEndsAtOnceAsANetworkError) {
    pointAt(m_silent.serverPort());
    std::stop_source source;
    RunningTask<CallError> call(GetParam().call(credentials(), source.get_token()));
    // Waiting for the connection puts the request in flight before the stop, so this covers a held
    // call and not one stopped before sending.
    ASSERT_TRUE(testsupport::waitUntil([this] { return m_connections > 0; }));
    ASSERT_FALSE(call.finished());

    source.request_stop();
    // The call must finish after the stop even though the peer never answers.
    ASSERT_TRUE(call.end());
    ASSERT_TRUE(call.result().has_value());
    EXPECT_EQ(call.result()->kind(), Kind::network);
    EXPECT_FALSE(call.result()->text().isEmpty());
    // The description starts with the fixed network-error prefix, and the error's text is not
    // empty.
    EXPECT_TRUE(
        call.result()->errorDescription().startsWith(QStringLiteral("Could not reach Vektamor servers. ")));
}

TEST_P(PanelCallStopTest, AStoppedTokenSendsNothingAndFailsTheSameWay) {
    pointAt(m_silent.serverPort());
    std::stop_source held;
    // A first call is held and stopped only to get the error of a stopped call for comparison.
    RunningTask<CallError> heldCall(GetParam().call(credentials(), held.get_token()));
    ASSERT_TRUE(testsupport::waitUntil([this] { return m_connections > 0; }));
    held.request_stop();
    ASSERT_TRUE(heldCall.end());

    pointAt(m_server->port());
    std::stop_source source;
    source.request_stop();
    // The token is stopped before the call starts, so the request must never reach the real
    // server.
    const CallError error = runTask(GetParam().call(credentials(), source.get_token()));
    EXPECT_TRUE(m_server->requests().isEmpty());
    ASSERT_TRUE(error.has_value());
    // Same error as the held call, so callers cannot tell a call stopped before sending from one
    // stopped mid-flight.
    EXPECT_EQ(*error, *heldCall.result());
}

INSTANTIATE_TEST_SUITE_P(Calls, PanelCallStopTest,
                         ::testing::Values(CallRow{"config", callConfig},
                                           CallRow{"revokeSession", callRevoke},
                                           CallRow{"diagnosticsReport", callReport}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelStopTest, AHeldFeedEndsAtOnceWithNoEntries) {
    pointAt(m_silent.serverPort());
    std::stop_source source;
    RunningTask<QList<VektamorReleaseEntry>> feed(VektamorAPI::fetchReleaseNotes(source.get_token()));
    ASSERT_TRUE(testsupport::waitUntil([this] { return m_connections > 0; }));
    ASSERT_FALSE(feed.finished());
    source.request_stop();
    ASSERT_TRUE(feed.end());
    // The feed reports failure as an empty list rather than as an error.
    EXPECT_TRUE(feed.result().isEmpty());
}

// A JSON object of exactly `size` bytes that decodes as an acknowledgement and as a feed with one
// entry.
QByteArray paddedReply(qint64 size) {
    const QByteArray head = R"({"ok":true,"macos":[{"version":"1.0"}],"pad":")";
    const QByteArray tail = R"("})";
    // The head is 46 bytes and the tail 2, so size 100 gives 52 x's; size must be at least 48.
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// Serves `body` with its length announced, or in chunks of unknown total length.
void serve(PanelTestServer& server, const QByteArray& body, bool chunked) {
    const std::string content = body.toStdString();
    server.setHandler([content, chunked](const httplib::Request&, httplib::Response& response) {
        if (!chunked) {
            response.set_content(content, "application/json");
            return;
        }
        response.set_chunked_content_provider(
            "application/json", [content](size_t offset, httplib::DataSink& sink) {
                // Each call writes at most 64 KiB from offset; the write that reaches the end of
                // the content also calls done.
                const size_t length = std::min<size_t>(64 * 1024, content.size() - offset);
                // A failed write returns false, which ends the stream.
                if (!sink.write(content.data() + offset, length))
                    return false;
                if (offset + length == content.size())
                    sink.done();
                return true;
            });
    });
}

struct SizeRow {
    const char* name;
    qint64 size;
    bool chunked;
};

class PanelReplySizeTest : public PanelServerFixture, public ::testing::WithParamInterface<SizeRow> {
protected:
    // A size equal to maxBodyBytes still fits; one byte more does not.
    bool fits() const { return GetParam().size <= PinnedSession::maxBodyBytes; }
};

TEST_P(PanelReplySizeTest, ABodyPastTheCapIsAnUnexpectedResponse) {
    serve(*m_server, paddedReply(GetParam().size), GetParam().chunked);
    const auto result = runTask(VektamorAPI::fetchNodes(credentials()));
    if (fits()) {
        EXPECT_TRUE(result.ok());
        return;
    }
    ASSERT_FALSE(result.ok());
    // Past the cap the call fails as badResponse, whether or not the length was declared.
    EXPECT_EQ(result.error().kind(), Kind::badResponse);
}

TEST_P(PanelReplySizeTest, AFeedPastTheCapHasNoEntries) {
    serve(*m_server, paddedReply(GetParam().size), GetParam().chunked);
    // One entry when the body fits, none past the cap.
    EXPECT_EQ(runTask(VektamorAPI::fetchReleaseNotes()).size(), fits() ? 1 : 0);
}

// Chunked rows send no total length, so the cap has to be enforced while the body arrives, not
// only against a declared length.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PanelReplySizeTest,
    ::testing::Values(SizeRow{"atTheCap", PinnedSession::maxBodyBytes, false},
                      SizeRow{"pastTheCap", PinnedSession::maxBodyBytes + 1, false},
                      SizeRow{"atTheCapChunked", PinnedSession::maxBodyBytes, true},
                      SizeRow{"pastTheCapChunked", PinnedSession::maxBodyBytes + 1, true},
                      SizeRow{"farPastTheCapChunked", 4 * PinnedSession::maxBodyBytes, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
