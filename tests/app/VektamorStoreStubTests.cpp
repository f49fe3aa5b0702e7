/*
 * Runs one full pass of the store against the stub API: sign in, sync again, load devices and sign
 * out, checking the state each step leaves. The manager is loaded and attached before signing in,
 * so the profile installed during sign-in can appear as the "Vektamor" tunnel.
 */
#include "app/StubStoreFixture.h"

namespace {

class StoreStubTest : public StubStoreFixture {};

TEST_F(StoreStubTest, SignInSyncNodesInboxDevicesAndSignOut) {
    loadManager();
    const auto store = makeStore(&m_api);
    store->attach(m_manager.get());

    // Each call is started and run to its end before the checks, so the state inspected is what
    // the whole step left.
    finish(start(store->signIn(QStringLiteral("demo"), QStringLiteral("vektamor-demo-2026"))));
    ASSERT_TRUE(store->isSignedIn()) << store->errorMessage().value_or("").toStdString();
    EXPECT_FALSE(store->busy());
    EXPECT_FALSE(store->errorMessage().has_value());
    EXPECT_TRUE(store->sessionToken().has_value());
    EXPECT_EQ(keychainReadSessionToken(), store->sessionToken());
    ASSERT_NE(m_manager->tunnelNamed("Vektamor"), nullptr);
    EXPECT_TRUE(store->currentNode().has_value());
    EXPECT_GE(store->nodes().size(), 3) << "the extras ran after the sign-in";
    EXPECT_TRUE(store->routeReady());
    EXPECT_FALSE(store->inbox().isEmpty());
    EXPECT_GE(store->unread(), 1);

    const QDateTime firstSync = *store->lastSyncAt();
    // Five seconds on the fake clock, so the second sync must stamp a strictly later time.
    m_clock.advance(std::chrono::seconds(5));
    finish(start(store->syncAccount(false)));
    EXPECT_FALSE(store->errorMessage().has_value());
    EXPECT_GT(*store->lastSyncAt(), firstSync);

    finish(start(store->loadDevices()));
    EXPECT_EQ(store->devices().size(), 1);
    EXPECT_FALSE(store->devicesError().has_value());

    // Signing out removes the tunnel, the stored name and the token, and empties the node, inbox
    // and device lists.
    finish(start(store->signOut()));
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_EQ(m_manager->tunnelNamed("Vektamor"), nullptr);
    EXPECT_FALSE(m_defaults->contains("VektamorAccountUsername"));
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
    EXPECT_TRUE(store->nodes().isEmpty());
    EXPECT_TRUE(store->inbox().isEmpty());
    EXPECT_TRUE(store->devices().isEmpty());
}

} // namespace
