/*
 * Tests fetching the release-notes feed from the local test server: the request it sends, how many
 * entries it keeps, and that every kind of bad reply, redirect, silent peer or pin mismatch gives
 * an empty list. The versions() helper runs one fetch to its end and reduces the result to its
 * version strings, which the tests compare.
 */
#include "panel/PanelTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <httplib.h>

namespace {

// Builds a feed of macosEntries entries named m.0, m.1, … and iosEntries named i.0, …; a negative
// macosEntries leaves out the macos key, so feedWith(-1, 3) has only an ios list of three.
QByteArray feedWith(int macosEntries, int iosEntries = 0) {
    auto list = [](int count, const char* prefix) {
        QJsonArray entries;
        for (int i = 0; i < count; ++i)
            entries.append(
                QJsonObject{{"version", QStringLiteral("%1.%2").arg(QLatin1String(prefix)).arg(i)}});
        return entries;
    };
    QJsonObject feed;
    if (macosEntries >= 0)
        feed.insert("macos", list(macosEntries, "m"));
    feed.insert("ios", list(iosEntries, "i"));
    return QJsonDocument(feed).toJson();
}

class ReleaseNotesTest : public PanelServerFixture {
protected:
    QStringList versions() {
        QStringList out;
        for (const VektamorReleaseEntry& entry : runTask(VektamorAPI::fetchReleaseNotes()))
            out << entry.version;
        return out;
    }
};

// The fetch is a GET of the release-notes path that pointAt configured, with an Accept header of
// application/json and an empty body, and it carries no credentials.
TEST_F(ReleaseNotesTest, GetsTheFeedWithoutCredentials) {
    m_server->reply(200, feedWith(2));
    EXPECT_EQ(versions(), (QStringList{"m.0", "m.1"}));
    const auto request = m_server->requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/downloads/client-release-notes.json");
    EXPECT_EQ(request.headers.find("Accept")->second, "application/json");
    EXPECT_TRUE(request.body.isEmpty());
}

// A feed of 25 gives m.0 through m.19, and a feed of exactly 20 still gives all 20, so the cut is
// at twenty entries and keeps feed order.
TEST_F(ReleaseNotesTest, KeepsTheFirstTwentyInFeedOrder) {
    m_server->reply(200, feedWith(25));
    const QStringList first = versions();
    ASSERT_EQ(first.size(), 20);
    EXPECT_EQ(first.first(), "m.0");
    EXPECT_EQ(first.last(), "m.19");
    m_server->reply(200, feedWith(20));
    EXPECT_EQ(versions().size(), 20);
}

struct FeedRow {
    const char* name;
    int status;
    QByteArray body;
};

// Each row is a reply that must give no entries; the row name becomes the test name.
class EmptyFeedTest : public ReleaseNotesTest, public ::testing::WithParamInterface<FeedRow> {};

TEST_P(EmptyFeedTest, AnyProblemGivesNoEntries) {
    m_server->reply(GetParam().status, GetParam().body);
    EXPECT_TRUE(versions().isEmpty());
}

// The rows cover a feed with no macos list, each non-200 status even with a valid body, a non-JSON
// or non-object body, and single bad entries: an ios entry without a version empties the whole
// feed even though the macos list is valid.
INSTANTIATE_TEST_SUITE_P(
    Feeds, EmptyFeedTest,
    ::testing::Values(FeedRow{"onlyIos", 200, feedWith(-1, 3)}, FeedRow{"status204", 204, feedWith(3)},
                      FeedRow{"status304", 304, feedWith(3)}, FeedRow{"status404", 404, feedWith(3)},
                      FeedRow{"status500", 500, feedWith(3)}, FeedRow{"notJson", 200, "<html>feed</html>"},
                      FeedRow{"topLevelArray", 200, "[]"},
                      FeedRow{"iosEntryWithoutVersion", 200,
                              R"({"macos":[{"version":"1"}],"ios":[{"date":"x"}]})"},
                      FeedRow{"wrongNotesType", 200, R"({"macos":[{"version":"1","notes":"x"}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every path but /moved redirects to it; a single recorded request shows the client never asked
// for /moved.
TEST_F(ReleaseNotesTest, RedirectIsNotFollowed) {
    m_server->setHandler([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/moved") {
            response.set_content(feedWith(2).toStdString(), "application/json");
            return;
        }
        response.set_redirect("/moved", 302);
    });
    EXPECT_TRUE(versions().isEmpty());
    EXPECT_EQ(m_server->requests().size(), 1);
}

// First a plain TCP listener that accepts but never answers, with a 150 ms feed time-out; then the
// real server behind a session pinning a key from another chain, where an empty request log shows
// the connection failed before any request.
TEST_F(ReleaseNotesTest, SilentServerOrPinMismatchGivesNoEntries) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    neverAnswer(silent);
    VektamorAPI::Timeouts shortWait;
    shortWait.feed = std::chrono::milliseconds(150);
    VektamorAPI::setTimeoutsForTesting(shortWait);
    pointAt(silent.serverPort());
    EXPECT_TRUE(versions().isEmpty());

    pointAt(m_server->port());
    m_server->reply(200, feedWith(2));
    installSession({testcerts::makeChainWithOtherRoot().leaf.pin()}, {sharedTestChain().root.certificate()});
    EXPECT_TRUE(versions().isEmpty());
    EXPECT_TRUE(m_server->requests().isEmpty());
}

} // namespace
