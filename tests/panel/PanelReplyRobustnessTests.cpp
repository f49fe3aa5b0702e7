/*
 * Feeds randomly corrupted reply bodies and one very deep nesting to interpretReply for several
 * reply records. Each call must end with either a result or an error. The random generator has a
 * fixed seed, so every run tries the same bodies.
 */
#include "panel/VektamorAPI.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Mutated replies (flipped, dropped and repeated bytes) never crash the reader: each one either
// decodes or gives one of the errors, for every reply record.
TEST(PanelReplyRobustness, MutatedRepliesGiveAResultOrAnError) {
    const QByteArray seeds[] = {
        R"({"config":"[Interface]","selectedNode":{"id":"n","name":"A","port":1,"wss":{"host":"h"}},)"
        R"("account":{"usedBytes":1.5,"orderlessAccess":{"countries":[{"code":"ee"}]}},"accountStatus":{"state":"x"}})",
        R"({"nodes":[{"id":"n","name":"A","loadPct":3}],"serverInfo":{"maintenanceMode":false}})",
        R"({"items":[{"id":"i","read":true}],"unread":1})",
        R"({"sessions":[{"sessionId":"s","deviceSlot":2}],"sessionRevoked":false})",
        R"({"code":"session_revoked","accountStatus":{"state":"session_revoked","message":"m"}})",
    };
    std::mt19937 random(20261216);
    int decoded = 0;
    for (const QByteArray& seed : seeds) {
        for (int round = 0; round < 400; ++round) {
            QByteArray body = seed;
            // One to four edits per body: each overwrites a byte, drops one, or inserts a copy of
            // up to eight bytes starting at the same place.
            const int edits = 1 + static_cast<int>(random() % 4);
            // The isEmpty check keeps the modulo below from dividing by zero once deletions have
            // emptied the body.
            for (int e = 0; e < edits && !body.isEmpty(); ++e) {
                const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(body.size()));
                switch (random() % 3) {
                case 0:
                    body[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    body.remove(at, 1);
                    break;
                default:
                    body.insert(at, body.mid(at, 1 + static_cast<qsizetype>(random() % 8)));
                    break;
                }
            }
            // Every mutated body is tried against all five record types, whichever seed it came
            // from.
            decoded += VektamorAPI::interpretReply<VektamorConfigResponse>(body).ok() ? 1 : 0;
            decoded += VektamorAPI::interpretReply<VektamorNodesResponse>(body).ok() ? 1 : 0;
            decoded += VektamorAPI::interpretReply<VektamorInboxResponse>(body).ok() ? 1 : 0;
            decoded += VektamorAPI::interpretReply<VektamorSessionsResponse>(body).ok() ? 1 : 0;
            decoded += VektamorAPI::interpretReply<VektamorOrderlessAccess>(body).ok() ? 1 : 0;
        }
    }
    // At least one body must still decode, so the success path is exercised as well as the errors.
    EXPECT_GT(decoded, 0);
}

TEST(PanelReplyRobustness, DeeplyNestedReplyIsRefused) {
    // 200000 bytes of nested arrays; the reply must come back as badResponse.
    const QByteArray body = QByteArray(100000, '[') + QByteArray(100000, ']');
    const auto result = VektamorAPI::interpretReply<VektamorOK>(body);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), VektamorAPIError::Kind::badResponse);
}

} // namespace
