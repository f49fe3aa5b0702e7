/*
 * Runs the shared store contract against the in-memory store and the pending store, and checks how
 * the process-wide shared store is chosen. setShared installs a store that shared() hands out
 * until it is replaced. setShared(nullptr) returns to the default, which keeps secrets in memory
 * when there is no session bus. Each test that touches the shared store resets it before it ends,
 * so later tests start from the default.
 */
#include "SecretStoreContract.h"

#include "platform/MemorySecretStore.h"
#include "platform/PendingSecretStore.h"

#include <future>
#include <thread>

using namespace platform;

TEST(MemorySecretStore, BehavesAsAGenericPasswordStore) {
    MemorySecretStore store;
    secrettest::expectGenericPasswordBehaviour(store);
    EXPECT_FALSE(store.isPersistent());
}

TEST(SecretStoreShared, AnInstalledStoreIsUsedUntilItIsReplaced) {
    auto installed = std::make_shared<MemorySecretStore>();
    SecretStore::setShared(installed);
    EXPECT_EQ(&SecretStore::shared(), installed.get());
    ASSERT_TRUE(SecretStore::shared().add(QStringLiteral("s"), QStringLiteral("a"), QByteArray("x")));
    EXPECT_EQ(installed->find(QStringLiteral("s"), std::nullopt), QByteArray("x"));
    SecretStore::setShared(nullptr);
}

TEST(SecretStoreShared, WithoutASessionBusSecretsStayInMemory) {
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a session bus is present; the private-bus test covers the Secret Service";
    SecretStore::setShared(nullptr);
    EXPECT_FALSE(SecretStore::shared().isPersistent());
    SecretStore::setShared(nullptr);
}

// The program starts connecting to the keyring before the application object exists and hands the
// pending store on at once; what is asked of it reaches the store the connection gave, however
// late that came, and a connection that gave nothing still leaves this run's memory.
TEST(PendingSecretStore, CallsReachTheStoreTheConnectionGave) {
    for (const bool gaveAStore : {true, false}) {
        // The body runs for both outcomes of the connection: in one it yields a memory store, in
        // the other it yields nothing.
        std::promise<std::shared_ptr<SecretStore>> connecting;
        auto arrived = gaveAStore ? std::make_shared<MemorySecretStore>() : nullptr;
        PendingSecretStore pending(connecting.get_future());
        // The connection's result is set from another thread, racing the first add. The add must
        // succeed whichever happens first.
        std::thread keyring([&connecting, arrived] { connecting.set_value(arrived); });
        ASSERT_TRUE(pending.add(QStringLiteral("s"), QStringLiteral("a"), QByteArray("x"))) << gaveAStore;
        keyring.join();
        EXPECT_EQ(pending.find(QStringLiteral("s"), QStringLiteral("a")), QByteArray("x")) << gaveAStore;
        // Neither case is persistent: a memory store was handed over, or none was, and calls are
        // still served from this run's memory.
        EXPECT_FALSE(pending.isPersistent()) << gaveAStore;
        // When a store arrived, the item written through the pending store must be found in that
        // store itself.
        if (arrived) {
            EXPECT_EQ(arrived->find(QStringLiteral("s"), std::nullopt), QByteArray("x"));
        }
        EXPECT_TRUE(pending.removeAll(QStringLiteral("s"), std::nullopt)) << gaveAStore;
        EXPECT_FALSE(pending.find(QStringLiteral("s"), std::nullopt)) << gaveAStore;
    }
}

TEST(PendingSecretStore, BehavesAsAGenericPasswordStore) {
    std::promise<std::shared_ptr<SecretStore>> connecting;
    // The future is ready before the pending store is built, so the contract runs without waiting.
    connecting.set_value(std::make_shared<MemorySecretStore>());
    PendingSecretStore pending(connecting.get_future());
    secrettest::expectGenericPasswordBehaviour(pending);
}
