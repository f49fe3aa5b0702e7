/*
 * Tests the connect walk's pure helpers: walkCandidates picks which servers a walk tries, and
 * attemptRoute derives the key, port and node of one attempt from the panel's reply, the candidate
 * and the known server list.
 */
#include "app/ConnectWalk.h"

#include <gtest/gtest.h>

namespace {

VektamorNode node(const QString& id, std::optional<qint64> port) {
    VektamorNode result;
    result.id = id;
    result.port = port;
    return result;
}

TEST(ConnectWalk, Candidates) {
    // Without a chosen server the walk takes at most the first three listed, and with none listed
    // a single nullopt leaves the choice to the panel; a chosen server is tried alone, even when
    // unlisted.
    const QList<VektamorNode> five = {node("a", 1), node("b", 1), node("c", 1), node("d", 1), node("e", 1)};
    using Ids = std::vector<std::optional<QString>>;
    EXPECT_EQ(walkCandidates(std::nullopt, five), (Ids{"a", "b", "c"})) << "the first three only";
    EXPECT_EQ(walkCandidates(std::nullopt, {node("a", 1)}), (Ids{"a"}));
    EXPECT_EQ(walkCandidates(std::nullopt, {}), (Ids{std::nullopt})) << "the panel chooses";
    EXPECT_EQ(walkCandidates(QStringLiteral("x"), five), (Ids{"x"})) << "a chosen server alone";
}

TEST(ConnectWalk, AttemptRoutes) {
    const QList<VektamorNode> nodes = {node("n1", 51820), node("n2", std::nullopt)};
    struct Case {
        const char* name;
        std::optional<VektamorNode> reply;
        std::optional<QString> candidate;
        QString key;
        int port;
        std::optional<QString> nodeId;
    };
    // The reply's node beats the candidate. A listed candidate gives id:port, with 0 for a missing
    // port. An unlisted one gives its bare id and no node, no candidate gives "auto", and a port
    // beyond int's range becomes 0.
    const Case cases[] = {
        {"the reply's server wins", node("r", 443), QStringLiteral("n1"), "r:443", 443, "r"},
        {"a listed server with a port", std::nullopt, QStringLiteral("n1"), "n1:51820", 51820, "n1"},
        {"a listed server without a port", std::nullopt, QStringLiteral("n2"), "n2:0", 0, "n2"},
        {"an unlisted candidate", std::nullopt, QStringLiteral("zz"), "zz", 0, std::nullopt},
        {"no candidate", std::nullopt, std::nullopt, "auto", 0, std::nullopt},
        {"a port beyond int", node("big", qint64(1) << 40), std::nullopt, "big:0", 0, "big"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttemptRoute route = attemptRoute(c.reply, c.candidate, nodes);
        EXPECT_EQ(route.key, c.key);
        EXPECT_EQ(route.port, c.port);
        EXPECT_EQ(route.node ? std::optional(route.node->id) : std::nullopt, c.nodeId);
    }
}

} // namespace
